/*
 * Turns the argument list into filled options or a message about the first problem met. One pass
 * from left to right sets flags directly and lets every other known option consume the argument
 * after it. A repeated option overwrites its earlier value, except for read files, which
 * accumulate in order. Requirements that span several options are checked after the pass, so the
 * order of arguments doesn't matter to them.
 */
#include "aligner/core/options.hpp"

#include <charconv>

#include "aligner/core/hand_back.hpp"

namespace tavrel::aligner {
namespace {

// Accepts the text only if all of it is a number that fits an int: "-5" passes, while "12x", "+5",
// " 5" and the empty text give nullopt.
std::optional<int> whole_number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A probability strictly between 0 and 1.
std::optional<double> fraction(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range test is negated as a whole so that "nan", which from_chars can parse, is refused
  // too: each comparison with it is false.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value > 0.0 && value < 1.0)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// The save URL comes from the constant the parser uses, but the trim limit's default is typed into
// the text and must be changed together with AlignerOptions.
std::string usage_text() {
  return "usage: sequence_aligner [--seq1-file FILE [--seq1-record N]] [--seq2-file FILE ...]\n"
         "                        [--trim-limit P] [--window-x N --window-y N]\n"
         "                        [--print-json] [--screenshot PNG] [--save-url URL]\n"
         "  --seq1-file FILE   sequence 1 (FASTA, GenBank or plain text), the selected stretch\n"
         "  --seq1-record N    the record of a multi-record FASTA sequence 1 (1 is the first)\n"
         "  --seq2-file FILE   a read: a trace (.ab1, .abi, .scf), FASTA or plain text; repeat for\n"
         "                     several reads (every record of a FASTA file is a read)\n"
         "  --trim-limit P     error probability limit of the quality trimming (default 0.05)\n"
         "  --window-x/-y N    screen position of the window\n"
         "  --print-json       align without a window and print the result that would be saved\n"
         "  --screenshot PNG   open the window off screen, save it as PNG and exit\n"
         "  --save-url URL     where \"Save to plasmid\" posts (default " +
         std::string(kDefaultSaveUrl) + ")\n";
}

std::variant<AlignerOptions, OptionsError> parse_options(const std::vector<std::string>& arguments) {
  AlignerOptions options;
  options.save_url = kDefaultSaveUrl;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--print-json") {
      options.print_json = true;
      continue;
    }
    if (option == "--help" || option == "-h") {
      // Parsing goes on after this, so an error later in the arguments still wins over the help
      // request.
      options.help = true;
      continue;
    }
    const bool takes_value = option == "--seq1-file" || option == "--seq2-file" || option == "--window-x" ||
                             option == "--window-y" || option == "--screenshot" || option == "--save-url" ||
                             option == "--seq1-record" || option == "--trim-limit";
    // Tested before looking for a value, so an unknown option in last place is reported as
    // unknown, not as lacking a value.
    if (!takes_value) return OptionsError{"unknown option: " + option};
    if (i + 1 >= arguments.size()) return OptionsError{"missing value for " + option};
    // Whatever follows is taken as the value, leading dash included, which lets --window-x accept
    // -50. Advancing i keeps the loop from reading it as an option.
    const std::string& value = arguments[++i];
    if (option == "--seq1-file") options.seq1_file = value;
    else if (option == "--seq2-file") options.seq2_files.emplace_back(value);
    else if (option == "--trim-limit") {
      const std::optional<double> limit = fraction(value);
      if (!limit) return OptionsError{"not an error probability between 0 and 1 for --trim-limit: " + value};
      options.trim_limit = *limit;
    } else if (option == "--seq1-record") {
      const std::optional<int> record = whole_number(value);
      if (!record || *record < 1) return OptionsError{"not a record number for --seq1-record: " + value};
      // Record 1 on the command line becomes index 0. Refusing numbers below 1 first keeps the
      // cast from wrapping.
      options.seq1_record = static_cast<std::size_t>(*record - 1);
    }
    else if (option == "--screenshot") options.screenshot = value;
    else if (option == "--save-url") options.save_url = value;
    else {
      // Only the two window options get this far. A new option with a value needs its own branch
      // above, or it would set window_y.
      const std::optional<int> number = whole_number(value);
      if (!number) return OptionsError{"not a whole number for " + option + ": " + value};
      (option == "--window-x" ? options.window_x : options.window_y) = number;
    }
  }
  if (options.print_json && (!options.seq1_file || options.seq2_files.empty())) {
    return OptionsError{"--print-json needs --seq1-file and --seq2-file"};
  }
  return options;
}

}  // namespace tavrel::aligner
