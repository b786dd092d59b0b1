#pragma once
// The sequence cleaning rules written letter by letter, as they are described:
// the single-pass cleaning is tested and benchmarked against these.
#include <string>
#include <string_view>

#include "core/nucleotides.hpp"
#include "core/text.hpp"

namespace tavrel::core::reference {

template <typename Keep>
std::string upper_and_keep(std::string_view text, Keep&& keep) {
  const std::string upper = to_upper_unicode(text);
  std::string out;
  for (char raw : upper) {
    const char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 'a' + 'A') : raw;
    keep(out, c);
  }
  return out;
}

// Upper-cased, U replaced by T, everything but A, C, G, T dropped.
inline std::string acgt_normalise(std::string_view text) {
  return upper_and_keep(text, [](std::string& out, char c) {
    if (c == 'A' || c == 'C' || c == 'G' || c == 'T') out.push_back(c);
    if (c == 'U') out.push_back('T');
  });
}

// Upper-cased, everything outside the sixteen letters ACGTURYKMSWBVDHN dropped.
inline std::string iupac_clean(std::string_view text) {
  return upper_and_keep(text, [](std::string& out, char c) {
    if (c == 'U' || iupac_mask(c) != 0) out.push_back(c);
  });
}

// IUPAC-cleaned, then every U replaced by T.
inline std::string clean_for_translation(std::string_view text) {
  std::string cleaned = iupac_clean(text);
  for (char& c : cleaned) {
    if (c == 'U') c = 'T';
  }
  return cleaned;
}

}  // namespace tavrel::core::reference
