// Feature detection with the shipped library: a real 10 kb plasmid and a
// 2,097,152-base random sequence, each against the literal window-by-window
// comparison (measured whole for 10 kb, on a 20,000-base slice and scaled for
// the long sequence), plus the 10 kb plasmid end to end over HTTP.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "analysis/features.hpp"
#include "core/sequence.hpp"
#include "http/service.hpp"

namespace {
using namespace tavrel;
using Clock = std::chrono::steady_clock;

// Read and prepared once, as the service keeps it between requests.
const analysis::FeatureLibrary& library() {
  static const analysis::FeatureLibrary prepared(
      analysis::load_feature_definitions(std::string(TAVREL_RUN_DIR) + "/feature_sequences.csv"));
  return prepared;
}

std::string plasmid_10kb() {
  std::ifstream in(std::string(TAVREL_TEST_DATA_DIR) + "/features/plasmid_10kb.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string random_sequence(std::size_t length) {
  std::mt19937 rng(2097152);
  std::string out(length, 'A');
  for (char& c : out) c = "ACGT"[rng() % 4];
  return out;
}

// Window-by-window comparison of every definition in both orientations.
std::size_t literal_window_count(const std::string& text) {
  std::size_t hits = 0;
  for (const auto& definition : library().definitions()) {
    const std::string forward = core::acgt_normalise(definition.seq);
    for (const std::string& pattern : {forward, core::reverse_complement(forward)}) {
      if (pattern.empty() || pattern.size() > text.size()) continue;
      for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t equal = 0;
        for (std::size_t k = 0; k < pattern.size(); ++k) equal += text[i + k] == pattern[k];
        hits += static_cast<double>(equal) / static_cast<double>(pattern.size()) >= 0.85;
      }
    }
  }
  return hits;
}

double seconds_of_literal(const std::string& text) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(literal_window_count(text));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double fast_seconds, double literal_seconds) {
  state.counters["fast_s"] = fast_seconds;
  state.counters["literal_s"] = literal_seconds;
  state.counters["speedup"] = literal_seconds / fast_seconds;
}

void run_detection(benchmark::State& state, const std::string& text, double literal_seconds) {
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(analysis::detect_features_in_sequence(text, library()));
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  report(state, total / static_cast<double>(state.iterations()), literal_seconds);
}

void BM_Features10kbPlasmid(benchmark::State& state) {
  static const std::string text = plasmid_10kb();
  static const double literal = seconds_of_literal(text);
  run_detection(state, text, literal);
}
BENCHMARK(BM_Features10kbPlasmid)->Unit(benchmark::kMillisecond);

void BM_Features2097152Random(benchmark::State& state) {
  static const std::string text = random_sequence(2097152);
  static const double literal = seconds_of_literal(text.substr(0, 20000)) * (2097152.0 / 20000.0);
  run_detection(state, text, literal);
}
BENCHMARK(BM_Features2097152Random)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Features10kbPlasmidOverHttp(benchmark::State& state) {
  http::ServiceContext context;
  context.locations = core::source_mode_locations(TAVREL_RUN_DIR);
  httplib::Server server;
  http::configure_server(server, context);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  const std::string body = "{\"sequence\": \"" + plasmid_10kb() + "\"}";
  for (auto _ : state) {
    auto result = client.Post("/api/detect-features-fasta", body, "application/json");
    if (!result || result->status != 200) state.SkipWithError("request failed");
  }
  server.stop();
  thread.join();
}
BENCHMARK(BM_Features10kbPlasmidOverHttp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
