// Where a long-sequence request spends its time, stage by stage, at 1 Mb and
// 2 Mb: the body read (the general JSON reader, and the sequence endpoints'
// reader), the sequence-input rule, cleaning (against the letter-by-letter
// rule), the six-frame translation and writing the answer (tree and text); then whole HTTP round trips of
// translation, ORFs and the primer search. When EMBOSS transeq is installed, it
// translates the same sequence as a whole process (six frames, and frame 1).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "analysis/orfs.hpp"
#include "core/reference_cleaning.hpp"
#include "core/sequence.hpp"
#include "http/body.hpp"
#include "http/frame.hpp"
#include "loopback_service.hpp"

namespace {

constexpr std::size_t kMegabase = 1048576;

// Random bases in mixed case with a line break every 70 letters, as a pasted
// FASTA body gives them: the cleaning has something to drop.
const std::string& pasted_sequence(std::size_t length) {
  static std::map<std::size_t, std::string> made;
  auto [found, inserted] = made.try_emplace(length);
  if (inserted) {
    std::mt19937 rng(static_cast<unsigned>(length));
    std::uniform_int_distribution<int> base(0, 7);
    std::string& text = found->second;
    text.reserve(length);
    while (text.size() < length) text.push_back(text.size() % 71 == 70 ? '\n' : "ACGTacgt"[base(rng)]);
  }
  return found->second;
}

// Random upper-case bases, as the editor posts them.
const std::string& plain_sequence(std::size_t length) {
  static std::map<std::size_t, std::string> made;
  auto [found, inserted] = made.try_emplace(length);
  if (inserted) {
    std::mt19937 rng(static_cast<unsigned>(length) + 1);
    std::uniform_int_distribution<int> base(0, 3);
    found->second.resize(length);
    for (char& c : found->second) c = "ACGT"[base(rng)];
  }
  return found->second;
}

std::string body_of(const std::string& sequence, const std::string& extra = "") {
  const std::string body = nlohmann::json({{"sequence", sequence}}).dump();
  return body.substr(0, body.size() - 1) + extra + "}";
}

// With the room after the body that the service reserves, so it is read in place.
httplib::Request request_of(const std::string& body) {
  httplib::Request request;
  request.body.reserve(body.size() + tavrel::http::kBodyPadding);
  request.body += body;
  return request;
}

std::size_t length_of(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) * kMegabase; }

void BM_Stage_BodyParse(benchmark::State& state) {
  const httplib::Request request = request_of(body_of(plain_sequence(length_of(state))));
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::http::read_json_body(request));
}

void BM_Stage_SequenceInput(benchmark::State& state) {
  const tavrel::http::Json body = tavrel::http::read_json_body(request_of(body_of(plain_sequence(length_of(state)))));
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::http::read_sequence_input(body));
}

// The body read and the sequence-input rule as the sequence endpoints do them.
void BM_Stage_PostedBody(benchmark::State& state) {
  const httplib::Request request = request_of(body_of(plain_sequence(length_of(state))));
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::http::PostedBody(request).sequence_input());
}

void BM_Stage_Clean(benchmark::State& state) {
  const std::string& text = pasted_sequence(length_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::analysis::clean_for_translation(text));
}

void BM_Stage_Clean_Reference(benchmark::State& state) {
  const std::string& text = pasted_sequence(length_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::core::reference::clean_for_translation(text));
}

void BM_Stage_TranslateSixFrames(benchmark::State& state) {
  const std::string& text = plain_sequence(length_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(tavrel::analysis::translate_all_frames(text));
}

void BM_Stage_AnswerWrite(benchmark::State& state) {
  const auto translations = tavrel::analysis::translate_all_frames(plain_sequence(length_of(state)));
  for (auto _ : state) {
    tavrel::http::Json list = tavrel::http::Json::array();
    for (const std::string& translation : translations) list.push_back(translation);
    benchmark::DoNotOptimize(tavrel::http::Json{{"translations", std::move(list)}}.dump());
  }
}

void BM_Stage_AnswerWrite_Text(benchmark::State& state) {
  const auto translations = tavrel::analysis::translate_all_frames(plain_sequence(length_of(state)));
  for (auto _ : state) {
    std::string text = R"({"translations":[)";
    for (const std::string& translation : translations) {
      if (text.back() != '[') text += ',';
      tavrel::http::append_json_string(text, translation);
    }
    text += "]}";
    benchmark::DoNotOptimize(text);
  }
}

// Posts and returns the answer's size in bytes (0 on failure).
std::size_t post(const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", tavrel::bench::LoopbackService::instance().port());
  client.set_read_timeout(120, 0);
  const auto answer = client.Post(path.c_str(), body, "application/json");
  return answer && answer->status == 200 ? answer->body.size() : 0;
}

void run_http(benchmark::State& state, const std::string& path, const std::string& extra) {
  const std::string body = body_of(plain_sequence(length_of(state)), extra);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = post(path, body);
  if (bytes == 0) state.SkipWithError("the request failed");
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Http_TranslateFrames(benchmark::State& state) { run_http(state, "/api/translate-frames", ""); }
void BM_Http_TranslateFrame(benchmark::State& state) { run_http(state, "/api/translate-frame", R"(,"frame":0)"); }
void BM_Http_Orfs(benchmark::State& state) { run_http(state, "/api/detect-orfs", R"(,"minLength":100)"); }
void BM_Http_PrimerSearch(benchmark::State& state) { run_http(state, "/api/search-primers-in-sequence", ""); }

// EMBOSS transeq on the same sequence as a whole process; `frame` is its -frame value.
void run_transeq(benchmark::State& state, const char* frame) {
  const std::filesystem::path transeq = "/usr/bin/transeq";
  if (!std::filesystem::exists(transeq)) {
    state.SkipWithError("EMBOSS transeq is not installed");
    return;
  }
  const auto fasta = std::filesystem::temp_directory_path() / "tavrel-bench-transeq.fasta";
  const auto out = std::filesystem::temp_directory_path() / "tavrel-bench-transeq.pep";
  std::ofstream(fasta) << ">random\n" << plain_sequence(length_of(state)) << "\n";
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(transeq.c_str(), "transeq", "-sequence", fasta.c_str(), "-outseq", out.c_str(), "-frame", frame,
            "-auto", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("transeq failed");
  }
  std::error_code ignored;
  std::filesystem::remove(fasta, ignored);
  std::filesystem::remove(out, ignored);
}

void BM_Transeq_SixFrames(benchmark::State& state) { run_transeq(state, "6"); }
void BM_Transeq_OneFrame(benchmark::State& state) { run_transeq(state, "1"); }

}  // namespace

#define SIZES ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Stage_BodyParse) SIZES;
BENCHMARK(BM_Stage_SequenceInput) SIZES;
BENCHMARK(BM_Stage_PostedBody) SIZES;
BENCHMARK(BM_Stage_Clean_Reference) SIZES;
BENCHMARK(BM_Stage_Clean) SIZES;
BENCHMARK(BM_Stage_TranslateSixFrames) SIZES;
BENCHMARK(BM_Stage_AnswerWrite) SIZES;
BENCHMARK(BM_Stage_AnswerWrite_Text) SIZES;
BENCHMARK(BM_Http_TranslateFrames) SIZES;
BENCHMARK(BM_Transeq_SixFrames) SIZES;
BENCHMARK(BM_Http_TranslateFrame) SIZES;
BENCHMARK(BM_Transeq_OneFrame) SIZES;
BENCHMARK(BM_Http_Orfs) SIZES;
BENCHMARK(BM_Http_PrimerSearch) SIZES;

BENCHMARK_MAIN();
