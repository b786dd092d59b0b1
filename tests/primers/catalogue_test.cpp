/*
 * Checks how new primer names are suggested, how posted values are cleaned and refused, and how
 * the catalogue lists, searches, adds and deletes primers. The name and cleaning tests call
 * functions that need no store; the rest use a CSV list and a SQLite database. The store loads the
 * list when it is first used, so the tests write the CSV before they call the store. Added primers
 * carry no CSV row and sort after the list, unless they share a listed name.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "primer_fixture.hpp"
#include "primers/catalogue.hpp"

namespace tavrel::testing {
namespace {

using primers::ListedPrimer;

// Twenty nines do not fit in 64 bits, so the sum cannot go through a built-in integer of that
// size. Leading zeros are lost, as in 0099 to 100, and digits of another script come back as
// ASCII.
TEST(PrimerNameSuggestion, IncrementsDecimalNumbersOfAnyLength) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "1"},
      {"0099", "100"},
      {"2224", "2225"},
      {"99999999999999999999", "100000000000000000000"},
      {"\xD9\xA1\xD9\xA2", "13"},  // Arabic-Indic digits one, two
  };
  for (const auto& [digits, expected] : cases) {
    EXPECT_EQ(primers::increment_decimal(core::decode_utf8(digits)), expected) << digits;
  }
}

TEST(PrimerNameSuggestion, WalksBackToTheLastLettersThenDigitsName) {
  struct Case {
    std::vector<std::string> sorted_names;
    const char* expected;
  };
  // The walk starts at the end and takes the first name that fits, not the greatest number. In the
  // fourth case KX-7 loses its hyphen and gives KX8 at once. With no fitting name the answer is
  // KX1.
  const Case cases[] = {
      {{}, "KX1"},
      {{"KX1", "KX2224"}, "KX2225"},
      {{"KX5", "KX0099"}, "KX100"},
      {{"KX5", "KX12A", "12KX", "KX", "K X1", "KX-7"}, "KX8"},  // hyphens are ignored
      {{"kx9", "Ab\xD9\xA9"}, "Ab10"},
      {{"12KX", "primer"}, "KX1"},
      {{"KX\xC2\xB2"}, "KX1"},  // a superscript two is no decimal digit
  };
  for (const Case& c : cases) EXPECT_EQ(primers::suggest_name_from_sorted(c.sorted_names), c.expected);
}

TEST(PrimerNewEntry, CleansAndChecksPostedValues) {
  const primers::NewPrimer cleaned = primers::clean_new_primer("  K-X-7 ", " acg t\ta ", "  note ");
  EXPECT_EQ(cleaned.name, "KX7");
  EXPECT_EQ(cleaned.sequence, "ACGT\tA");  // only U+0020 is removed inside
  EXPECT_EQ(cleaned.description, "note");
  // Required fields are checked after cleaning, so a name made of hyphens counts as missing.
  EXPECT_EQ(primers::check_new_primer(primers::clean_new_primer("---", "ACGT", ""), 10), "Name and sequence are required");
  EXPECT_EQ(primers::check_new_primer(primers::clean_new_primer("KX1", "   ", ""), 10), "Name and sequence are required");
  // The limit counts cleaned letters: AC GTA has six characters but five bases, and passes at 5.
  EXPECT_EQ(primers::check_new_primer(primers::clean_new_primer("KX1", "AC GTA", ""), 5), std::nullopt);
  EXPECT_EQ(primers::check_new_primer(primers::clean_new_primer("KX1", "AC GTAC", ""), 5), "Sequence too long");
}

class PrimerCatalogueTest : public PrimerStoreFixture {
 protected:
  // The name is cleaned as a posted one would be, so KX-1 is stored as KX1. The returned id is
  // what delete_primer takes.
  std::int64_t add(const std::string& name, const std::string& sequence = "ACGTACGT", const std::string& description = "") {
    return primers::add_primer(store(), primers::clean_new_primer(name, sequence, description));
  }
  std::vector<std::string> listed_names(const std::string& query = "") {
    std::vector<std::string> names;
    for (const ListedPrimer& primer : primers::list_primers(store(), query)) names.push_back(primer.name);
    return names;
  }
};

TEST_F(PrimerCatalogueTest, RoOrderTakesTheLastRecordOfANameAndIgnoresSequences) {
  write_csv("KX-2,ACGT\nKX1,\n\nKX2,GGGG\nsolo\n ,ACGT\n");
  // Blank lines are counted, so the KX2 with GGGG is number 4. It replaces number 1 from KX-2,
  // which is the same name without its hyphen. KX1 counts in spite of its empty sequence, but the
  // line with one field and the blank name do not.
  const primers::RoOrder order = primers::get_primer_ro_order(csv_path());
  EXPECT_EQ(order, (primers::RoOrder{{"KX2", 4}, {"KX1", 2}}));
  std::filesystem::remove(csv_path());
  EXPECT_TRUE(primers::get_primer_ro_order(csv_path()).empty());
}

TEST_F(PrimerCatalogueTest, RoOrderStopsWhereThePrimerListFailsToDecode) {
  // The byte FF cannot occur in UTF-8. The lines before it keep their numbers, while the valid
  // fourth line is lost along with the third.
  write_csv("KX1,ACGT\nKX2,ACGT\nKX3,AC\xFFGT\nKX4,ACGT\n");
  EXPECT_EQ(primers::get_primer_ro_order(csv_path()), (primers::RoOrder{{"KX1", 1}, {"KX2", 2}}));
}

TEST_F(PrimerCatalogueTest, ListsPrimerListOrderFirstThenOthersByCodePoint) {
  write_csv("KX3,CCCCCC,third\nKX1,AAAAAA\nKX2,GGGGGG\n");
  add("zeta");
  add("KX-1", "TTTTTT");  // a list name added later sorts among the list's primers
  add("Alpha");
  add("KX9");
  const auto listed = primers::list_primers(store(), "");
  std::vector<std::string> names;
  for (const ListedPrimer& primer : listed) names.push_back(primer.name + "/" + primer.sequence);
  EXPECT_EQ(names, (std::vector<std::string>{"KX3/CCCCCC", "KX1/AAAAAA", "KX1/TTTTTT", "KX2/GGGGGG", "Alpha/ACGTACGT",
                                             "KX9/ACGTACGT", "zeta/ACGTACGT"}));
  EXPECT_EQ(listed[0].ro_number, 1);
  EXPECT_EQ(listed[0].csv_row, 1);
  EXPECT_EQ(listed[0].description, "third");
  EXPECT_EQ(listed[1].ro_number, 2);
  EXPECT_EQ(listed[2].ro_number, 2);  // same name, same number, database order kept
  EXPECT_EQ(listed[2].csv_row, std::nullopt);
  EXPECT_EQ(listed[4].ro_number, std::nullopt);
}

TEST_F(PrimerCatalogueTest, SearchMatchesNameSequenceOrDescriptionAsBoundPattern) {
  write_csv("KX1,AAAAGGGG,forward\nKX2,CCCCTTTT,reverse 50%\nKX3,ACACACAC\n");
  {
    // init_db loads the CSV rows, so it must run before the UPDATE, or there is no KX3 to change.
    // The block ends this connection before the listings below.
    core::sqlite::Database db(db_path());
    store().init_db();
    db.execute("UPDATE primers SET description = NULL WHERE name = 'KX3'");
  }
  // The query matches as a substring in which % and _ keep their wildcard meaning, so 50% finds
  // text holding 50. Quotes and semicolons stay part of the text.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {"KX1", "KX2", "KX3"}},
      {"   ", {"KX1", "KX2", "KX3"}},
      {"%", {"KX1", "KX2", "KX3"}},
      {"aagg", {"KX1"}},          // case-blind for ASCII letters
      {" FORWARD ", {"KX1"}},     // trimmed
      {"kx_", {"KX1", "KX2", "KX3"}},  // "_" is any one character
      {"50%", {"KX2"}},
      {"' OR 1=1 --", {}},
      {"\"; DROP TABLE primers; --", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(listed_names(query), expected) << query;
  const auto all = primers::list_primers(store(), "");
  // Three rows also show that the DROP TABLE query was not run as a statement.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].description, "");  // a null description reads as ""
}

TEST_F(PrimerCatalogueTest, EmptyTableWithoutPrimerList) {
  EXPECT_TRUE(primers::list_primers(store(), "").empty());
  EXPECT_EQ(primers::suggest_primer_name(store()), "KX1");
}

TEST_F(PrimerCatalogueTest, SuggestionFollowsListThenAddedNames) {
  write_csv("KX1,ACGTAC\nKX2224,ACGTAC\n");
  EXPECT_EQ(primers::suggest_primer_name(store()), "KX2225");
  add("KX2225");
  add("KX999");
  EXPECT_EQ(primers::suggest_primer_name(store()), "KX1000");  // greatest added name by code point
  // This name sorts before the other two and ends in a letter, so KX999 still decides.
  add("KX0099X");
  EXPECT_EQ(primers::suggest_primer_name(store()), "KX1000");
}

TEST_F(PrimerCatalogueTest, AddAndDelete) {
  write_csv("KX1,ACGTAC\n");
  const std::int64_t first = add("KX5");
  const std::int64_t second = add("KX5");
  // Names need not be unique. The id tells the two KX5 rows apart, so deleting the first leaves
  // the second, and a repeated delete returns false.
  EXPECT_NE(first, second);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].csv_row, std::nullopt);
  EXPECT_EQ(stored[1].description, "");
  EXPECT_TRUE(primers::delete_primer(store(), first));
  EXPECT_FALSE(primers::delete_primer(store(), first));
  EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
}  // namespace tavrel::testing
