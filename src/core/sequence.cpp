#include "core/sequence.hpp"

#include <algorithm>
#include <array>

namespace tavrel::core {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::array<bool, 256> make_iupac_table() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("ACGTURYKMSWBVDHN")) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr auto kIupacLetters = make_iupac_table();

}  // namespace

std::string acgt_normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char raw : text) {
    const char c = upper(raw);
    if (c == 'A' || c == 'C' || c == 'G' || c == 'T') {
      out.push_back(c);
    } else if (c == 'U') {
      out.push_back('T');
    }
  }
  return out;
}

std::string iupac_clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char raw : text) {
    const char c = upper(raw);
    if (kIupacLetters[static_cast<unsigned char>(c)]) out.push_back(c);
  }
  return out;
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
