#include "core/translation.hpp"

#include <array>
#include <cstdint>

#include "core/nucleotides.hpp"

namespace tavrel::core {
namespace {

// Bases as bits (A 1, C 2, G 4, T 8), in either case; U reads as T.
constexpr std::uint8_t base_mask(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return iupac_mask(upper == 'U' ? 'T' : upper);  // 0, no base: the codon is X
}

// NCBI table 1 with the bases of each codon position in the order T, C, A, G.
constexpr std::string_view kStandardCode = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";

constexpr int tcag_index(int base_bit) {
  switch (base_bit) {
    case 8: return 0;  // T
    case 2: return 1;  // C
    case 1: return 2;  // A
    default: return 3; // G
  }
}

// The amino acid shared by every concrete codon of three base masks, or X.
constexpr char translate_masks(int first, int second, int third) {
  if (first == 0 || second == 0 || third == 0) return 'X';
  char shared = 0;
  for (int a = 1; a <= 8; a <<= 1) {
    if (!(first & a)) continue;
    for (int b = 1; b <= 8; b <<= 1) {
      if (!(second & b)) continue;
      for (int c = 1; c <= 8; c <<= 1) {
        if (!(third & c)) continue;
        const char amino = kStandardCode[16 * tcag_index(a) + 4 * tcag_index(b) + tcag_index(c)];
        if (shared == 0) {
          shared = amino;
        } else if (shared != amino) {
          return 'X';
        }
      }
    }
  }
  return shared;
}

constexpr std::array<char, 16 * 16 * 16> make_codon_table() {
  std::array<char, 16 * 16 * 16> table{};
  for (int first = 0; first < 16; ++first)
    for (int second = 0; second < 16; ++second)
      for (int third = 0; third < 16; ++third)
        table[256 * first + 16 * second + third] = translate_masks(first, second, third);
  return table;
}
constexpr auto kCodonTable = make_codon_table();

std::string translate_codons(std::string_view sequence, bool stop_at_stop) {
  std::string protein;
  protein.reserve(sequence.size() / 3);
  for (std::size_t i = 0; i + 3 <= sequence.size(); i += 3) {
    const char amino = translate_codon(sequence[i], sequence[i + 1], sequence[i + 2]);
    if (stop_at_stop && amino == '*') break;
    protein.push_back(amino);
  }
  return protein;
}


}  // namespace

std::string reverse_complement_codes(std::string_view sequence) {
  std::string out(sequence.rbegin(), sequence.rend());
  for (char& c : out) c = kComplementCodes[static_cast<unsigned char>(c)];
  return out;
}

char translate_codon(char first, char second, char third) {
  return kCodonTable[256 * base_mask(first) + 16 * base_mask(second) + base_mask(third)];
}

std::string translate(std::string_view sequence) { return translate_codons(sequence, false); }

std::string translate_to_stop(std::string_view sequence) { return translate_codons(sequence, true); }

}  // namespace tavrel::core
