// Restriction sites and ORFs on a 10 kb plasmid-sized sequence and on the
// longest sequence the service takes (2,097,152 bases): the analysis call, the
// literal algorithm it replaces, and the whole HTTP round trip with its JSON.
// When EMBOSS getorf is installed, it runs on the same sequence as a process.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "analysis/digest.hpp"
#include "analysis/orfs.hpp"
#include "analysis/reference_analyses.hpp"
#include "analysis/restriction_sites.hpp"
#include "loopback_service.hpp"

namespace {

using tavrel::analysis::RestrictionDefinition;

constexpr std::size_t kLongest = 2097152;
constexpr std::size_t kPlasmid = 10000;

// Each length is generated once and kept for the whole run. The seed is the length itself, so
// every run measures the same bases, and the reference handed out stays valid because a map never
// moves its entries when others are added.
const std::string& random_sequence(std::size_t length) {
  static std::map<std::size_t, std::string> made;
  auto [found, inserted] = made.try_emplace(length);
  // Only the call that created the entry fills it; later calls with that length find the finished
  // text.
  if (inserted) {
    std::mt19937 rng(static_cast<unsigned>(length));
    std::uniform_int_distribution<int> base(0, 3);
    found->second.resize(length);
    for (char& c : found->second) c = "ACGT"[base(rng)];
  }
  return found->second;
}

// Read from its first base, every codon is ATG, so that frame has a start at each codon and no
// stop, while the frame one base further on reads TGA throughout. The loop adds whole codons only:
// 699,050 copies give 2,097,150 bases, two short of kLongest.
const std::string& atg_repeat() {
  static const std::string text = [] {
    std::string out;
    while (out.size() + 3 <= kLongest) out += "ATG";
    return out;
  }();
  return text;
}

const std::vector<RestrictionDefinition>& shipped_enzymes() {
  // The file is read on the first call, and the definitions are then shared by the site searches
  // and the digest.
  static const auto definitions =
      tavrel::analysis::load_restriction_definitions(std::filesystem::path(TAVREL_RUN_DIR) / "restriction_sites.csv");
  return definitions;
}

// Posts and returns the answer's size in bytes (0 on failure).
std::size_t post(const std::string& path, const std::string& body) {
  // A new client for each call means that the measured round trip includes opening a connection.
  httplib::Client client("127.0.0.1", tavrel::bench::LoopbackService::instance().port());
  client.set_read_timeout(120, 0);
  const auto answer = client.Post(path.c_str(), body, "application/json");
  // The status may be read only once the answer is known to exist; a transport failure and any
  // status other than 200 both become 0.
  return answer && answer->status == 200 ? answer->body.size() : 0;
}

void run_sites(benchmark::State& state, const std::string& text, bool literal) {
  const auto& enzymes = shipped_enzymes();
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto found = literal ? tavrel::analysis::reference::reference_sites(text, enzymes)
                               : tavrel::analysis::find_restriction_sites(text, enzymes);
    hits = found.size();
    // Marks the result as used, so the compiler cannot drop the search being timed.
    benchmark::DoNotOptimize(found.data());
  }
  // Taken from the last iteration, so the counts of the literal and the fast search can be
  // compared on the same text.
  state.counters["sites"] = static_cast<double>(hits);
}

void run_http(benchmark::State& state, const std::string& path, const std::string& text, const std::string& extra) {
  const std::string body = nlohmann::json({{"sequence", text}}).dump();
  // With extra set to ,"minLength":100 the body {"sequence":"ACGT"} becomes
  // {"sequence":"ACGT","minLength":100}. A non-empty extra must therefore begin with its own
  // comma. The body is built before the loop, which keeps this work out of the timing.
  const std::string posted = body.substr(0, body.size() - 1) + extra + "}";  // extra keys before the closing brace
  std::size_t bytes = 0;
  for (auto _ : state) bytes = post(path, posted);
  if (bytes == 0) state.SkipWithError("the request failed");
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void run_orfs(benchmark::State& state, const std::string& text) {
  std::size_t count = 0;
  for (auto _ : state) {
    // The HTTP runs send the same 100 as minLength and getorf gets it as -minsize; change them
    // together or the timings no longer compare like with like.
    const auto orfs = tavrel::analysis::detect_orfs(text, 100);
    count = orfs.size();
    benchmark::DoNotOptimize(orfs.data());
  }
  state.counters["orfs"] = static_cast<double>(count);
}

void BM_Sites_Plasmid(benchmark::State& state) { run_sites(state, random_sequence(kPlasmid), false); }
void BM_Sites_Plasmid_Literal(benchmark::State& state) { run_sites(state, random_sequence(kPlasmid), true); }
void BM_Sites_Plasmid_Http(benchmark::State& state) {
  run_http(state, "/api/detect-restriction-sites", random_sequence(kPlasmid), "");
}
void BM_Sites_Longest(benchmark::State& state) { run_sites(state, random_sequence(kLongest), false); }
void BM_Sites_Longest_Literal(benchmark::State& state) { run_sites(state, random_sequence(kLongest), true); }
void BM_Sites_Longest_Http(benchmark::State& state) {
  run_http(state, "/api/detect-restriction-sites", random_sequence(kLongest), "");
}
void BM_Orfs_Random(benchmark::State& state) { run_orfs(state, random_sequence(kLongest)); }
void BM_Orfs_Random_Http(benchmark::State& state) {
  run_http(state, "/api/detect-orfs", random_sequence(kLongest), R"(,"minLength":100)");
}
void BM_Orfs_AtgRepeat(benchmark::State& state) { run_orfs(state, atg_repeat()); }
void BM_Orfs_AtgRepeat_Http(benchmark::State& state) {
  run_http(state, "/api/detect-orfs", atg_repeat(), R"(,"minLength":100)");
}

// EMBOSS getorf -minsize 100 -find 1 on the same random sequence, as a whole process.
void BM_Orfs_Random_Getorf(benchmark::State& state) {
  const std::filesystem::path getorf = "/usr/bin/getorf";
  if (!std::filesystem::exists(getorf)) {
    state.SkipWithError("EMBOSS getorf is not installed");
    return;
  }
  const auto fasta = std::filesystem::temp_directory_path() / "tavrel-bench-random.fasta";
  const auto out = std::filesystem::temp_directory_path() / "tavrel-bench-random.orfs";
  // The temporary stream closes at the end of this statement, so the whole sequence is in the file
  // before a child process opens it.
  std::ofstream(fasta) << ">random\n" << random_sequence(kLongest) << "\n";
  for (auto _ : state) {
    // Each iteration covers a complete process: start, reading the FASTA file, the search and
    // writing the output.
    const pid_t pid = fork();
    if (pid == 0) {
      // The argument list is variadic, so the terminating null needs the cast to be passed as a
      // pointer.
      execl(getorf.c_str(), "getorf", "-sequence", fasta.c_str(), "-outseq", out.c_str(), "-minsize", "100",
            "-find", "1", "-auto", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit ends the child without running the exit handlers or
      // flushing the stdio buffers it copied from the benchmark, and 127 shows up as a failure in
      // the parent.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code means something only after a normal exit, so a child killed by a signal is
    // caught by the first test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("getorf failed");
  }
  std::error_code ignored;
  // The error_code overload keeps a file that cannot be removed from throwing.
  std::filesystem::remove(fasta, ignored);
  std::filesystem::remove(out, ignored);
}

}  // namespace

// A circular digest of the longest sequence with two six-cutters and a four-cutter.
void BM_Digest_Longest(benchmark::State& state) {
  const std::vector<std::string> enzymes = {"EcoRI", "HindIII", "MspI"};
  std::size_t fragments = 0;
  for (auto _ : state) {
    const auto result = tavrel::analysis::digest(random_sequence(kLongest), true, enzymes, shipped_enzymes());
    fragments = result.fragments.size();
    benchmark::DoNotOptimize(fragments);
  }
  state.counters["fragments"] = static_cast<double>(fragments);
}

BENCHMARK(BM_Digest_Longest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sites_Plasmid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sites_Plasmid_Literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sites_Plasmid_Http)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sites_Longest)->Unit(benchmark::kMillisecond);
// One fixed iteration; without it the library picks the count itself, repeating until it has
// enough running time.
BENCHMARK(BM_Sites_Longest_Literal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sites_Longest_Http)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orfs_Random)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orfs_Random_Getorf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orfs_Random_Http)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orfs_AtgRepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orfs_AtgRepeat_Http)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
