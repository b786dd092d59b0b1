#pragma once
// Runs a program to completion as a child process: arguments as a vector (no
// shell), input through a pipe, output collected, a time limit.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::core {

struct ProgramRun {
  int exit_code = 0;        // the program's exit status; -1 when a signal ended it
  int signal = 0;           // the signal that ended it, 0 when it exited
  std::string output;       // standard output
  std::string error_output; // standard error
};

// The program could not be started, overran its time limit or its output limit.
// The message names the program.
class ProgramFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProgramLimits {
  std::chrono::milliseconds time_limit{20000};
  std::size_t max_output_bytes = 64u * 1024u * 1024u;  // per stream
};

// Starts `program` (an absolute path; PATH is not searched) with `arguments`
// (argv[1] onwards), writes `input` to its standard input and closes it, and
// collects both output streams until it ends. A program still running at the
// time limit is killed and reported as a ProgramFailure, as is one that writes
// more than the output limit. The child inherits no descriptor but the three pipes.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string_view input, const ProgramLimits& limits = {});

}  // namespace tavrel::core
