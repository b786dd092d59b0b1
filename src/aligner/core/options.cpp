#include "aligner/core/options.hpp"

#include <charconv>

#include "aligner/core/hand_back.hpp"

namespace tavrel::aligner {
namespace {

std::optional<int> whole_number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string usage_text() {
  return "usage: sequence_aligner [--seq1-file FILE] [--seq2-file FILE] [--window-x N --window-y N]\n"
         "                        [--print-json] [--screenshot PNG] [--save-url URL]\n"
         "  --seq1-file FILE   sequence 1 (FASTA or plain text), the selected stretch\n"
         "  --seq2-file FILE   sequence 2: a trace (.ab1, .abi, .scf), FASTA or plain text\n"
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
      options.help = true;
      continue;
    }
    const bool takes_value = option == "--seq1-file" || option == "--seq2-file" || option == "--window-x" ||
                             option == "--window-y" || option == "--screenshot" || option == "--save-url";
    if (!takes_value) return OptionsError{"unknown option: " + option};
    if (i + 1 >= arguments.size()) return OptionsError{"missing value for " + option};
    const std::string& value = arguments[++i];
    if (option == "--seq1-file") options.seq1_file = value;
    else if (option == "--seq2-file") options.seq2_file = value;
    else if (option == "--screenshot") options.screenshot = value;
    else if (option == "--save-url") options.save_url = value;
    else {
      const std::optional<int> number = whole_number(value);
      if (!number) return OptionsError{"not a whole number for " + option + ": " + value};
      (option == "--window-x" ? options.window_x : options.window_y) = number;
    }
  }
  if (options.print_json && (!options.seq1_file || !options.seq2_file)) {
    return OptionsError{"--print-json needs --seq1-file and --seq2-file"};
  }
  return options;
}

}  // namespace tavrel::aligner
