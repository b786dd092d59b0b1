#include "core/sequence.hpp"

#include <algorithm>
#include <array>

#include "core/nucleotides.hpp"
#include "core/text.hpp"

namespace tavrel::core {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The sixteen IUPAC nucleotide letters: the codes, and U.
constexpr bool is_iupac_letter(char c) { return c == 'U' || iupac_mask(c) != 0; }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Upper-casing is Unicode's, so a few letters outside ASCII turn into sequence
// letters ("ẗ" is T with a diaeresis, "ﬆ" is ST, "ß" is SS, "ſ" is S); the marks
// left beside them are dropped like any other character. ASCII text, the usual
// case, is upper-cased byte by byte without the Unicode pass.
template <typename Keep>
std::string upper_and_keep(std::string_view text, Keep&& keep) {
  std::string unicode_upper;
  if (!is_ascii(text)) {
    unicode_upper = to_upper_unicode(text);
    text = unicode_upper;
  }
  std::string out;
  out.reserve(text.size());
  for (char raw : text) keep(out, upper(raw));
  return out;
}

}  // namespace

std::string acgt_normalise(std::string_view text) {
  return upper_and_keep(text, [](std::string& out, char c) {
    if (c == 'A' || c == 'C' || c == 'G' || c == 'T') {
      out.push_back(c);
    } else if (c == 'U') {
      out.push_back('T');
    }
  });
}

std::string iupac_clean(std::string_view text) {
  return upper_and_keep(text, [](std::string& out, char c) {
    if (is_iupac_letter(c)) out.push_back(c);
  });
}

std::string reverse_complement(std::string_view sequence) {
  std::string out(sequence.rbegin(), sequence.rend());
  for (char& c : out) {
    switch (c) {
      case 'A': c = 'T'; break;
      case 'T': c = 'A'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      default: break;
    }
  }
  return out;
}

}  // namespace tavrel::core
