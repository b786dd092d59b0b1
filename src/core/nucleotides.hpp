#pragma once
// The nucleotide codes in one place: which bases an IUPAC letter stands for,
// the 2-bit code of A, C, G and T, and the complement of each code.
#include <array>
#include <cstdint>
#include <string_view>

namespace tavrel::core {

// The bases an upper-case IUPAC code stands for, as bits: A 1, C 2, G 4, T 8;
// 0 for any other character.
constexpr std::uint8_t iupac_mask(char letter) {
  switch (letter) {
    case 'A': return 1;
    case 'C': return 2;
    case 'G': return 4;
    case 'T': return 8;
    case 'R': return 1 | 4;          // A or G
    case 'Y': return 2 | 8;          // C or T
    case 'S': return 2 | 4;          // C or G
    case 'W': return 1 | 8;          // A or T
    case 'K': return 4 | 8;          // G or T
    case 'M': return 1 | 2;          // A or C
    case 'B': return 2 | 4 | 8;      // not A
    case 'D': return 1 | 4 | 8;      // not C
    case 'H': return 1 | 2 | 8;      // not G
    case 'V': return 1 | 2 | 4;      // not T
    case 'N': return 1 | 2 | 4 | 8;  // any base
    default: return 0;
  }
}

// 0, 1, 2, 3 for an upper-case A, C, G, T; -1 for any other character.
constexpr int base_code(char letter) {
  switch (letter) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return -1;
  }
}

// base_code of every byte, for loops that read one table entry per base.
inline constexpr std::array<std::int8_t, 256> kBaseCodes = [] {
  std::array<std::int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(base_code(static_cast<char>(c)));
  return table;
}();

// The complement of each upper-case IUPAC code; other bytes map to themselves.
constexpr std::array<char, 256> make_complement_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c);
  constexpr std::string_view from = "ACGTRYKMBVDHSWN";
  constexpr std::string_view to = "TGCAYRMKVBHDSWN";
  for (std::size_t k = 0; k < from.size(); ++k) table[static_cast<unsigned char>(from[k])] = to[k];
  return table;
}
inline constexpr std::array<char, 256> kComplementCodes = make_complement_table();

}  // namespace tavrel::core
