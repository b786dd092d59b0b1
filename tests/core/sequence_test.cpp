#include "core/sequence.hpp"

#include <gtest/gtest.h>

namespace tavrel::core {
namespace {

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

}  // namespace
}  // namespace tavrel::core
