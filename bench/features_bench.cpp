// Feature detection with the shipped library, from 1 kb to 2,097,152 bases:
// random sequences (where every bit of the work is filtering: the ns_per_base
// counter stays flat if the search grows linearly), real plasmid sequence
// repeated to the same lengths (where the features are really there), each
// against the literal window-by-window comparison (measured whole up to 10 kb,
// on a 10,000-base slice and scaled above), and the 10 kb plasmid end to end
// over HTTP.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "analysis/features.hpp"
#include "core/sequence.hpp"
#include "loopback_service.hpp"

namespace {
using namespace tavrel;
using Clock = std::chrono::steady_clock;

// Read and prepared once, as the service keeps it between requests.
const analysis::FeatureLibrary& library() {
  static const analysis::FeatureLibrary prepared(
      analysis::load_feature_definitions(std::string(TAVREL_RUN_DIR) + "/feature_sequences.csv"));
  return prepared;
}

const std::string& plasmid_10kb() {
  static const std::string text = [] {
    std::ifstream in(std::string(TAVREL_TEST_DATA_DIR) + "/features/plasmid_10kb.txt");
    std::stringstream read;
    read << in.rdbuf();
    return core::acgt_normalise(read.str());
  }();
  return text;
}

std::string random_sequence(std::size_t length) {
  std::mt19937 rng(2097152);
  std::string out(length, 'A');
  for (char& c : out) c = "ACGT"[rng() % 4];
  return out;
}

std::string repeated_plasmid(std::size_t length) {
  std::string out;
  while (out.size() < length) out += plasmid_10kb();
  out.resize(length);
  return out;
}

// Window-by-window comparison of every definition in both orientations.
std::size_t literal_window_count(const std::string& text) {
  std::size_t hits = 0;
  for (const auto& feature : library().features()) {
    for (const auto* pattern : {&feature.listed.sequence(), &feature.reverse.sequence()}) {
      if (pattern->size() > text.size()) continue;
      for (std::size_t i = 0; i + pattern->size() <= text.size(); ++i) {
        std::size_t equal = 0;
        for (std::size_t k = 0; k < pattern->size(); ++k) equal += text[i + k] == (*pattern)[k];
        hits += static_cast<double>(equal) / static_cast<double>(pattern->size()) >= 0.85;
      }
    }
  }
  return hits;
}

// The literal comparison's time for the whole text; linear in its length, so
// a long text is timed on a slice. Timed once per text, though the benchmark
// library runs each benchmark more than once.
double seconds_of_literal(const std::string& text) {
  static std::map<std::string, double> timed;
  constexpr std::size_t kSlice = 10000;
  const std::string measured = text.substr(0, kSlice);
  auto [entry, is_new] = timed.try_emplace(measured, 0.0);
  if (is_new) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(literal_window_count(measured));
    entry->second = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return entry->second * static_cast<double>(text.size()) / static_cast<double>(measured.size());
}

void run_detection(benchmark::State& state, const std::string& text) {
  double total = 0;
  std::size_t features = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto found = analysis::detect_features_in_sequence(text, library());
    total += std::chrono::duration<double>(Clock::now() - start).count();
    features = found.size();
    benchmark::DoNotOptimize(found);
  }
  const double seconds = total / static_cast<double>(state.iterations());
  const double literal = seconds_of_literal(text);
  state.counters["features"] = static_cast<double>(features);
  state.counters["ns_per_base"] = seconds * 1e9 / static_cast<double>(text.size());
  state.counters["literal_s"] = literal;
  state.counters["speedup"] = literal / seconds;
}

void BM_FeaturesRandom(benchmark::State& state) {
  run_detection(state, random_sequence(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_FeaturesRandom)
    ->Arg(1000)->Arg(5000)->Arg(10000)->Arg(100000)->Arg(1 << 20)->Arg(1 << 21)
    ->Unit(benchmark::kMillisecond);

void BM_FeaturesRepeatedPlasmid(benchmark::State& state) {
  run_detection(state, repeated_plasmid(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_FeaturesRepeatedPlasmid)
    ->Arg(1000)->Arg(5000)->Arg(10000)->Arg(100000)->Arg(1 << 20)->Arg(1 << 21)
    ->Unit(benchmark::kMillisecond);

void BM_Features10kbPlasmidOverHttp(benchmark::State& state) {
  httplib::Client client("127.0.0.1", bench::LoopbackService::instance().port());
  const std::string body = "{\"sequence\": \"" + plasmid_10kb() + "\"}";
  for (auto _ : state) {
    auto result = client.Post("/api/detect-features-fasta", body, "application/json");
    if (!result || result->status != 200) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_Features10kbPlasmidOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
