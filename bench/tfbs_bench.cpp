// Binding-site scan of the shipped human motif file: a 10 kb plasmid cold
// (empty caches) and warm, and 1,000,000 bases warm, each against the literal
// reference on the same input (counter `speedup`), and the same warm searches
// end to end over HTTP (BM_SearchOverHttp; run it in a network namespace of
// its own). TAVREL_BENCH_NO_REFERENCE=1 leaves the reference out, for
// whole-process timings of the scan alone.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

#include "loopback_service.hpp"
#include "tfbs/reference_scanner.hpp"
#include "tfbs/scan.hpp"

namespace {

using tavrel::tfbs::TfbsScanner;

std::string motif_path() { return std::string(TAVREL_RUN_DIR) + "/All Human TF PFMs.MEME.txt"; }

std::string random_sequence(std::size_t length) {
  std::mt19937 random(12345);
  std::string sequence(length, 'A');
  for (char& letter : sequence) letter = "ACGT"[random() % 4];
  return sequence;
}

const std::string& sequence_of(std::size_t length) {
  static std::map<std::size_t, std::string> sequences;
  auto [found, inserted] = sequences.try_emplace(length);
  if (inserted) found->second = random_sequence(length);
  return found->second;
}

// Seconds the literal reference takes on the same input, measured once.
double reference_seconds(std::size_t length) {
  static std::map<std::size_t, double> seconds;
  if (const auto found = seconds.find(length); found != seconds.end()) return found->second;
  TfbsScanner reader_only(motif_path());
  const auto motifs = reader_only.motif_reader().parse_meme_file({}, false);
  const auto begin = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(tavrel::tfbs::reference::scan(sequence_of(length), *motifs));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  seconds[length] = elapsed;
  return elapsed;
}

void report(benchmark::State& state, std::size_t length, std::size_t hits) {
  state.counters["hits"] = static_cast<double>(hits);
  if (std::getenv("TAVREL_BENCH_NO_REFERENCE") != nullptr) return;
  const double reference = reference_seconds(length);
  state.counters["reference_s"] = reference;
  state.counters["speedup"] = benchmark::Counter(reference * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_Scan10kbCold(benchmark::State& state) {
  const std::string& sequence = sequence_of(10000);
  std::size_t hits = 0;
  for (auto _ : state) {
    TfbsScanner scanner(motif_path());  // empty motif and distribution caches
    hits = scanner.scan_sequence(sequence).size();
  }
  report(state, 10000, hits);
}

// range(0): bases; range(1): most threads the scan may use.
void BM_ScanWarm(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::string& sequence = sequence_of(length);
  tavrel::tfbs::ScanOptions options;
  options.max_threads = static_cast<std::size_t>(state.range(1));
  TfbsScanner scanner(motif_path());
  std::size_t hits = scanner.scan_sequence(sequence, options).size();
  for (auto _ : state) hits = scanner.scan_sequence(sequence, options).size();
  report(state, length, hits);
}

// POST /api/search-tfbs with the defaults (the 721 human motifs) of the
// service in this process, warm; range(0): bases.
void BM_SearchOverHttp(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::string body = nlohmann::json{{"sequence", sequence_of(length)}}.dump();
  httplib::Client client("127.0.0.1", tavrel::bench::LoopbackService::instance().port());
  client.set_read_timeout(600);
  const auto post = [&] {
    const auto answer = client.Post("/api/search-tfbs", body, "application/json");
    return answer && answer->status == 200 ? answer->body.size() : 0;
  };
  std::size_t answer_bytes = post();  // warm: motif file read, caches filled
  for (auto _ : state) {
    answer_bytes = post();
    if (answer_bytes == 0) {
      state.SkipWithError("the search failed");
      return;
    }
  }
  state.counters["answer_MB"] = static_cast<double>(answer_bytes) / 1e6;
}

BENCHMARK(BM_Scan10kbCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanWarm)->Args({10000, 8})->Args({10000, 4})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanWarm)->Args({1000000, 8})->Args({1000000, 4})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchOverHttp)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchOverHttp)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
