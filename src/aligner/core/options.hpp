#pragma once
// The aligner's command line.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrel::aligner {

struct AlignerOptions {
  std::optional<std::filesystem::path> seq1_file;  // the stretch (the service's temporary FASTA file)
  std::optional<std::filesystem::path> seq2_file;  // a trace, FASTA or plain-text file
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
// values, unreadable numbers and --print-json without both files are errors.
std::variant<AlignerOptions, OptionsError> parse_options(const std::vector<std::string>& arguments);

// The usage text printed for --help and after an option error.
std::string usage_text();

}  // namespace tavrel::aligner
