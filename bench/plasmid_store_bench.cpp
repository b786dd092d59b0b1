// The plasmid library at the size of a large personal collection: re-indexing
// a folder of 10,000 generated documents of about 5 kB each (reading the folder
// alone, and the whole re-index), listing it, searching the index by name and
// by a 20-base sequence fragment; and how long a save waits while a library of
// large maps (150 documents of 1 Mb) is re-indexed beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/locations.hpp"
#include "loopback_service.hpp"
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

// Reading and parsing the folder, the part of a re-index that needs no lock.
void BM_ScanFolder(benchmark::State& state) {
  std::int64_t indexed = 0;
  for (auto _ : state) indexed = tavrel::plasmids::scan_plasmids_folder(library().locations().plasmids_dir).result.indexed;
  if (indexed != kDocuments) state.SkipWithError("not every document was read");
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every row, ordered by name: the library panel's first view.
void BM_ListAll(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) found = tavrel::plasmids::search_plasmids(library().locations(), "", "", "").size();
  if (found != kDocuments) state.SkipWithError("not every row was listed");
}
BENCHMARK(BM_ListAll)->Unit(benchmark::kMillisecond);

void BM_SearchByName(benchmark::State& state) {
  const std::string name = Library::name_of(kProbeDocument);
  std::size_t found = 0;
  for (auto _ : state) found = tavrel::plasmids::search_plasmids(library().locations(), name, "", "").size();
  if (found != 1) state.SkipWithError("the probe was not found by name");
}
BENCHMARK(BM_SearchByName)->Unit(benchmark::kMillisecond);

// What every search pays before its query: a connection with the schema ensured.
void BM_ConnectionWithSchemaEnsured(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::plasmids::get_plasmids_db(library().locations()).db.get());
}
BENCHMARK(BM_ConnectionWithSchemaEnsured)->Unit(benchmark::kMicrosecond);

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

// The same searches end to end: one keep-alive connection to the whole service
// on loopback, as the editor's library panel asks them.
void search_over_http(benchmark::State& state, const std::string& path, std::size_t expected_bytes_at_least) {
  static const tavrel::bench::LoopbackService service(library().locations());
  httplib::Client client("127.0.0.1", service.port());
  client.set_keep_alive(true);
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    const auto answer = client.Get(path);
    if (!answer || answer->status != 200) {
      state.SkipWithError("the search failed");
      return;
    }
    answer_bytes = answer->body.size();
  }
  if (answer_bytes < expected_bytes_at_least) state.SkipWithError("the answer is too short");
  state.counters["answer_kB"] = static_cast<double>(answer_bytes) / 1e3;
}

void BM_SearchByNameOverHttp(benchmark::State& state) {
  search_over_http(state, "/api/plasmids/search?name=" + Library::name_of(kProbeDocument), 50);
}
BENCHMARK(BM_SearchByNameOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListAllOverHttp(benchmark::State& state) {
  search_over_http(state, "/api/plasmids/search", kDocuments * 50);
}
BENCHMARK(BM_ListAllOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saves one after another while a library of large maps is re-indexed beside
// them; the counter is the longest a save waited (the re-index holds the write
// lock for one batch of rows at a time).
void BM_SaveBesideLargeReindex(benchmark::State& state) {
  constexpr int kLargeDocuments = 150;
  constexpr int kLargeLength = 1 << 20;
  std::string pattern = (fs::temp_directory_path() / "tavrel-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path root = pattern;
  const tavrel::core::Locations locations = tavrel::core::source_mode_locations(root);
  fs::create_directories(locations.plasmids_dir);
  std::string sequence(kLargeLength, 'A');
  for (std::size_t i = 0; i < sequence.size(); ++i) sequence[i] = "ACGT"[(i * 7 + i / 3) % 4];
  for (int i = 0; i < kLargeDocuments; ++i) {
    const Document document = {{"tavrel", true}, {"plasmid", {{"name", "large" + std::to_string(i)}}}, {"sequence", sequence}};
    std::ofstream(locations.plasmids_dir / ("large" + std::to_string(i) + ".json"), std::ios::binary)
        << tavrel::plasmids::write_document(document);
  }
  tavrel::plasmids::index_plasmids_folder(locations.plasmids_db, locations.plasmids_dir);
  double longest = 0;
  int saves = 0;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    std::thread reindexing([&] {
      tavrel::plasmids::index_plasmids_folder(locations.plasmids_db, locations.plasmids_dir);
      done = true;
    });
    while (!done) {
      const auto sent = std::chrono::steady_clock::now();
      tavrel::plasmids::save_plasmid(locations, Document{{"tavrel", true}, {"plasmid", {{"name", "beside"}}}});
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
      ++saves;
    }
    reindexing.join();
  }
  state.counters["longest_save_ms"] = longest * 1000;
  state.counters["saves"] = saves;
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
BENCHMARK(BM_SaveBesideLargeReindex)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  library();  // generate and index the folder before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
