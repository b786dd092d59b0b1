// The aligner's command line.
#include <gtest/gtest.h>

#include "aligner/core/hand_back.hpp"
#include "aligner/core/options.hpp"

namespace {
using tavrel::aligner::AlignerOptions;
using tavrel::aligner::OptionsError;

// parse_options returns a variant of options or an error. Each block asserts the held alternative
// before std::get, because std::get on the wrong one throws std::bad_variant_access and would hide
// which check failed.
TEST(AlignerOptions, ReadsTheServiceCommandLineAndTheConsoleMode) {
  const auto launched = tavrel::aligner::parse_options(
      {"--seq1-file", "/tmp/tavrel-seq1-a.fa", "--window-x", "100", "--window-y", "-20"});
  ASSERT_TRUE(std::holds_alternative<AlignerOptions>(launched));
  const auto& options = std::get<AlignerOptions>(launched);
  EXPECT_EQ(options.seq1_file, "/tmp/tavrel-seq1-a.fa");
  EXPECT_EQ(options.window_x, 100);
  EXPECT_EQ(options.window_y, -20);
  // Neither option was passed, so these two lines pin the defaults: console output off and the
  // built-in save URL.
  EXPECT_FALSE(options.print_json);
  EXPECT_EQ(options.save_url, tavrel::aligner::kDefaultSaveUrl);

  const auto console = tavrel::aligner::parse_options({"--print-json", "--seq2-file", "b.ab1", "--seq1-file", "a.fa"});
  ASSERT_TRUE(std::holds_alternative<AlignerOptions>(console));
  EXPECT_TRUE(std::get<AlignerOptions>(console).print_json);
  EXPECT_EQ(std::get<AlignerOptions>(console).seq2_files, std::vector<std::filesystem::path>{"b.ab1"});

  // Records count from 1 on the command line but are stored from 0, so "2" must arrive as 1. A
  // repeated --seq2-file adds to the list instead of replacing the earlier path.
  const auto reads = tavrel::aligner::parse_options({"--print-json", "--seq1-file", "a.gb", "--seq1-record", "2",
                                                      "--seq2-file", "r1.ab1", "--seq2-file", "r2.scf", "--trim-limit", "0.01"});
  ASSERT_TRUE(std::holds_alternative<AlignerOptions>(reads));
  EXPECT_EQ(std::get<AlignerOptions>(reads).seq2_files.size(), 2u);
  EXPECT_EQ(std::get<AlignerOptions>(reads).seq1_record, 1u);
  EXPECT_FALSE(std::get<AlignerOptions>(console).seq1_record);
  EXPECT_DOUBLE_EQ(std::get<AlignerOptions>(reads).trim_limit, 0.01);
}

TEST(AlignerOptions, RefusesWhatItCannotRead) {
  // In order: an unknown option, a missing value, a fraction, a word, console mode without a
  // sequence 2, a trim limit at 0 and one above 1, and record 0, which is below the first record.
  const std::vector<std::vector<std::string>> cases = {
      {"--colour", "red"},
      {"--seq1-file"},
      {"--window-x", "100.5"},
      {"--window-y", "ten"},
      {"--print-json", "--seq1-file", "a.fa"},
      {"--trim-limit", "0"},
      {"--trim-limit", "1.5"},
      {"--seq1-record", "0"},
  };
  for (const auto& arguments : cases) {
    EXPECT_TRUE(std::holds_alternative<OptionsError>(tavrel::aligner::parse_options(arguments))) << arguments[0];
  }
}

}  // namespace
