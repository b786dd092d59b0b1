// Primer binding search: 1,000 primers on a 10 kb plasmid and on a sequence of
// the longest accepted length (2,097,152 bases), indexed against the literal
// per-primer substring search, and the whole search through a primer store.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/sqlite.hpp"
#include "primers/binding_search.hpp"
#include "primers/literal_primer_search.hpp"  // the test reference

namespace {

using tavrel::primers::StoredPrimer;

constexpr std::size_t kPrimerCount = 1000;

std::string random_bases(std::mt19937_64& random, std::size_t length) {
  static constexpr char kBases[] = "ACGT";
  std::string out(length, 'A');
  for (char& c : out) c = kBases[random() % 4];
  return out;
}

// Built once from a fixed seed, so the planted sites, the indexed and literal searches and the
// store all work with the same primers.
const std::vector<StoredPrimer>& bench_primers() {
  static const std::vector<StoredPrimer> primers = [] {
    std::mt19937_64 random(4242);
    std::vector<StoredPrimer> made;
    for (std::size_t i = 0; i < kPrimerCount; ++i) {
      // Lengths run from 18 to 25 bases; bench_target relies on them staying below 30.
      made.push_back({"BP" + std::to_string(i + 1), random_bases(random, 18 + random() % 8)});
    }
    return made;
  }();
  return primers;
}

// Random bases with one primer site (alternating strands) every 500 bases.
std::string bench_target(std::size_t length) {
  std::mt19937_64 random(length);
  std::string target = random_bases(random, length);
  const auto& primers = bench_primers();
  // The margin of 30 exceeds the longest primer, so replace overwrites bases in place and the
  // target keeps its length. 10,000 bases get 20 sites and 2,097,152 get 4,195, which goes through
  // the primer list more than four times.
  for (std::size_t at = 0, i = 0; at + 30 < length; at += 500, ++i) {
    std::string site = primers[i % primers.size()].sequence;
    // As the number of primers is even, a primer falls on the same strand each time the list comes
    // round.
    if (i % 2 == 1) site = tavrel::testing::literal_reverse_complement(site);
    target.replace(at, site.size(), site);
  }
  return target;
}

// Both targets are built on the first call, whichever length is asked for. Any length other than
// 10,000 gets the longest one, so a new Arg needs its own target here.
const std::string& target_of(std::int64_t length) {
  static const std::string plasmid = bench_target(10000);
  static const std::string longest = bench_target(2097152);
  return length == 10000 ? plasmid : longest;
}

// The search takes the target and returns a container with size() and data(). The target is
// fetched before the loop, so generating it is not timed.
template <typename Search>
void run_search(benchmark::State& state, Search&& search) {
  const std::string& target = target_of(state.range(0));
  std::size_t sites = 0;
  for (auto _ : state) {
    const auto matches = search(target);
    sites = matches.size();
    benchmark::DoNotOptimize(matches.data());
  }
  // Indexed and literal runs on the same target should report the same number; a difference means
  // the two searches disagree.
  state.counters["sites"] = static_cast<double>(sites);
}

void BM_IndexedPrimerSearch(benchmark::State& state) {
  run_search(state, [](const std::string& target) { return tavrel::primers::find_primer_matches(target, bench_primers()); });
}
BENCHMARK(BM_IndexedPrimerSearch)->Arg(10000)->Arg(2097152)->Unit(benchmark::kMillisecond);

void BM_LiteralPrimerSearch(benchmark::State& state) {
  run_search(state, [](const std::string& target) { return tavrel::testing::literal_primer_matches(target, bench_primers()); });
}
BENCHMARK(BM_LiteralPrimerSearch)->Arg(10000)->Arg(2097152)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole search: store initialisation, reading 1,000 rows, cleaning, matching.
void BM_StorePrimerSearch(benchmark::State& state) {
  // The process id keeps simultaneous runs apart. Within one process the name repeats, so the
  // directory has to be removed at the end, or the next run would add the same 1,000 primers
  // again.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tavrel-primer-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ostringstream store_lines;  // "CSV not found": the table is filled below instead
  const tavrel::primers::PrimerStore store(dir / "pcr_primers.db", dir / "PRIMERS.csv", &store_lines);
  // Creates the table that the INSERT below needs.
  store.init_db();
  {
    tavrel::core::sqlite::Database db(store.db_path());
    // One transaction for all rows avoids a commit per insert. The enclosing block ends the
    // statement, transaction and connection before the search opens the store.
    tavrel::core::sqlite::Transaction filling(db, true);
    auto insert = db.prepare("INSERT INTO primers (name, sequence) VALUES (?, ?)");
    for (const StoredPrimer& primer : bench_primers()) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
      insert.bind(1, primer.name).bind(2, primer.sequence);
      insert.run();
    }
    filling.commit();
  }
  run_search(state, [&](const std::string& target) { return tavrel::primers::search_primers_in_sequence(store, target); });
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StorePrimerSearch)->Arg(10000)->Arg(2097152)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
