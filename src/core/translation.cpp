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

using MaskTable = std::array<std::uint8_t, 256>;

// The base bits of every byte, and of its complement on the other strand (as
// reverse_complement_codes writes it), looked up rather than worked out per letter.
constexpr MaskTable make_mask_table(bool complemented) {
  MaskTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char letter = static_cast<char>(byte);
    table[static_cast<std::size_t>(byte)] =
        base_mask(complemented ? kComplementCodes[static_cast<std::size_t>(byte)] : letter);
  }
  return table;
}
constexpr MaskTable kForwardMasks = make_mask_table(false);
constexpr MaskTable kComplementMasks = make_mask_table(true);

std::uint8_t mask_of(const MaskTable& table, char letter) { return table[static_cast<unsigned char>(letter)]; }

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

char codon_of(const MaskTable& table, char first, char second, char third) {
  return kCodonTable[256 * mask_of(table, first) + 16 * mask_of(table, second) + mask_of(table, third)];
}



}  // namespace

std::string reverse_complement_codes(std::string_view sequence) {
  std::string out(sequence.rbegin(), sequence.rend());
  for (char& c : out) c = kComplementCodes[static_cast<unsigned char>(c)];
  return out;
}

char translate_codon(char first, char second, char third) {
  return codon_of(kForwardMasks, first, second, third);
}

std::string translate(std::string_view sequence) {
  std::string protein(sequence.size() / 3, '\0');
  for (std::size_t k = 0, i = 0; k < protein.size(); ++k, i += 3) {
    protein[k] = codon_of(kForwardMasks, sequence[i], sequence[i + 1], sequence[i + 2]);
  }
  return protein;
}

std::string translate_to_stop(std::string_view sequence) {
  std::string protein;
  protein.reserve(sequence.size() / 3);
  for (std::size_t i = 0; i + 3 <= sequence.size(); i += 3) {
    const char amino = translate_codon(sequence[i], sequence[i + 1], sequence[i + 2]);
    if (amino == '*') break;
    protein.push_back(amino);
  }
  return protein;
}

std::string translate_reverse_strand(std::string_view forward, std::size_t offset) {
  const std::size_t n = forward.size();
  if (offset >= n) return "";
  std::string protein((n - offset) / 3, '\0');
  // Reverse-strand letter p is the complement of forward letter n - 1 - p.
  for (std::size_t k = 0, last = n - 1 - offset; k < protein.size(); ++k, last -= 3) {
    protein[k] = codon_of(kComplementMasks, forward[last], forward[last - 1], forward[last - 2]);
  }
  return protein;
}

}  // namespace tavrel::core
