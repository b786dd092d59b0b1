#pragma once
// The aligner's command line.
#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrel::aligner {

struct AlignerOptions {
  std::optional<std::filesystem::path> seq1_file;  // the stretch (the service's temporary FASTA file)
  std::vector<std::filesystem::path> seq2_files;   // reads: traces, FASTA or plain-text files (repeatable)
  std::optional<std::size_t> seq1_record;          // which record of a multi-record sequence 1 (0-based)
  double trim_limit = 0.05;                        // error probability limit of the quality trimming
  std::optional<int> window_x;
  std::optional<int> window_y;
  bool print_json = false;                         // align, print the payload, exit; no window
  std::optional<std::filesystem::path> screenshot; // render the window into this PNG and exit
  std::string save_url;                            // where "Save to plasmid" posts
  bool help = false;
};

struct OptionsError {
  std::string message;
};

// Reads the arguments after the program name. Unknown options, missing
// values, unreadable numbers, a trim limit outside (0, 1) and --print-json
// without both files are errors.
std::variant<AlignerOptions, OptionsError> parse_options(const std::vector<std::string>& arguments);

// The usage text printed for --help and after an option error.
std::string usage_text();

}  // namespace tavrel::aligner
