#include "core/sequence.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/reference_cleaning.hpp"

namespace tavrel::core {
namespace {

// Mostly A, C, G, T in either case, so that whole blocks of kept letters occur.
char block_letter(std::mt19937& rng) { return "ACGTacgt"[rng() % 8]; }

TEST(SequenceCleaning, UpperCasesByUnicodeRulesBeforeFiltering) {
  struct Case {
    std::string text;
    std::string acgt;
    std::string iupac;
  };
  const std::vector<Case> cases = {
      {"acgu NRY\n12>x", "ACGT", "ACGUNRY"},
      {"a\xE1\xBA\x97" "c", "ATC", "ATC"},         // ẗ upper-cases to T and a combining diaeresis
      {"\xEF\xAC\x86" "g", "TG", "STG"},           // the ligature ﬆ upper-cases to ST
      {"\xC3\x9F" "a", "A", "SSA"},                // ß upper-cases to SS
      {"\xC5\xBF" "\xC3\xA9" "t", "T", "ST"},      // ſ upper-cases to S; É is no sequence letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acgt_normalise(c.text), c.acgt) << c.text;
    EXPECT_EQ(iupac_clean(c.text), c.iupac) << c.text;
  }
}

// The one-pass cleaning against the letter-by-letter rules: blocks of sixteen
// bytes that keep everything, blocks that drop some, and text past ASCII
// (upper-cased by Unicode's rules first) before, inside and after whole blocks.
TEST(SequenceCleaning, OnePassEqualsTheLetterByLetterRules) {
  const std::string block = "ACGTURYKMSWBVDHN";  // every letter kept by the IUPAC rule
  const std::vector<std::string> cases = {
      "",
      block,
      block + block + "acgturykmswbvdhn",
      std::string(15, 'a'),
      std::string(17, 'u'),
      "@[`{EFIJLOPQXZefijlopqxz0123456789 \t\n\r-*.",  // just outside every run of kept letters
      block.substr(0, 15) + "E" + block,                   // one dropped letter at a block's end
      "E" + block + block.substr(1),                       // and at a block's start
      std::string("ACGT\0ACGT", 9) + block,              // a NUL byte is no letter
      std::string(40, 'A') + "\xC3\x9F" + std::string(40, 'c'),  // ß (SS) after two whole blocks
      block + "\xC5\xBF",                                 // ſ (S) right after a block
      "\xE1\xBA\x97" + block,                             // ẗ (T and a mark) first
      std::string(33, 'g') + "\xEF\xAC\x86",                // ﬆ (ST) last
      block + "\xFF\xFE" + block,                          // bytes that are no UTF-8
      std::string(64, 'N') + "\xC3\xA9",                   // é: no sequence letter
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(acgt_normalise(text), reference::acgt_normalise(text)) << text;
    EXPECT_EQ(iupac_clean(text), reference::iupac_clean(text)) << text;
    EXPECT_EQ(iupac_clean_u_as_t(text), reference::clean_for_translation(text)) << text;
  }
}

TEST(SequenceCleaning, OnePassEqualsTheRulesOnRandomText) {
  std::mt19937 rng(2207);
  const std::string letters = "ACGTURYKMSWBVDHNacgturykmswbvdhnEeXxZz @[`{\n\t0>";
  for (int round = 0; round < 400; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 200)(rng), ' ');
    const bool any_byte = round % 4 == 0;  // some rounds with bytes past ASCII
    for (char& c : text) {
      c = any_byte && rng() % 8 == 0 ? static_cast<char>(rng() % 256)
                                     : (rng() % 3 ? block_letter(rng) : letters[rng() % letters.size()]);
    }
    ASSERT_EQ(acgt_normalise(text), reference::acgt_normalise(text)) << round;
    ASSERT_EQ(iupac_clean(text), reference::iupac_clean(text)) << round;
    ASSERT_EQ(iupac_clean_u_as_t(text), reference::clean_for_translation(text)) << round;
  }
}

}  // namespace
}  // namespace tavrel::core
