/*
 * Checks codon translation, complementing of ambiguity codes and translation of whole sequences on
 * both strands. Most expectations are built here by a slower, more direct route: standard_code
 * lists the concrete codons, bases_of expands an ambiguity code, and loops combine the two. The
 * last test compares translate_reverse_strand with reverse_complement_codes followed by translate,
 * so it relies on those two being right.
 */
#include "core/translation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace tavrel::core {
namespace {

// NCBI translation table 1, written out codon by codon.
std::map<std::string, char> standard_code() {
  std::istringstream listing(
      "TTT:F TTC:F TTA:L TTG:L TCT:S TCC:S TCA:S TCG:S TAT:Y TAC:Y TAA:* TAG:* TGT:C TGC:C TGA:* TGG:W "
      "CTT:L CTC:L CTA:L CTG:L CCT:P CCC:P CCA:P CCG:P CAT:H CAC:H CAA:Q CAG:Q CGT:R CGC:R CGA:R CGG:R "
      "ATT:I ATC:I ATA:I ATG:M ACT:T ACC:T ACA:T ACG:T AAT:N AAC:N AAA:K AAG:K AGT:S AGC:S AGA:R AGG:R "
      "GTT:V GTC:V GTA:V GTG:V GCT:A GCC:A GCA:A GCG:A GAT:D GAC:D GAA:E GAG:E GGT:G GGC:G GGA:G GGG:G");
  std::map<std::string, char> code;
  // An entry such as ATG:M holds the codon in characters 0 to 2, a colon at 3 and the amino acid
  // at 4.
  for (std::string entry; listing >> entry;) code[entry.substr(0, 3)] = entry[4];
  return code;
}

// What an IUPAC code stands for.
std::string bases_of(char code) {
  // The bases of each code are in alphabetical order, because the complement test compares them
  // with a sorted string.
  static const std::map<char, std::string> kCodes = {
      {'A', "A"},   {'C', "C"},   {'G', "G"},   {'T', "T"},   {'R', "AG"},  {'Y', "CT"},  {'S', "CG"},  {'W', "AT"},
      {'K', "GT"},  {'M', "AC"},  {'B', "CGT"}, {'D', "AGT"}, {'H', "ACT"}, {'V', "ACG"}, {'N', "ACGT"}};
  // Throws for a letter outside the table, so callers pass upper-case codes and no U.
  return kCodes.at(code);
}

TEST(TranslateCodon, FollowsTheStandardCode) {
  const auto code = standard_code();
  // Four bases in three places make 64 codons; a codon listed twice would take one map entry and
  // leave the count short.
  ASSERT_EQ(code.size(), 64u);
  for (const auto& [codon, amino] : code) {
    EXPECT_EQ(translate_codon(codon[0], codon[1], codon[2]), amino) << codon;
    std::string rna = codon;
    // T becomes u and the other letters turn lower case, so ATG is tried as aug.
    for (char& c : rna) c = c == 'T' ? 'u' : static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(translate_codon(rna[0], rna[1], rna[2]), amino) << rna;  // lower case and U read the same
  }
}

// Every codon of ambiguity codes against expanding it into its concrete codons.
TEST(TranslateCodon, AmbiguousCodonsTakeTheSharedAminoAcidElseX) {
  const auto code = standard_code();
  const std::string codes = "ACGTRYSWKMBDHVN";
  for (char a : codes) {
    for (char b : codes) {
      for (char c : codes) {
        std::string shared;
        for (char x : bases_of(a))
          for (char y : bases_of(b))
            for (char z : bases_of(c)) {
              const char amino = code.at(std::string{x, y, z});
              if (shared.find(amino) == std::string::npos) shared += amino;
            }
        EXPECT_EQ(translate_codon(a, b, c), shared.size() == 1 ? shared[0] : 'X') << a << b << c;
      }
    }
  }
  EXPECT_EQ(translate_codon('G', 'C', 'N'), 'A');
  EXPECT_EQ(translate_codon('T', 'A', 'R'), '*');
  EXPECT_EQ(translate_codon('N', 'N', 'N'), 'X');
  EXPECT_EQ(translate_codon('A', '-', 'G'), 'X');  // not a nucleotide code at all
}

// Each code's complement stands for exactly the complements of its bases.
TEST(ReverseComplementCodes, ComplementsEveryCodeAndReverses) {
  const std::map<char, char> base_complement = {{'A', 'T'}, {'C', 'G'}, {'G', 'C'}, {'T', 'A'}};
  for (const char code : std::string_view("ACGTRYSWKMBDHVN")) {
    const std::string complement = reverse_complement_codes(std::string(1, code));
    ASSERT_EQ(complement.size(), 1u);
    std::string expected;
    // R stands for A and G, whose complements T and C sort to CT, the bases of Y.
    for (const char base : bases_of(code)) expected += base_complement.at(base);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bases_of(complement[0]), expected) << code;
  }
  EXPECT_EQ(reverse_complement_codes("AACRG-x"), "x-CYGTT");  // other characters stay as they are
}

TEST(Translate, WholeCodonsOnlyWithStopsOrUpToTheFirstStop) {
  struct Case {
    std::string_view sequence;
    std::string_view all;
    std::string_view to_stop;
  };
  // ATGTAAGGGTGAC splits into ATG, TAA, GGG and TGA with a C left over, giving M*G*; reading up to
  // the first stop gives M, without the stop itself.
  for (const Case& c : std::vector<Case>{{"", "", ""},
                                         {"AT", "", ""},
                                         {"ATGAA", "M", "M"},
                                         {"ATGTAAGGGTGAC", "M*G*", "M"},
                                         {"TAGATG", "*M", ""},
                                         {"ATGTARGCN", "M*A", "M"}}) {
    EXPECT_EQ(translate(c.sequence), c.all) << c.sequence;
    EXPECT_EQ(translate_to_stop(c.sequence), c.to_stop) << c.sequence;
  }
}

// The reverse strand read straight from the forward one, against writing it
// out first: ambiguity codes, lower case, U and other characters, every offset.
TEST(Translate, ReverseStrandEqualsTranslatingTheWrittenReverseStrand) {
  // The fixed seed repeats the same random numbers in each run.
  std::mt19937 rng(31);
  const std::string_view letters = "ACGTRYSWKMBDHVNacgtuU-x*";
  for (int round = 0; round < 300; ++round) {
    std::string forward(std::uniform_int_distribution<std::size_t>(0, 40)(rng), 'A');
    // Even rounds draw from the first four letters, plain A, C, G and T; odd rounds draw from the
    // whole list.
    for (char& c : forward) c = letters[rng() % (round % 2 ? letters.size() : 4)];
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const std::string reverse = reverse_complement_codes(forward);
      // The offset counts from the start of the reverse strand, which is the end of the forward
      // one. An offset at or past the length must give nothing, and substr would throw for one
      // past it.
      const std::string expected = offset < reverse.size() ? translate(std::string_view(reverse).substr(offset)) : "";
      ASSERT_EQ(translate_reverse_strand(forward, offset), expected) << forward << " " << offset;
    }
  }
}

}  // namespace
}  // namespace tavrel::core
