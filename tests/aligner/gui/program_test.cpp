// The sequence_aligner program as a user runs it: the console mode, its
// refusals, the lack of a display, and the window rendered off screen.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "aligner/core/hand_back.hpp"
#include "core/sequence.hpp"
#include "support/test_service.hpp"

// POSIX leaves the declaration of environ to the program, so it stands here. It has to stay at
// global scope: inside the unnamed namespace below it would name another variable, one with
// internal linkage and no definition. run_aligner copies the entries it holds into the environment
// of the child.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tavrel::testing::TempDir;

// The status stays -1 when the program could not be started at all, a value no exit code can take.
// An exit code is kept as it is, and death by a signal becomes 128 plus the signal number, as in a
// shell.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives the same empty string as an empty file, so callers check the
// exit status or the file's existence separately.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the aligner with `arguments`; `display` false removes every way to
// reach a window system from its environment, before `extra` is added.
ProgramRun run_aligner(const std::vector<std::string>& arguments, bool display = true, const std::string& extra = "") {
  // Output is captured in files, not pipes: the child can write any amount while the parent sits
  // in waitpid, where a full pipe that nobody drains would block both.
  TempDir capture;
  const fs::path out = capture.path() / "out", err = capture.path() / "err";
  std::vector<std::string> environment;
  // The environ array ends with a null pointer. An inherited QT_QPA_PLATFORM is dropped along with
  // the display names, so that it can't stand beside, and perhaps win over, the entry added below.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool window_system = text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
                               text.starts_with("QT_QPA_PLATFORM=");
    if (!window_system) environment.emplace_back(text);
  }
  if (display) environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  // One whole NAME=value entry. Added after the filter, it can name a display again even when
  // `display` is false, which the refusal of an unreachable display relies on.
  if (!extra.empty()) environment.push_back(extra);
  std::vector<char*> envp;
  // These pointers refer into the strings of `environment`, so nothing may be added to that vector
  // from here until the spawn: growing it would move the strings and leave the pointers dangling.
  // The same holds for `argv_text` and `argv` below. Both arrays need the closing null pointer.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The program's path serves twice: as the conventional first argument and as the file to start,
  // which posix_spawn takes as a path without searching PATH.
  std::vector<std::string> argv_text{TAVREL_ALIGNER_PROGRAM};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the files as its descriptors 1 and 2 before the program starts, so even the
  // earliest output or error is captured and the descriptors of the test process stay untouched.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  // posix_spawn returns an error number instead of setting errno, so 0 means that there is a child
  // to wait for.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // This waits without a time limit. The arguments must therefore make the program end by
    // itself, through --print-json, --screenshot or a refusal; a window left open would hang the
    // test.
    waitpid(pid, &status, 0);
    // For example, exit code 1 gives 1, while an abort (signal 6) gives 134, so a test that
    // expects 1 does not accept a crash.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

fs::path trace_path(const char* name) { return tavrel::testing::test_data_dir() / "abi" / name; }

// A stretch that holds the other strand of part of the 3730 read, with two
// substitutions, as the editor would hand it over.
fs::path write_stretch(const fs::path& dir) {
  // The result has 12 + 700 + 6 = 718 bases. Taking the reverse complement is what makes the
  // aligner report "antisense" when it is given the read as called.
  const std::string read = tavrel::aligner::read_sequence_file(trace_path("3730.ab1")).bases;
  std::string bases = "GGATCCAAGCTT" + tavrel::core::reverse_complement(read.substr(80, 700)) + "GAATTC";
  // Both positions lie behind the 12 leading bases and so inside the part shared with the read. An
  // A becomes C and anything else becomes A, so the base changes whatever it was.
  for (const std::size_t position : {30, 61}) bases[position] = bases[position] == 'A' ? 'C' : 'A';  // two mismatches
  const fs::path stretch = dir / "stretch.fa";
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // program reads it. The bases stand on a single line without a final newline; the window test
  // below cuts its clone by offset and counts on that.
  std::ofstream(stretch) << ">from Tavrel\n" << bases;
  return stretch;
}

TEST(AlignerProgram, PrintJsonAlignsATraceAndAFasta) {
  TempDir dir;
  const fs::path stretch = write_stretch(dir.path());
  const ProgramRun trace = run_aligner({"--seq1-file", stretch, "--seq2-file", trace_path("3730.ab1"), "--print-json"});
  ASSERT_EQ(trace.status, 0) << trace.err;
  const json payload = json::parse(trace.out);
  EXPECT_EQ(payload["strand_used"], "antisense");
  EXPECT_EQ(payload["seq2_name"], "3730.ab1");
  EXPECT_EQ(payload["ab1_path"], fs::absolute(trace_path("3730.ab1")).string());
  EXPECT_GT(payload["score"].get<int>(), 1000);
  for (const char* key : {"aligned1", "aligned2", "match_line", "trace_hires"}) EXPECT_TRUE(payload.contains(key)) << key;
  // Both strings are read column by column, one mark for each alignment column, so their lengths
  // must agree.
  EXPECT_EQ(payload["aligned1"].get<std::string>().size(), payload["match_line"].get<std::string>().size());
  EXPECT_EQ(payload["trace_hires"]["peaks"].size(), 1165u);

  // The payload's seq2 is already turned to the strand of the stretch, hence "sense" for this
  // second run. The 300 bases must avoid both substitutions of the stretch, or the unbroken match
  // line expected below would fail.
  std::ofstream(dir.path() / "read.fa") << ">clone 4\n" << payload["seq2"].get<std::string>().substr(450, 300) << "\n";
  const ProgramRun fasta = run_aligner({"--print-json", "--seq1-file", stretch, "--seq2-file", dir.path() / "read.fa"});
  ASSERT_EQ(fasta.status, 0) << fasta.err;
  const json plain = json::parse(fasta.out);
  EXPECT_EQ(plain["seq2_name"], "clone 4");
  EXPECT_EQ(plain["strand_used"], "sense");
  EXPECT_EQ(plain["ab1_path"], "");
  // A read without a trace leaves the key out altogether, while ab1_path stays present as an empty
  // string.
  EXPECT_FALSE(plain.contains("trace_hires"));
  EXPECT_EQ(plain["match_line"], std::string(300, '|'));
}

// Reads one JSON document per line. The newline that ends the last document adds no empty entry,
// but a blank line in between would make json::parse throw and fail the test.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST(AlignerProgram, PrintJsonReportsTrimmingPlasmidPositionsAndDifferences) {
  // A repeated --seq2-file adds a read, and the output has one line for each in the order given,
  // so lines[0] is the 3730 read and lines[1] the 310 read.
  const ProgramRun run = run_aligner({"--print-json", "--seq1-file", trace_path("3730-reference.fa"), "--seq2-file",
                                      trace_path("3730.ab1"), "--seq2-file", trace_path("310.ab1")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  const json& report = lines[0]["report"];
  EXPECT_EQ(lines[0]["name"], "mCherry-EYFP_1-1443");
  EXPECT_EQ(report["map"], "mCherry-EYFP fusion");
  // Both ends are counted from 1 and included. The window tests place call 399 on plasmid base
  // 352, an offset of 47, so call 1090 lands on base 1043, and calls 15 to 47 lie ahead of the
  // reference's first base.
  EXPECT_EQ(report["trimmed"], json::array({15, 1090}));
  EXPECT_EQ(report["plasmid_range"], "1..1043");
  // Ten mismatches in 1043 bases leave 1033 matches, and 1033 / 1043 is 99.04 percent.
  EXPECT_NEAR(report["identity"].get<double>(), 99.04, 0.01);
  EXPECT_EQ(report["poor"], false);
  ASSERT_EQ(report["differences"].size(), 10u);
  // GCC and AGC differ in two bases, so the effect is told for the whole codon and not for a
  // single changed base.
  EXPECT_EQ(report["differences"][7]["effect"], "EYFP: A73S (GCC>AGC)");
  // The 310 read carries no quality values to trim by and does not belong to this reference. A
  // poor read is still a reported result: the exit status above is 0.
  EXPECT_EQ(lines[1]["report"]["quality_trimmed"], false);
  EXPECT_EQ(lines[1]["report"]["poor"], true);

  // A stricter trimming limit keeps fewer calls.
  const ProgramRun strict = run_aligner({"--print-json", "--trim-limit", "0.001", "--seq1-file", trace_path("3730-reference.fa"),
                                         "--seq2-file", trace_path("3730.ab1")});
  ASSERT_EQ(strict.status, 0) << strict.err;
  const json trimmed = json::parse(strict.out)["report"]["trimmed"];
  // Compared with the 15 and 1090 of the default limit, both ends must move inwards; how far is
  // left open.
  EXPECT_GT(trimmed[0].get<int>(), 15);
  EXPECT_LT(trimmed[1].get<int>(), 1090);
}

TEST(AlignerProgram, SequenceOneAsGenBankOrOneRecordOfSeveral) {
  TempDir dir;
  // The bases come from the read itself, so the reference built from them lies wholly within it
  // and the range can be expected as exactly 1..600.
  const std::string bases = tavrel::aligner::read_sequence_file(trace_path("3730.ab1")).bases.substr(100, 600);
  std::ostringstream genbank;
  genbank << "LOCUS       pPart  600 bp    DNA     circular\nFEATURES             Location/Qualifiers\n"
             "     CDS             1..600\n                     /label=part\nORIGIN\n";
  // Each line starts with the position of its first base, counted from 1: i = 0 writes 1, i = 60
  // writes 61, and the tenth and last line starts at 541.
  for (std::size_t i = 0; i < bases.size(); i += 60) genbank << "  " << i + 1 << " " << bases.substr(i, 60) << "\n";
  genbank << "//\n";
  std::ofstream(dir.path() / "part.gb") << genbank.str();
  std::ofstream(dir.path() / "two.fa") << ">first\nACGTACGTAC\n>second\n" << bases << "\n";
  const ProgramRun parsed = run_aligner({"--print-json", "--seq1-file", dir.path() / "part.gb", "--seq2-file", trace_path("3730.ab1")});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  const json line = json::parse(parsed.out);
  EXPECT_EQ(line["seq1"], bases);  // not one header letter among the bases
  EXPECT_EQ(line["report"]["map"], "pPart");
  EXPECT_EQ(line["report"]["plasmid_range"], "1..600");

  const ProgramRun ambiguous = run_aligner({"--print-json", "--seq1-file", dir.path() / "two.fa", "--seq2-file", trace_path("3730.ab1")});
  // With several records the program must refuse instead of quietly taking the first, and the
  // message names the option that settles it. Records are counted from 1, so the 2 given below
  // picks "second".
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_NE(ambiguous.err.find("holds 2 records: choose one with --seq1-record N"), std::string::npos) << ambiguous.err;
  const ProgramRun chosen = run_aligner({"--print-json", "--seq1-file", dir.path() / "two.fa", "--seq1-record", "2",
                                         "--seq2-file", trace_path("3730.ab1")});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(json::parse(chosen.out)["name"], "second");
}

TEST(AlignerProgram, RefusalsExitOneWithAMessage) {
  TempDir dir;
  // The length is given because the bytes end in two zeros: built from the bare literal, the
  // string would stop before the first of them.
  std::ofstream(dir.path() / "picture.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0", 10);
  std::ofstream(dir.path() / "a.fa") << ">a\nACGT\n";
  struct Case {
    std::vector<std::string> arguments;
    bool display;
    std::string message;
    std::string extra_environment = "";
  };
  const std::string a = (dir.path() / "a.fa").string();
  // The last two rows differ in what the environment holds: in one nothing names a window system,
  // in the other DISPLAY names one that is expected not to answer. Each must give its own message.
  const std::vector<Case> cases = {
      {{"--print-json", "--seq1-file", a, "--seq2-file", (dir.path() / "none.ab1").string()}, true, "none.ab1"},
      {{"--print-json", "--seq1-file", a, "--seq2-file", (dir.path() / "picture.png").string()}, true, "unknown file format"},
      {{"--print-json", "--seq1-file", a}, true, "--print-json needs"},
      {{"--frobnicate"}, true, "unknown option"},
      {{"--seq1-file", a}, false, "no display"},
      // A display that cannot be reached ends cleanly too, not with Qt's abort.
      {{"--seq1-file", a}, false, "cannot open a window", "DISPLAY=:97"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_aligner(c.arguments, c.display, c.extra_environment);
    // Exactly 1 is asked for, which rules out a program that never started (-1) as well as one
    // ended by a signal (above 128).
    EXPECT_EQ(run.status, 1) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refusal writes nothing to standard output, so a caller that parses it never meets half a
    // result.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// Counts what an empty or broken rendering lacks: the four trace colours
// and enough distinct colours overall.
struct Drawn {
  std::size_t colours = 0;
  bool green = false, blue = false, red = false;
};
Drawn inspect(const QImage& image) {
  std::set<QRgb> colours;
  Drawn drawn;
  // Every second row and column is enough and leaves a quarter of the pixels to look at. A null
  // image has no height, so it yields no colours and no flags.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      colours.insert(c.rgb());
      // A flag stays set once one pixel qualifies. White, black and grey have equal channels and
      // so can set none of the three; text and background alone do not pass.
      drawn.green |= c.green() > 120 && c.red() < 90 && c.blue() < 90;
      drawn.blue |= c.blue() > 180 && c.red() < 90 && c.green() < 90;
      drawn.red |= c.red() > 180 && c.green() < 90 && c.blue() < 90;
    }
  }
  drawn.colours = colours.size();
  return drawn;
}

TEST(AlignerProgram, WindowRendersTheAlignmentAndChromatogramOffScreen) {
  TempDir dir;
  const fs::path stretch = write_stretch(dir.path());
  fs::create_directories(TAVREL_SCREENSHOT_DIR);
  // The pictures go to a fixed directory instead of the temporary one, so they can be looked at
  // after the run.
  const fs::path trace_png = fs::path(TAVREL_SCREENSHOT_DIR) / "aligner-trace.png";
  const ProgramRun trace = run_aligner({"--seq1-file", stretch, "--seq2-file", trace_path("3730.ab1"), "--screenshot", trace_png});
  ASSERT_EQ(trace.status, 0) << trace.err;
  const QImage trace_image(QString::fromStdString(trace_png.string()));
  ASSERT_FALSE(trace_image.isNull());
  EXPECT_GE(trace_image.width(), 800);
  const Drawn trace_drawn = inspect(trace_image);
  EXPECT_GT(trace_drawn.colours, 40u);
  EXPECT_TRUE(trace_drawn.green && trace_drawn.blue && trace_drawn.red);

  // A clone read of part of the stretch with one base lost and one changed.
  std::string clone = read_text(stretch).substr(std::string(">from Tavrel\n").size() + 40, 400);
  clone.erase(100, 1);
  // After the erasure the clone is one base behind, so its index 200 is index 40 + 201 = 241 of
  // the stretch.
  clone[200] = clone[200] == 'G' ? 'T' : 'G';
  std::ofstream(dir.path() / "read.fa") << ">clone 7\n" << clone << "\n";
  const fs::path fasta_png = fs::path(TAVREL_SCREENSHOT_DIR) / "aligner-fasta.png";
  const ProgramRun fasta = run_aligner({"--seq1-file", stretch, "--seq2-file", dir.path() / "read.fa", "--screenshot", fasta_png,
                                 "--window-x", "40", "--window-y", "30"});
  ASSERT_EQ(fasta.status, 0) << fasta.err;
  const QImage fasta_image(QString::fromStdString(fasta_png.string()));
  ASSERT_FALSE(fasta_image.isNull());
  // A FASTA read has no trace curves, so only a lower number of colours is asked for and the trace
  // colours are not checked.
  EXPECT_GT(inspect(fasta_image).colours, 10u);
}

// The service starts the real program on the editor's selection; a wrapper
// adds the console options so the program ends by itself, and its result
// goes back through the save endpoint to the poll.
TEST(AlignerProgram, LaunchedByTheServiceItsResultReachesThePoll) {
  TempDir base;
  tavrel::testing::InProcessService service(tavrel::testing::make_test_context(base.path()));
  // The wrapper passes on the service's own arguments through "$@" and appends its own. The output
  // is written under another name and renamed when complete, so the loop below, which waits for
  // printed.json, can't read a half-written file.
  std::ofstream(base.path() / "sequence_aligner")
      << "#!/bin/sh\n\"" << TAVREL_ALIGNER_PROGRAM << "\" \"$@\" --seq2-file \"" << trace_path("3730.ab1").string()
      << "\" --print-json > printed.part 2> printed.err; mv printed.part printed.json\n";
  // A file made by a stream is not executable, so without this the service could not start it.
  fs::permissions(base.path() / "sequence_aligner", fs::perms::owner_all);

  const std::string read = tavrel::aligner::read_sequence_file(trace_path("3730.ab1")).bases;
  // The blanks and the newline around the sequence must be gone from the payload's seq1. The
  // window position is sent once as a fraction and once as an integer, and both must be accepted.
  const json launch = {{"seq1", "  " + tavrel::core::reverse_complement(read.substr(200, 500)) + "\n"},
                       {"window_x", 120.5}, {"window_y", 80}};
  auto client = service.client();
  ASSERT_EQ(tavrel::testing::post_json(*client, "/api/launch-aligner", launch.dump()).status, 200);
  const fs::path printed = base.path() / "printed.json";
  // Waits at least 500 times 20 ms, or 10 seconds, before giving up; the assertion after it then
  // shows what the program wrote to its error output.
  for (int i = 0; i < 500 && !fs::exists(printed); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(printed)) << read_text(base.path() / "printed.err");
  const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(read_text(printed));
  EXPECT_EQ(payload["seq1"], tavrel::core::reverse_complement(read.substr(200, 500)));
  EXPECT_EQ(payload["strand_used"], "antisense");
  EXPECT_EQ(payload["match_line"], std::string(500, '|'));

  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/save-alignment";
  const auto saved = tavrel::aligner::post_alignment(url, payload);
  ASSERT_TRUE(saved.ok) << saved.error;
  const json pending = json::parse(tavrel::testing::get(*client, "/api/pending-alignments").body)["alignments"];
  ASSERT_EQ(pending.size(), 1u);
  // The id returned to the sender must be the one that the editor's poll lists, or the two could
  // not be matched.
  EXPECT_EQ(pending[0]["id"], saved.id);
  EXPECT_EQ(pending[0]["name"], "from Tavrel");
  EXPECT_EQ(pending[0]["seq2_name"], "3730.ab1");
  EXPECT_EQ(pending[0]["trace_hires"]["peaks"].size(), 1165u);
}

}  // namespace
