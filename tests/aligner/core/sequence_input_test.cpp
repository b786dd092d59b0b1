// Reading sequence 2: FASTA and plain text, the real Sanger traces, and files
// the aligner must refuse.
#include <gtest/gtest.h>
#include <io_lib/Read.h>

#include <fstream>

#include "aligner/core/reference.hpp"
#include "aligner/core/sequence_input.hpp"
#include "support/test_service.hpp"

namespace {
namespace fs = std::filesystem;
using tavrel::aligner::InputError;
using tavrel::aligner::SequenceRecord;
using tavrel::testing::TempDir;

fs::path trace_path(const char* name) { return tavrel::testing::test_data_dir() / "abi" / name; }

// Covers the parser without touching the disk. The second argument is the name a record gets when
// the text supplies none.
TEST(SequenceText, FastaAndPlainText) {
  struct Case {
    const char* text;
    const char* name;
    const char* bases;
  };
  // Letters come out in upper case, while spaces, digits and line breaks drop out, so "1 acgtac 7
  // ggtt" joins with the next line's "aa" into one sequence. Ambiguity codes such as N, R and Y
  // are kept.
  const std::vector<Case> cases = {
      {">read 7 forward\nacgt\nNNRY\n", "read 7 forward", "ACGTNNRY"},
      {"\n  >first\nAC GT\n>second\nTTTT\n", "first", "ACGT"},  // only the first record
      {">\nACGU\n", "fallback", "ACGT"},                        // empty header keeps the fallback, U reads as T
      {"1 acgtac 7 ggtt\n  13 aa\n", "fallback", "ACGTACGGTTAA"},  // numbered plain text
      {";comment\nACGT\n", "fallback", "ACGT"},
  };
  for (const Case& c : cases) {
    const SequenceRecord record = tavrel::aligner::parse_sequence_records(c.text, "fallback").front();
    EXPECT_EQ(record.name, c.name) << c.text;
    EXPECT_EQ(record.bases, c.bases) << c.text;
    EXPECT_FALSE(record.trace) << c.text;
  }
  // None of these holds a base: once the header or the digits are gone nothing is left, and that
  // must throw rather than give an empty record.
  for (const char* empty : {"", "  \n", ">only a header\n", "12 34\n"}) {
    EXPECT_THROW(tavrel::aligner::parse_sequence_records(empty, "x"), InputError) << empty;
  }
}

TEST(SequenceFile, RealTracesGiveOneCallPerPeakAndQuality) {
  struct Case {
    const char* file;
    std::size_t calls;
    bool has_quality;  // the 310 trace carries no quality values
  };
  // Both traces go through the same checks; only the expected call count and the presence of
  // quality values differ.
  for (const Case c : {Case{"3730.ab1", 1165, true}, Case{"310.ab1", 868, false}}) {
    const SequenceRecord record = tavrel::aligner::read_sequence_file(trace_path(c.file));
    EXPECT_EQ(record.name, c.file);
    EXPECT_EQ(record.bases.size(), c.calls);
    EXPECT_TRUE(record.trace_path.is_absolute());
    ASSERT_TRUE(record.trace);
    const auto& trace = *record.trace;
    EXPECT_EQ(trace.peaks.size(), c.calls);
    // The quality list has one entry per call even for the 310 trace, so code can index it by call
    // without checking has_quality first.
    EXPECT_EQ(trace.quality.size(), c.calls);
    const std::size_t samples = trace.channels[0].size();
    EXPECT_GT(samples, c.calls * 5);
    for (const auto& channel : trace.channels) EXPECT_EQ(channel.size(), samples);
    // Peaks are in ascending order, so the last is the largest and the next check bounds them all
    // from above.
    EXPECT_TRUE(std::is_sorted(trace.peaks.begin(), trace.peaks.end()));
    EXPECT_LT(static_cast<std::size_t>(trace.peaks.back()), samples);
    for (int q : trace.quality) {
      EXPECT_GE(q, 0);
      EXPECT_LE(q, 99);
    }
    EXPECT_EQ(trace.has_quality, c.has_quality);
    // A real read with qualities is mostly good: most calls at Phred 20 or better.
    const auto good = std::count_if(trace.quality.begin(), trace.quality.end(), [](int q) { return q >= 20; });
    // For 1165 calls the bound is 582, so at least 583 must reach Phred 20. Without quality values
    // no call may reach it.
    if (c.has_quality) EXPECT_GT(good, static_cast<long>(c.calls / 2));
    else EXPECT_EQ(good, 0);
  }
}

TEST(SequenceFile, ScfTraceReadsLikeTheAbiItCameFrom) {
  TempDir dir;
  // io_lib takes the file name as a non-const char pointer, hence the mutable strings and data().
  std::string abi = trace_path("3730.ab1").string();
  Read* read = read_reading(abi.data(), TT_ANY);
  ASSERT_NE(read, nullptr);
  std::string scf = (dir.path() / "converted.scf").string();
  const int written = write_reading(scf.data(), read, TT_SCF);
  // Freed before the write result is asserted, because a failing ASSERT returns from the test at
  // once and would leak the read.
  read_deallocate(read);
  ASSERT_EQ(written, 0);
  const SequenceRecord from_abi = tavrel::aligner::read_sequence_file(abi);
  const SequenceRecord from_scf = tavrel::aligner::read_sequence_file(scf);
  EXPECT_EQ(from_scf.name, "converted.scf");
  EXPECT_EQ(from_scf.bases, from_abi.bases);
  ASSERT_TRUE(from_scf.trace);
  EXPECT_EQ(from_scf.trace->peaks, from_abi.trace->peaks);
  EXPECT_EQ(from_scf.trace->quality, from_abi.trace->quality);
  EXPECT_EQ(from_scf.trace->channels[2].size(), from_abi.trace->channels[2].size());
}

TEST(SequenceFile, FastaFileIsNamedByItsHeader) {
  TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read below.
  std::ofstream(dir.path() / "plain.txt") << "acgtnacgt\n";
  std::ofstream(dir.path() / "read.fa") << ">my read\nACGT\n";
  EXPECT_EQ(tavrel::aligner::read_sequence_file(dir.path() / "plain.txt").name, "plain.txt");
  const SequenceRecord fasta = tavrel::aligner::read_sequence_file(dir.path() / "read.fa");
  EXPECT_EQ(fasta.name, "my read");
  EXPECT_EQ(fasta.bases, "ACGT");
  EXPECT_TRUE(fasta.trace_path.empty());
}

TEST(SequenceFile, UnreadableAndUnknownFilesAreRefusedWithTheirName) {
  TempDir dir;
  std::ofstream(dir.path() / "empty.fa");
  // The explicit length of 11 keeps the three trailing zero bytes; built from the literal alone,
  // the string would stop at the first of them.
  std::ofstream(dir.path() / "binary.bin", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0", 11);
  std::ofstream(dir.path() / "fake.ab1") << "ACGT but not a trace";
  std::ofstream(dir.path() / "short.scf", std::ios::binary) << ".scf";
  fs::create_directory(dir.path() / "folder.fa");
  // missing.fa is deliberately never created, and folder.fa is a directory with a sequence file's
  // extension.
  for (const char* name : {"missing.fa", "empty.fa", "binary.bin", "fake.ab1", "short.scf", "folder.fa"}) {
    const fs::path path = dir.path() / name;
    // Caught by hand instead of with EXPECT_THROW because the message must contain the full path.
    // An exception of another type escapes and fails the test.
    try {
      tavrel::aligner::read_sequence_file(path);
      ADD_FAILURE() << name << " was accepted";
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    }
  }
}

TEST(SequenceFile, ReverseComplementTurnsTheTraceAround) {
  const SequenceRecord forward = tavrel::aligner::read_sequence_file(trace_path("310.ab1"));
  const SequenceRecord reverse = tavrel::aligner::reverse_complement_record(forward);
  const auto& f = *forward.trace;
  const auto& r = *reverse.trace;
  const std::size_t samples = f.channels[0].size();
  const std::size_t calls = forward.bases.size();
  // The A channel of the other strand is the T channel read backwards, and so on.
  for (int c = 0; c < 4; ++c) {
    // Channels are in the order A, C, G, T, so 3 - c is the complement: 0 pairs with 3 and 1 with
    // 2.
    EXPECT_EQ(r.channels[c].front(), f.channels[3 - c].back());
    EXPECT_EQ(r.channels[c][10], f.channels[3 - c][samples - 11]);
  }
  // A peak at p moves to samples - 1 - p, so with 100 samples 90 becomes 9. The last peak becomes
  // the first, which keeps the list ascending.
  EXPECT_EQ(r.peaks.front(), static_cast<int>(samples) - 1 - f.peaks.back());
  EXPECT_EQ(r.quality.front(), f.quality.back());
  EXPECT_TRUE(std::is_sorted(r.peaks.begin(), r.peaks.end()));
  // Each call still sits on its own peak: the called base's channel is high there.
  const auto channel_of = [](char base) { return std::string("ACGT").find(base); };
  // Checks every 97th call, nine of the 868. Calls other than A, C, G or T have no channel of
  // their own and are skipped.
  for (std::size_t i = 0; i < calls; i += 97) {
    const std::size_t c = channel_of(reverse.bases[i]);
    if (c == std::string::npos) continue;
    // Call i of the reverse is call calls - 1 - i of the forward read, so both sides must give the
    // same sample height.
    EXPECT_EQ(r.channels[c][r.peaks[i]], f.channels[3 - c][f.peaks[calls - 1 - i]]);
  }
  // Turning the record around twice must restore it exactly; an off-by-one in the mirrored
  // positions would show here or in the checks above.
  const SequenceRecord back = tavrel::aligner::reverse_complement_record(reverse);
  EXPECT_EQ(back.bases, forward.bases);
  EXPECT_EQ(back.trace->channels, f.channels);
  EXPECT_EQ(back.trace->peaks, f.peaks);
}

}  // namespace
