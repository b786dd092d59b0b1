#pragma once
// Starting the sequence aligner: the temporary sequence file, the command line,
// the detached child process and the timed removal of the file. No HTTP here.
#include <chrono>
#include <filesystem>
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

// Starts `program` with `arguments` (argument 0 included) in `working_directory`,
// without a shell and without waiting. The child gets the caller's standard
// streams and environment but none of its other descriptors, and default signal
// handling. A thread of its own reaps it when it ends, so no zombie is left.
// Throws std::system_error when the process cannot be started.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_directory);

// Arms a one-shot timer on a thread of its own that removes `file` after
// `delay`; a failure to remove it is ignored.
void remove_after(std::filesystem::path file, std::chrono::milliseconds delay);

}  // namespace tavrel::aligner
