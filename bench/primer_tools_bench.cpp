// The primer workbench end to end: each endpoint asked over HTTP of the service
// running in this process, on a 10 kb circular template (pBAD30 followed by the
// start of a second real plasmid). Wall-clock time: the work runs in primer3's
// child processes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/sequence.hpp"
#include "primers/genbank_sequence.hpp"
#include "support/test_service.hpp"

namespace {

using nlohmann::json;
using tavrel::testing::genbank_sequence;
using tavrel::testing::test_data_dir;

const std::string& template_10kb() {
  static const std::string sequence = [] {
    const std::string first = genbank_sequence(test_data_dir() / "genbank" / "pBAD30.gb");
    const std::string second = genbank_sequence(test_data_dir() / "genbank" / "addgene-plasmid-11664.gbk");
    return first + second.substr(0, 10000 - first.size());
  }();
  return sequence;
}

struct BenchService {
  tavrel::testing::TempDir dir;
  tavrel::testing::InProcessService service{tavrel::testing::make_test_context(dir.path())};
  std::unique_ptr<httplib::Client> client = service.client();
};

BenchService& bench_service() {
  static BenchService running;
  return running;
}

void run_endpoint(benchmark::State& state, const std::string& path, const json& body) {
  BenchService& bench = bench_service();
  const std::string text = body.dump();
  for (auto _ : state) {
    const tavrel::testing::Answer answer = tavrel::testing::post_json(*bench.client, path, text);
    if (answer.status != 200) {
      state.SkipWithError(("status " + std::to_string(answer.status) + ": " + answer.body).c_str());
      break;
    }
    benchmark::DoNotOptimize(answer.body.data());
  }
  state.counters["template_bases"] = static_cast<double>(template_10kb().size());
}

// A 5'-tailed forward primer and a reverse primer 2 kb apart, across pBAD30's end.
std::string forward_primer() { return "TTAGCAGAATTC" + template_10kb().substr(3999, 22); }
std::string reverse_primer() { return tavrel::core::reverse_complement(template_10kb().substr(5979, 22)); }

void BM_AnalyzePrimer(benchmark::State& state) {
  run_endpoint(state, "/api/primers/analyze", {{"sequence", forward_primer()}});
}
BENCHMARK(BM_AnalyzePrimer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalyzePrimerPair(benchmark::State& state) {
  run_endpoint(state, "/api/primers/analyze-pair", {{"forward", forward_primer()}, {"reverse", reverse_primer()}});
}
BENCHMARK(BM_AnalyzePrimerPair)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DesignPrimers(benchmark::State& state) {
  run_endpoint(state, "/api/primers/design",
               {{"sequence", template_10kb()}, {"circular", true}, {"target_start", 4501}, {"target_end", 5000}});
}
BENCHMARK(BM_DesignPrimers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimulatePcr(benchmark::State& state) {
  run_endpoint(state, "/api/pcr",
               {{"template", template_10kb()}, {"circular", true}, {"forward", forward_primer()}, {"reverse", reverse_primer()}});
}
BENCHMARK(BM_SimulatePcr)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
