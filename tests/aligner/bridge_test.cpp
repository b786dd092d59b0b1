// The aligner bridge through the HTTP API: launching a stub aligner, the
// temporary file's life, and saving and collecting alignments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/test_service.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tavrel::testing::InProcessService;
using tavrel::testing::TempDir;

// A file that does not exist reads as an empty string, so callers can poll for a file that a child
// process has yet to write.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A newline at the end adds no empty last line, and empty text gives no lines at all; the line
// counts of the recorded files rely on both.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls about every 20 ms, so the condition may run many times and its side effects repeat until
// it first holds.
bool wait_for(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check, so a condition that came true during the final sleep still counts.
  return condition();
}

// A stand-in aligner: records its working directory, its arguments, the
// sequence file's content and mode, and how many sockets it inherited.
constexpr const char* kStubAligner = R"(#!/bin/sh
out="$PWD/launch.out"
{
  pwd
  echo "$#"
  for a in "$@"; do echo "$a"; done
} > "$out.args"
cat "$2" > "$out.content"
stat -c %a "$2" > "$out.mode"
ls -l /proc/$$/fd | grep -c socket > "$out.sockets"
mv "$out.args" "$out.args.done"
)";

// Gives each test a service of its own with an empty pending list, a private temporary folder and
// a resource directory in which a stub program can take the aligner's place. The tests talk to the
// service over HTTP and judge it by its answers, by what the stub recorded and by the files left
// in the temporary folder.
class AlignerBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary files go to a folder of this test alone, so leftovers can be counted.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    // Set before the service exists, so its threads cannot read the environment while it changes.
    setenv("TMPDIR", temp_.path().c_str(), 1);
    service_ = std::make_unique<InProcessService>(tavrel::testing::make_test_context(base_.path()));
    client_ = service_->client();
  }
  void TearDown() override {
    // The client goes first, then the service, and the environment is restored last, when the
    // service no longer uses it.
    client_.reset();
    service_.reset();
    // An unset TMPDIR must become unset again, not empty, which is why the old value is optional.
    if (old_tmpdir_) setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

  void install_stub() {
    const fs::path stub = base_.path() / "sequence_aligner";
    // The unnamed stream is closed at the end of this statement. The script is then complete on
    // disk and no longer open for writing, which would make the system refuse to execute it.
    std::ofstream(stub) << kStubAligner;
    fs::permissions(stub, fs::perms::owner_all);
  }

  // Lists whatever lies in the private folder, so an empty result means no launch left a sequence
  // file behind.
  std::vector<fs::path> temporary_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp_.path())) files.push_back(entry.path());
    return files;
  }

  tavrel::testing::Answer post(const std::string& path, const json& body) {
    return tavrel::testing::post_json(*client_, path, body.dump());
  }
  // Sends the body as it stands, for requests that are empty, malformed or no JSON object and so
  // cannot be built as a json value.
  tavrel::testing::Answer post_text(const std::string& path, const std::string& body) {
    return tavrel::testing::post_json(*client_, path, body);
  }
  // Parsed keeping the member order, which is part of an entry.
  nlohmann::ordered_json poll() {
    // Asking also empties the list: entries returned here are not delivered again, so a test must
    // keep what it still needs.
    const auto answer = tavrel::testing::get(*client_, "/api/pending-alignments");
    EXPECT_EQ(answer.status, 200);
    return nlohmann::ordered_json::parse(answer.body)["alignments"];
  }

  // Launches the stub and returns the recorded lines once it has run.
  std::vector<std::string> launch_and_record(const json& body) {
    install_stub();
    // A marker from an earlier launch in the same test would end the wait below at once and return
    // the old arguments.
    fs::remove(base_.path() / "launch.out.args.done");
    const auto answer = post("/api/launch-aligner", body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(json::parse(answer.body), json({{"ok", true}}));
    // The stub renames its argument file as its last step, so once the marker exists the content,
    // mode and socket records are complete too.
    EXPECT_TRUE(wait_for([&] { return fs::exists(base_.path() / "launch.out.args.done"); }, 10));
    return lines_of(read_text(base_.path() / "launch.out.args.done"));
  }

  // Meaningful after launch_and_record has returned; before that the record may be missing or half
  // written.
  std::string recorded(const char* what) const { return read_text(base_.path() / (std::string("launch.out.") + what)); }

  // Receives the sequence files; the stub and its records go to base_, so they do not disturb the
  // count of temporary files.
  TempDir temp_;
  TempDir base_;
  std::optional<std::string> old_tmpdir_;
  std::unique_ptr<InProcessService> service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(AlignerBridge, LaunchPassesTheSequenceFileAndRemovesItTwoSecondsLater) {
  // Taken before the request, so the measured lifetime includes the launch itself and cannot come
  // out shorter than the file's real one.
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> lines = launch_and_record({{"seq1", "  ACGT  "}});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(fs::path(lines[0]), base_.path());  // working directory: the resource directory
  EXPECT_EQ(lines[1], "2");
  EXPECT_EQ(lines[2], "--seq1-file");
  const fs::path file = lines[3];
  EXPECT_EQ(file.parent_path(), temp_.path());
  EXPECT_EQ(file.extension(), ".fa");
  // The blanks around the sequence are gone, a header line was added because the text had none,
  // and no newline follows the last base.
  EXPECT_EQ(recorded("content"), ">from Tavrel\nACGT");
  // Readable and writable by the owner alone; the newline comes from stat.
  EXPECT_EQ(recorded("mode"), "600\n");
  EXPECT_EQ(recorded("sockets"), "0\n");  // the service's sockets stay with the service

  // The stub ends almost at once, so a file that is still there shows that its removal goes by
  // time and not by the end of the program. The wait of 5 s exceeds the upper limit of 4 s, so a
  // late removal is reported with its measured time.
  ASSERT_TRUE(wait_for([&] { return !fs::exists(file); }, 5));
  const double lifetime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GT(lifetime, 1.9);
  EXPECT_LT(lifetime, 4.0);
}

TEST_F(AlignerBridge, FastaTextIsWrittenUnchanged) {
  // Text that starts with its own header gets no second one. The newlines at both ends are
  // trimmed, while those between the lines stay.
  launch_and_record({{"seq1", "\n>my stretch\nACGT\nTTAA\n"}});
  EXPECT_EQ(recorded("content"), ">my stretch\nACGT\nTTAA");
}

TEST_F(AlignerBridge, WindowOptionsAppearOnlyWithBothCoordinates) {
  struct Case {
    json body;
    std::vector<std::string> window_arguments;
  };
  // Numbers are cut towards zero (100.7 gives 100, -5.9 gives -5), and text may carry blanks or
  // one sign (\" 7 \" gives 7, \"+8\" gives 8, \"-0\" gives 0). A coordinate of 0 counts as given,
  // while null counts as missing and drops both options.
  const std::vector<Case> cases = {
      {{{"seq1", "ACGT"}, {"window_x", 100.7}, {"window_y", 20}}, {"--window-x", "100", "--window-y", "20"}},
      {{{"seq1", "ACGT"}, {"window_x", -5.9}, {"window_y", " 7 "}}, {"--window-x", "-5", "--window-y", "7"}},
      {{{"seq1", "ACGT"}, {"window_x", "+8"}, {"window_y", "-0"}}, {"--window-x", "8", "--window-y", "0"}},
      {{{"seq1", "ACGT"}, {"window_x", 0}, {"window_y", 0}}, {"--window-x", "0", "--window-y", "0"}},
      {{{"seq1", "ACGT"}, {"window_x", 100}}, {}},
      {{{"seq1", "ACGT"}, {"window_x", 100}, {"window_y", nullptr}}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = launch_and_record(c.body);
    // The directory, the count, --seq1-file and its path come before the window options; with
    // fewer lines the range below would start past the end.
    ASSERT_GE(lines.size(), 4u) << c.body;
    const std::vector<std::string> window(lines.begin() + 4, lines.end());
    EXPECT_EQ(window, c.window_arguments) << c.body;
    // The two arguments for the file plus those of the window: 6 with both coordinates, 2 without.
    EXPECT_EQ(lines[1], std::to_string(2 + c.window_arguments.size())) << c.body;
  }
}

TEST_F(AlignerBridge, LaunchChecksAnswerBeforeAnyFileIsWritten) {
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // The limit is 2097152 letters (2 * 1024 * 1024) after trimming: this one is a single letter
  // over it, while `longest` passes although its two blanks make the raw text 2097154 long.
  const std::string too_long = json({{"seq1", " " + std::string(2097153, 'A') + " "}}).dump();
  const std::string longest = json({{"seq1", " " + std::string(2097152, 'A') + " "}}).dump();
  // No stub is installed here, so a request that passes the checks ends at the missing program,
  // which tells it apart from one refused earlier.
  const std::vector<Case> cases = {
      {"{}", 400, "Sequence 1 is required"},
      {"", 400, "Sequence 1 is required"},
      {R"({"seq1": "  \n "})", 400, "Sequence 1 is required"},
      {too_long, 400, "Sequence too long"},
      // Passes the length check, then finds no aligner.
      {longest, 500, "sequence_aligner not found in project root"},
      {R"({"seq1": "ACGT", "window_x": 1, "window_y": 2})", 500, "sequence_aligner not found in project root"},
  };
  for (const Case& c : cases) {
    const auto answer = post_text("/api/launch-aligner", c.body);
    // The message shows just the start of the body, as two of them are over two million characters
    // long.
    EXPECT_EQ(answer.status, c.status) << c.body.substr(0, 60);
    EXPECT_EQ(json::parse(answer.body), json({{"error", c.error}})) << c.body.substr(0, 60);
  }
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(AlignerBridge, LaunchFailuresInsideAndOutsideTheGuard) {
  // With the program in place, the failures below cannot come from its absence.
  install_stub();
  // A window value that is no whole number fails after the file is written.
  for (const json& value :
       {json("12.5"), json("+-5"), json("-+5"), json("++5"), json(" "), json("7a"), json::array({1})}) {
    // The text \"12.5\" is refused although the number 100.7 is accepted and cut; the other
    // coordinate is valid, so the failure lies with this value alone.
    const auto unreadable = post("/api/launch-aligner", {{"seq1", "ACGT"}, {"window_x", value}, {"window_y", 3}});
    EXPECT_EQ(unreadable.status, 500) << value;
    EXPECT_EQ(json::parse(unreadable.body), json({{"error", "An error occurred"}})) << value;
  }
  // A body that is no object, a sequence that is no text and a body that is no JSON fail outside
  // the guard, so their answers lack its error object.
  for (const std::string body : {"[1]", R"({"seq1": 12})", "not json"}) {
    const auto answer = post_text("/api/launch-aligner", body);
    EXPECT_EQ(answer.status, 500) << body;
    EXPECT_FALSE(answer.body.starts_with("{\"error\"")) << body;  // the server's own answer
  }
  // A program that cannot be run is answered by the guard too.
  fs::permissions(base_.path() / "sequence_aligner", fs::perms::owner_read | fs::perms::owner_write);
  // The file still exists, so the lookup succeeds and it is the start of the program that fails,
  // with the sequence file already written.
  const auto not_runnable = post("/api/launch-aligner", {{"seq1", "ACGT"}});
  EXPECT_EQ(not_runnable.status, 500);
  EXPECT_EQ(json::parse(not_runnable.body), json({{"error", "An error occurred"}}));
  // A failed launch leaves no sequence file behind for nobody to remove.
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(AlignerBridge, SavedEntriesFollowTheEntryRules) {
  struct Case {
    json body;
    json expected;  // the entry without its id
  };
  // A full trace, to show that the nested member comes back whole and unaltered.
  const json trace = {{"A", {1, 2}}, {"C", {0, 0}}, {"G", {3, 1}}, {"T", {0, 5}}, {"peaks", {1}}, {"quality", {40}}};
  // The name is trimmed, and a blank one becomes \"Alignment\"; an empty strand becomes \"sense\".
  // A missing score gives 0 but a null score stays null. trace_hires is kept even when false and
  // left out when null, an empty seq2_name is left out, and unknown members are dropped.
  const std::vector<Case> cases = {
      {{{"aligned1", "AC-T"}, {"aligned2", "ACGT"}},
       {{"name", "Alignment"}, {"seq1", ""}, {"seq2", ""}, {"aligned1", "AC-T"}, {"aligned2", "ACGT"},
        {"match_line", ""}, {"strand_used", "sense"}, {"score", 0}, {"ab1_path", ""}}},
      {{{"name", "  read 1 "}, {"seq1", "ACT"}, {"seq2", "ACGT"}, {"aligned1", "AC-T"}, {"aligned2", "ACGT"},
        {"match_line", "|| |"}, {"strand_used", "antisense"}, {"score", 12.5}, {"ab1_path", "/x/r.ab1"},
        {"trace_hires", trace}, {"seq2_name", "r.ab1"}},
       {{"name", "read 1"}, {"seq1", "ACT"}, {"seq2", "ACGT"}, {"aligned1", "AC-T"}, {"aligned2", "ACGT"},
        {"match_line", "|| |"}, {"strand_used", "antisense"}, {"score", 12.5}, {"ab1_path", "/x/r.ab1"},
        {"trace_hires", trace}, {"seq2_name", "r.ab1"}}},
      // Blank name, null score, false trace and empty seq2_name.
      {{{"name", "   "}, {"aligned1", "A"}, {"aligned2", "A"}, {"score", nullptr}, {"trace_hires", false},
        {"seq2_name", ""}, {"strand_used", ""}},
       {{"name", "Alignment"}, {"seq1", ""}, {"seq2", ""}, {"aligned1", "A"}, {"aligned2", "A"}, {"match_line", ""},
        {"strand_used", "sense"}, {"score", nullptr}, {"ab1_path", ""}, {"trace_hires", false}}},
      // Values that are no text pass unchanged; a null trace gives no member.
      {{{"aligned1", json::array({1})}, {"aligned2", 7}, {"score", false}, {"trace_hires", nullptr},
        {"seq1", {{"k", 1}}}, {"extra", "dropped"}},
       {{"name", "Alignment"}, {"seq1", {{"k", 1}}}, {"seq2", ""}, {"aligned1", json::array({1})}, {"aligned2", 7},
        {"match_line", ""}, {"strand_used", "sense"}, {"score", false}, {"ab1_path", ""}}},
  };
  for (const Case& c : cases) {
    const auto answer = post("/api/save-alignment", c.body);
    ASSERT_EQ(answer.status, 200) << c.body;
    const json saved = json::parse(answer.body);
    // Collecting after each save empties the list, so the next case again finds exactly one entry.
    const nlohmann::ordered_json alignments = poll();
    ASSERT_EQ(alignments.size(), 1u);
    nlohmann::ordered_json entry = alignments[0];
    EXPECT_EQ(entry["id"], saved["id"]);
    // The id must come first; the ordered type is needed here, since plain json would sort the
    // members by name.
    EXPECT_EQ(entry.begin().key(), "id");
    entry.erase("id");
    // Parsing again into plain json drops the member order, so just names and values are compared.
    EXPECT_EQ(json::parse(entry.dump()), c.expected) << c.body;
  }
}

TEST_F(AlignerBridge, EntryIdsAreCanonicalVersion4Uuids) {
  // The third group starts with the version digit 4 and the fourth with 8, 9, a or b, the variant
  // bits; capital letters do not match.
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const json saved = json::parse(post("/api/save-alignment", {{"aligned1", "A"}, {"aligned2", "A"}}).body);
    const std::string id = saved["id"];
    EXPECT_TRUE(std::regex_match(id, canonical)) << id;
    ids.insert(id);
  }
  // A repeated id would collapse in the set and leave fewer than 20.
  EXPECT_EQ(ids.size(), 20u);
}

TEST_F(AlignerBridge, RefusedSavesLeaveTheListUnchanged) {
  EXPECT_TRUE(poll().empty());  // a poll before any save
  // A row that is missing, empty or null is refused with 400, whereas other values that are no
  // text, such as the number 7, are accepted by the entry rules.
  for (const json& body : {json::object(), json({{"aligned1", "A"}, {"aligned2", ""}}),
                           json({{"aligned1", nullptr}, {"aligned2", "A"}})}) {
    const auto answer = post("/api/save-alignment", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(json::parse(answer.body), json({{"error", "Alignment data required"}}));
  }
  // The second body has both rows and fails on its name alone: a number is not accepted there.
  for (const std::string body : {"[1]", R"({"name": 5, "aligned1": "A", "aligned2": "A"})", "{oops"}) {
    const auto answer = post_text("/api/save-alignment", body);
    EXPECT_EQ(answer.status, 500) << body;
    EXPECT_FALSE(answer.body.starts_with("{\"error\"")) << body;
  }
  EXPECT_TRUE(poll().empty());
}

TEST_F(AlignerBridge, PollDeliversEntriesInOrderOnce) {
  post("/api/save-alignment", {{"name", "first"}, {"aligned1", "A"}, {"aligned2", "A"}});
  post("/api/save-alignment", {{"name", "second"}, {"aligned1", "C"}, {"aligned2", "C"}});
  const nlohmann::ordered_json first_poll = poll();
  ASSERT_EQ(first_poll.size(), 2u);
  EXPECT_EQ(first_poll[0]["name"], "first");
  EXPECT_EQ(first_poll[1]["name"], "second");
  // The first poll took both entries, so nothing is left for a second one.
  EXPECT_TRUE(poll().empty());
}

TEST_F(AlignerBridge, ConcurrentSavesAndPollsDeliverEveryEntryExactlyOnce) {
  constexpr int kSavers = 16;
  constexpr int kSavesEach = 40;
  std::atomic<bool> saving{true};
  std::mutex seen_lock;
  // A multiset, so an entry delivered twice is counted twice instead of vanishing as a duplicate.
  std::multiset<std::string> delivered;
  std::set<std::string> saved_ids;

  // Takes plain and ordered json alike, as the pollers parse into one and poll() returns the
  // other. The answer is parsed before the lock is taken.
  auto collect = [&](const auto& alignments) {
    const std::lock_guard guard(seen_lock);
    for (const auto& entry : alignments) delivered.insert(entry["id"].template get<std::string>());
  };
  std::vector<std::thread> pollers;
  for (int p = 0; p < 4; ++p) {
    pollers.emplace_back([&] {
      // Each thread has a client of its own, so the requests really overlap instead of sharing one
      // connection.
      auto client = service_->client();
      client->set_keep_alive(true);  // fewer new connections than the listen backlog can take at once
      while (saving) {
        const auto answer = tavrel::testing::get(*client, "/api/pending-alignments");
        if (answer.status == 200) collect(json::parse(answer.body)["alignments"]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  std::vector<std::thread> savers;
  for (int s = 0; s < kSavers; ++s) {
    // The saver's number is copied, because the loop goes on changing `s` while the thread runs.
    savers.emplace_back([&, s] {
      auto client = service_->client();
      client->set_keep_alive(true);
      for (int i = 0; i < kSavesEach; ++i) {
        const json body = {{"name", std::to_string(s) + "/" + std::to_string(i)}, {"aligned1", "A"}, {"aligned2", "A"}};
        const auto answer = client->Post("/api/save-alignment", body.dump(), "application/json");
        // A failed assertion leaves this lambda alone: the saver ends early, and the total checked
        // at the end falls short as well.
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        ASSERT_EQ(answer->status, 200);
        // Locked after the request, so the savers do not wait for each other while saving. A
        // poller may deliver an entry before its id is noted here, so the two sets are compared
        // only after all threads have ended.
        const std::lock_guard guard(seen_lock);
        saved_ids.insert(json::parse(answer->body)["id"].get<std::string>());
      }
    });
  }
  // The order matters: the pollers go on until the last save is answered, and the poll after their
  // end picks up what was saved since their last round.
  for (std::thread& saver : savers) saver.join();
  saving = false;
  for (std::thread& poller : pollers) poller.join();
  collect(poll());

  EXPECT_EQ(saved_ids.size(), static_cast<std::size_t>(kSavers * kSavesEach));
  // 16 savers with 40 saves make 640 ids. One delivered twice would make this 641; one lost while
  // another came twice would pass here but fail the comparison of the sets below.
  EXPECT_EQ(delivered.size(), saved_ids.size());
  EXPECT_EQ(std::set<std::string>(delivered.begin(), delivered.end()), saved_ids);
}

// A stand-in aligner that stays open like a window, recording its pid.
constexpr const char* kLingeringAligner = "#!/bin/sh\necho $$ >> \"$PWD/aligner.pids\"\nexec sleep 60\n";

TEST_F(AlignerBridge, AtMostEightAlignersRunAtOnce) {
  const fs::path stub = base_.path() / "sequence_aligner";
  std::ofstream(stub) << kLingeringAligner;
  fs::permissions(stub, fs::perms::owner_all);
  // The stub turns into a sleep of 60 s, so all eight are still running when the ninth request
  // comes.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(post("/api/launch-aligner", {{"seq1", "ACGT"}}).status, 200) << i;
  const auto refused = post("/api/launch-aligner", {{"seq1", "ACGT"}});
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(json::parse(refused.body), json({{"error", "Too many aligner windows are open (8); close one and try again"}}));
  // At most and not exactly eight, since the earliest files may already have reached their removal
  // time.
  EXPECT_LE(temporary_files().size(), 8u);  // nothing written for the refused launch
  // A launch is answered without waiting for the script, so the pids may appear later than the
  // answers.
  ASSERT_TRUE(wait_for([&] { return lines_of(read_text(base_.path() / "aligner.pids")).size() == 8; }, 10));
  std::vector<pid_t> pids;
  // The script replaces itself with sleep through exec and keeps its pid, so a signal to the
  // recorded number reaches the sleeping process.
  for (const std::string& line : lines_of(read_text(base_.path() / "aligner.pids"))) pids.push_back(std::stoi(line));
  // A window closed frees its place once the process is reaped.
  ::kill(pids.front(), SIGTERM);
  // Sends a new request at each try. Those refused start nothing, and the first success ends the
  // wait, so exactly one more aligner starts and the pid file grows to nine lines.
  EXPECT_TRUE(wait_for([&] { return post("/api/launch-aligner", {{"seq1", "ACGT"}}).status == 200; }, 10));
  ASSERT_TRUE(wait_for([&] { return lines_of(read_text(base_.path() / "aligner.pids")).size() == 9; }, 10));
  // Ends the sleepers now, which would otherwise outlive the test by up to a minute.
  for (const std::string& line : lines_of(read_text(base_.path() / "aligner.pids"))) ::kill(std::stoi(line), SIGTERM);
}

TEST_F(AlignerBridge, PendingListHoldsAtMost256MiBAndLosesNothing) {
  // 60 MiB of row text: four entries come to about 240 MiB and fit under 256, while a fifth would
  // bring the list to about 300.
  const std::string aligned(60u << 20, 'A');
  const std::string body = json({{"aligned1", aligned}, {"aligned2", "A"}}).dump();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(post_text("/api/save-alignment", body).status, 200) << i;
  const auto refused = post_text("/api/save-alignment", body);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(json::parse(refused.body)["error"],
            "Too many alignments are waiting for the editor; open the editor to collect them");
  // The refusal drops nothing that was already waiting.
  EXPECT_EQ(poll().size(), 4u);
  EXPECT_EQ(post_text("/api/save-alignment", body).status, 200);  // collected: room again
  EXPECT_EQ(poll().size(), 1u);
}

}  // namespace
