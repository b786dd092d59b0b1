/*
 * Runs small system programs through run_program and checks what comes back. A child that ends, by
 * itself or by a signal, is described in a ProgramRun; a program that cannot start, overruns its
 * time or writes too much raises ProgramFailure.
 */
#include "core/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tavrel::core {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, InputGoesInAndBothStreamsComeBack) {
  // Arguments are passed as they are: no shell reads the "$HOME" or the ";".
  const ProgramRun run = run_program("/bin/sh", {"-c", "cat; echo \"$0\" >&2; exit 3", "$HOME; rm"}, "in\n");
  EXPECT_EQ(run.output, "in\n");
  EXPECT_EQ(run.error_output, "$HOME; rm\n");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.signal, 0);
}

// Four MiB is more than a pipe holds by default, so input must be written while output is read;
// otherwise cat and its parent would wait for each other.
TEST(ChildProcess, LargeInputAndOutputDoNotBlock) {
  const std::string input(4 * 1024 * 1024, 'A');
  const ProgramRun run = run_program("/bin/cat", {}, input);
  EXPECT_EQ(run.output.size(), input.size());
  EXPECT_EQ(run.exit_code, 0);
}

// The child exits without reading, so writing to its closed pipe must not raise a fatal SIGPIPE
// here.
TEST(ChildProcess, AChildThatStopsReadingDoesNotEndUs) {
  const ProgramRun run = run_program("/bin/true", {}, std::string(4 * 1024 * 1024, 'A'));
  EXPECT_EQ(run.exit_code, 0);
}

TEST(ChildProcess, TimeLimitKillsTheChild) {
  const auto started = std::chrono::steady_clock::now();
  try {
    run_program("/bin/sleep", {"10"}, {}, {.time_limit = 200ms});
    FAIL() << "no failure";
  } catch (const ProgramFailure& failure) {
    EXPECT_STREQ(failure.what(), "sleep did not finish within 200 ms");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ChildProcess, SignalsAndMissingProgramsAreReported) {
  // The shell sends signal 9 to itself, since $$ is its own process id.
  const ProgramRun killed = run_program("/bin/sh", {"-c", "kill -9 $$"}, {});
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.signal, 9);
  EXPECT_THROW(run_program("/nonexistent/program", {}, {}), ProgramFailure);
  EXPECT_THROW(run_program("/bin/yes", {}, {}, {.max_output_bytes = 1024}), ProgramFailure);
}

}  // namespace
}  // namespace tavrel::core
