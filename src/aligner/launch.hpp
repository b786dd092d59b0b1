#pragma once
// Starting the sequence aligner: the temporary sequence file, the command line,
// the child processes with their limit, and the timed removal of the file. No HTTP here.
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::aligner {

inline constexpr const char* kAlignerProgramName = "sequence_aligner";
inline constexpr std::chrono::milliseconds kTemporaryFileLifetime{2000};

// The file content for a trimmed seq1: the text itself when it already begins
// with a FASTA header, otherwise a ">from Tavrel" header line before it.
std::string temporary_file_content(std::string_view trimmed_seq1);

// Creates a new file with a unique name ending in ".fa" in the system's
// temporary directory (mode 0600, never an existing file), writes `content`
// and closes it. Throws std::system_error when any step fails; a file that was
// created is removed again in that case.
std::filesystem::path write_temporary_sequence_file(std::string_view content);

// A window coordinate sent by the editor: a number loses its fraction
// (truncation toward zero), a text must be a decimal whole number. Throws
// std::invalid_argument for anything else, or a value beyond 64 bits.
long long window_coordinate(const nlohmann::ordered_json& value);

struct WindowPosition {
  long long x = 0;
  long long y = 0;
};

// The argument vector: the bare program name, --seq1-file and, when a position
// is given, --window-x and --window-y.
std::vector<std::string> aligner_arguments(const std::filesystem::path& seq1_file,
                                           const std::optional<WindowPosition>& window);


inline constexpr std::size_t kMaxLiveAligners = 8;

// The aligner processes of one service and the temporary sequence files whose
// timers have not fired yet. Shared with the threads that reap the processes
// and remove the files, so it lives as long as the last of them.
class AlignerProcesses {
 public:
  AlignerProcesses();
  // Removes every temporary file not yet removed; run just before the service ends.
  void remove_temporary_files();
  std::size_t live_count() const;

  struct State;  // defined by the launch; outlives this object in its threads

 private:
  friend struct LaunchAccess;
  std::shared_ptr<State> state_;
};

struct LaunchRequest {
  std::filesystem::path program;            // the aligner, by its full path
  std::filesystem::path working_directory;  // the resource directory
  std::string trimmed_seq1;
  nlohmann::ordered_json window_x;  // null when not sent
  nlohmann::ordered_json window_y;
};

enum class LaunchStatus { started, too_many_aligners };

// Writes the temporary sequence file, starts the aligner on it without
// waiting, and arms the file's removal after kTemporaryFileLifetime. With
// kMaxLiveAligners aligners still running, nothing is written or started.
// Throws (std::system_error, std::invalid_argument for a window value that is
// no whole number) when a step fails; the file is removed again then.
LaunchStatus launch(AlignerProcesses& processes, const LaunchRequest& request);

}  // namespace tavrel::aligner
