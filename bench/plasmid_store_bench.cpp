// The plasmid library at the size of a large personal collection: re-indexing
// a folder of 10,000 generated documents of about 5 kB each, and searching the
// index by name and by a 20-base sequence fragment.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "core/locations.hpp"
#include "plasmids/library.hpp"
#include "plasmids/store.hpp"

namespace {
namespace fs = std::filesystem;
using tavrel::plasmids::Document;

constexpr int kDocuments = 10000;
constexpr int kSequenceLength = 4400;  // with header and features, about 5 kB per file
constexpr int kProbeDocument = 7777;

// A folder of generated documents, indexed once, removed at exit.
class Library {
 public:
  Library() {
    std::string pattern = (fs::temp_directory_path() / "tavrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    locations_ = tavrel::core::source_mode_locations(root_);
    fs::create_directories(locations_.plasmids_dir);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> base(0, 3);
    for (int i = 0; i < kDocuments; ++i) {
      std::string sequence(kSequenceLength, 'A');
      for (char& c : sequence) c = "ACGT"[base(random)];
      if (i == kProbeDocument) probe_fragment_ = sequence.substr(2000, 20);
      Document document = {{"tavrel", {{"version", 1}}},
                           {"plasmid", {{"name", name_of(i)},
                                        {"description", "generated vector number " + std::to_string(i)},
                                        {"sequenceLength", kSequenceLength},
                                        {"topology", "circular"}}},
                           {"sequence", sequence},
                           {"features", Document::array()}};
      for (int f = 0; f < 4; ++f) {
        document["features"].push_back({{"start", 100 * f + 1}, {"end", 100 * f + 90}, {"name", "feature"},
                                        {"color", "#87ceeb"}, {"strand", "+"}});
      }
      std::ofstream(locations_.plasmids_dir / (name_of(i) + ".json"), std::ios::binary)
          << tavrel::plasmids::write_document(document);
    }
    tavrel::plasmids::index_plasmids_folder(locations_.plasmids_db, locations_.plasmids_dir);
  }
  ~Library() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::string name_of(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "pGen%05d", i);
    return name;
  }
  const tavrel::core::Locations& locations() const { return locations_; }
  const std::string& probe_fragment() const { return probe_fragment_; }

 private:
  fs::path root_;
  tavrel::core::Locations locations_;
  std::string probe_fragment_;
};

Library& library() {
  static Library instance;
  return instance;
}

void BM_IndexFolder(benchmark::State& state) {
  const auto& locations = library().locations();
  std::int64_t indexed = 0;
  for (auto _ : state) {
    indexed = tavrel::plasmids::index_plasmids_folder(locations.plasmids_db, locations.plasmids_dir).indexed;
  }
  if (indexed != kDocuments) state.SkipWithError("not every document was indexed");
  state.counters["documents"] = static_cast<double>(indexed);
}
BENCHMARK(BM_IndexFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchByName(benchmark::State& state) {
  const std::string name = Library::name_of(kProbeDocument);
  std::size_t found = 0;
  for (auto _ : state) found = tavrel::plasmids::search_plasmids(library().locations(), name, "", "").size();
  if (found != 1) state.SkipWithError("the probe was not found by name");
}
BENCHMARK(BM_SearchByName)->Unit(benchmark::kMillisecond);

void BM_SearchBySequenceFragment(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    found = tavrel::plasmids::search_plasmids(library().locations(), "", "", library().probe_fragment()).size();
  }
  if (found < 1) state.SkipWithError("the probe was not found by its fragment");
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchBySequenceFragment)->Unit(benchmark::kMillisecond);

// The cost of reading every stored sequence, with a fragment that never matches.
void BM_SearchByAbsentFragment(benchmark::State& state) {
  for (auto _ : state) tavrel::plasmids::search_plasmids(library().locations(), "", "", "ZZZZZZZZZZZZZZZZZZZZ");
}
BENCHMARK(BM_SearchByAbsentFragment)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  library();  // generate and index the folder before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
