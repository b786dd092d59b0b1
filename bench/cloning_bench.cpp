// A three-fragment assembly of a 15 kb plasmid by each method: the domain call
// alone, and the whole POST /api/assemble round trip with its JSON.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "analysis/enzyme_details.hpp"
#include "cloning/assembly_json.hpp"
#include "core/sequence.hpp"
#include "http/frame.hpp"
#include "loopback_service.hpp"

namespace {

using nlohmann::json;

// Sets the scale of all three plans: three fragments of this length for Gibson and Golden Gate,
// and a vector of twice the length with two inserts of half of it for restriction.
constexpr std::size_t kFragmentLength = 5000;
constexpr std::size_t kFeaturesPerFragment = 20;

// Random bases without BsaI, EcoRI or HindIII sites, so each method's own sites are the only ones.
std::string random_bases(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<int> base(0, 3);
  std::string out;
  while (out.size() < length) {
    out.push_back("ACGT"[base(rng)]);
    // BsaI's site is not a palindrome, so both GGTCTC and its reverse complement GAGACC are
    // listed; the EcoRI and HindIII sites read the same on both strands. Only the newest base can
    // complete a site, so testing the tail after each push is enough: after GGTCT, a drawn C is
    // dropped and the outer loop draws again.
    for (const std::string site : {"GGTCTC", "GAGACC", "GAATTC", "AAGCTT"}) {
      if (out.size() >= site.size() && out.compare(out.size() - site.size(), site.size(), site) == 0) out.pop_back();
    }
  }
  return out;
}

json features_on(std::size_t length, std::mt19937& rng) {
  json features = json::array();
  // The length must exceed 400, since the unsigned subtraction would otherwise wrap. With 5,030
  // bases the last start is 4,630 and its end 4,930, so a feature never runs past the fragment.
  std::uniform_int_distribution<std::size_t> start(1, length - 400);
  for (std::size_t i = 0; i < kFeaturesPerFragment; ++i) {
    const std::size_t from = start(rng);
    features.push_back({{"name", "feature " + std::to_string(i)}, {"type", "misc_feature"}, {"start", from},
                        {"end", from + 300}, {"strand", i % 2 ? "-" : "+"}, {"color", "#87ceeb"}});
  }
  return features;
}

json fragment(const std::string& name, const std::string& sequence, std::mt19937& rng) {
  // Marked linear by default; restriction_plan overrides this for its vector. The feature
  // positions come from the same generator as the sequence, after it has been drawn.
  return {{"name", name}, {"sequence", sequence}, {"circular", false}, {"features", features_on(sequence.size(), rng)}};
}

// Three 5 kb PCR fragments of one 15 kb circle, each overlapping the next by 30 bases.
json gibson_plan() {
  std::mt19937 rng(17);
  const std::string circle = random_bases(rng, 3 * kFragmentLength);
  json fragments = json::array();
  for (std::size_t i = 0; i < 3; ++i) {
    // Doubling the circle lets the last fragment run over the origin: for i = 2 it covers 10,000
    // to 15,030, and its final 30 bases are the circle's first 30, which closes the ring.
    std::string stretch = (circle + circle).substr(i * kFragmentLength, kFragmentLength + 30);
    fragments.push_back(fragment("PCR " + std::to_string(i + 1), stretch, rng));
  }
  return {{"method", "gibson"}, {"fragments", fragments}};
}

// Three BsaI parts of 5 kb with distinct overhangs.
json golden_gate_plan() {
  std::mt19937 rng(18);
  // Part i starts with entry i and ends with entry i + 1, so neighbours share an overhang. The
  // last entry repeats the first so that part 3 joins back to part 1; the three before it must
  // stay distinct to fix the order.
  const std::vector<std::string> overhangs = {"AATG", "GCTT", "CGAA", "AATG"};
  json fragments = json::array();
  for (std::size_t i = 0; i < 3; ++i) {
    // BsaI cuts one base past its site and leaves a four-base overhang, hence the single A or T
    // between site and overhang. Both sites point inwards, so they are cut off with the ends, and
    // each 5,026-base part adds 5,004 bases to the product.
    const std::string part = "TTGGTCTCA" + overhangs[i] + random_bases(rng, kFragmentLength) + overhangs[i + 1] + "TGAGACCTT";
    fragments.push_back(fragment("part " + std::to_string(i + 1), part, rng));
  }
  return {{"method", "golden_gate"}, {"fragments", fragments}};
}

// A 10 kb vector opened with EcoRI and HindIII and two 2.5 kb inserts joined to it and to each
// other by HindIII, BamHI and EcoRI ends (the EcoRI-BamHI insert turned round).
json restriction_plan() {
  std::mt19937 rng(19);
  // The 12 bases taken off make room for the two sites, giving exactly 10,000. On the circle the
  // sites sit side by side across the origin, so the double digest frees only a tiny piece and
  // leaves the backbone almost whole.
  json vector = fragment("vector", "GAATTC" + random_bases(rng, 2 * kFragmentLength - 12) + "AAGCTT", rng);
  vector["circular"] = true;
  vector["enzymes"] = {"EcoRI", "HindIII"};
  // The two extra bases at each end keep the sites off the very tips of the linear insert.
  json first = fragment("insert 1", "CCGAATTC" + random_bases(rng, kFragmentLength / 2) + "GGATCCGG", rng);
  first["enzymes"] = {"EcoRI", "BamHI"};
  json second = fragment("insert 2", "CCAAGCTT" + random_bases(rng, kFragmentLength / 2) + "GGATCCGG", rng);
  second["enzymes"] = {"HindIII", "BamHI"};
  // The order follows the joins: the vector's HindIII end meets insert 2, insert 2 meets insert 1
  // at BamHI, and insert 1 returns to the vector's EcoRI end, which is why it has to be turned
  // round.
  return {{"method", "restriction"}, {"fragments", {vector, second, first}}};
}

// Loaded from the CSV on the first call; later calls return the same vector, and the reference
// stays valid until the program exits.
const std::vector<tavrel::analysis::EnzymeDetails>& shipped_enzymes() {
  static const auto enzymes =
      tavrel::analysis::load_enzyme_details(std::filesystem::path(TAVREL_RUN_DIR) / "enzyme_details.csv");
  return enzymes;
}

// Reading the plan, assembling and writing the answer: the handler's work without HTTP.
void run_domain(benchmark::State& state, const json& plan_json) {
  // Going through text converts the plan to the cloning code's own Json type. It happens once,
  // before the loop, so parsing the request text is not timed here, whereas run_http includes it.
  const tavrel::cloning::Json body = tavrel::cloning::Json::parse(plan_json.dump());
  std::size_t length = 0;
  for (auto _ : state) {
    const tavrel::cloning::PlanReading reading = tavrel::cloning::read_plan(body, tavrel::http::kMaxSequenceLength);
    const tavrel::cloning::Assembly assembly = tavrel::cloning::assemble(reading.plan, shipped_enzymes());
    // Must come before products.front() below, which is undefined on an empty list.
    if (assembly.error) {
      state.SkipWithError(assembly.error->c_str());
      return;
    }
    const std::string answer = tavrel::cloning::assembly_answer(assembly, reading, body, "2026-01-01").dump();
    length = assembly.products.front().sequence.size();
    benchmark::DoNotOptimize(answer.data());
  }
  // Taken from the last iteration, so the report shows whether the assembly had the expected size,
  // about 15,000 bases.
  state.counters["product_bases"] = static_cast<double>(length);
}

void run_http(benchmark::State& state, const json& plan) {
  const std::string body = plan.dump();
  // The first use of instance() starts the service and waits until it is running; doing so here
  // keeps the startup out of the loop.
  httplib::Client client("127.0.0.1", tavrel::bench::LoopbackService::instance().port());
  for (auto _ : state) {
    const auto answer = client.Post("/api/assemble", body, "application/json");
    // The first test catches a request that got no response at all, where there is no status to
    // read.
    if (!answer || answer->status != 200) {
      state.SkipWithError("the request failed");
      return;
    }
    benchmark::DoNotOptimize(answer->body.data());
  }
}

void BM_GibsonThreeFragments15kb(benchmark::State& state) { run_domain(state, gibson_plan()); }
void BM_GoldenGateThreeParts15kb(benchmark::State& state) { run_domain(state, golden_gate_plan()); }
void BM_RestrictionThreeFragments15kb(benchmark::State& state) { run_domain(state, restriction_plan()); }
// The endpoint benchmarks build their plans from the same fixed seeds as the domain ones, so the
// difference in time is the cost of HTTP and of parsing the request.
void BM_AssembleEndpointGibson15kb(benchmark::State& state) { run_http(state, gibson_plan()); }
void BM_AssembleEndpointGoldenGate15kb(benchmark::State& state) { run_http(state, golden_gate_plan()); }
void BM_AssembleEndpointRestriction15kb(benchmark::State& state) { run_http(state, restriction_plan()); }

BENCHMARK(BM_GibsonThreeFragments15kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoldenGateThreeParts15kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictionThreeFragments15kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleEndpointGibson15kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleEndpointGoldenGate15kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleEndpointRestriction15kb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
