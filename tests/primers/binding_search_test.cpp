/*
 * Checks the primer binding search from two sides: a table of hand-written matches, and a slow
 * literal search that must give the same list in the same order on random input. The table runs
 * the literal search too, so the reference that the random rounds lean on is itself held to
 * hand-written answers. The last tests go one level up, through search_primers_in_sequence, which
 * cleans the target, fills the store from the CSV list and gives no matches when the store cannot
 * be read.
 */
#include <gtest/gtest.h>

#include <random>

#include "literal_primer_search.hpp"
#include "primer_fixture.hpp"
#include "primers/binding_search.hpp"

namespace tavrel::primers {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// PrimerMatch. A match prints like 3..8+ Eco.
void PrintTo(const PrimerMatch& match, std::ostream* out) {
  *out << match.start << ".." << match.end << match.strand << " " << match.name;
}
}  // namespace tavrel::primers

namespace tavrel::testing {
namespace {

using primers::PrimerMatch;
using primers::StoredPrimer;

TEST(PrimerBindingSearch, EdgeCases) {
  struct Case {
    const char* what;
    std::string target;
    std::vector<StoredPrimer> primers;
    std::vector<PrimerMatch> expected;
  };
  // Positions are 1-based and inclusive. Within one primer the plus-strand sites come before the
  // minus-strand ones, so ACGTGG lists 11..16 ahead of 9..14. An unnamed primer is numbered by the
  // start of its site, not by its place in the list.
  const std::vector<Case> cases = {
      {"overlapping sites", "AAAAAAA", {{"A6", "AAAAAA"}}, {{1, 6, "+", "A6"}, {2, 7, "+", "A6"}}},
      {"palindrome on both strands", "CCGAATTCCC", {{"Eco", "GAATTC"}}, {{3, 8, "+", "Eco"}, {3, 8, "-", "Eco (RC)"}}},
      {"five letters are too short", "ACGTAACGTA", {{"P5", "ACGTA"}}, {}},
      {"six letters are enough", "ACGTAACGTA", {{"P6", "ACGTAA"}}, {{1, 6, "+", "P6"}}},
      {"other characters are dropped", "TTACGTACGTTT", {{"N", "acgtNNacgt"}}, {{3, 10, "+", "N"}, {3, 10, "-", "N (RC)"}}},
      {"a U in a primer is dropped", "ACGACGTAC", {{"U", "ACGUACGTAC"}}, {{1, 9, "+", "U"}}},
      {"empty names are numbered", "GGGCCCTTTAAAGGG", {{"", "TTTAAAGG"}, {"", "CCTTTAAA"}},
       {{7, 14, "+", "primer_7"}, {5, 12, "-", "primer_5 (RC)"}, {5, 12, "+", "primer_5"}, {7, 14, "-", "primer_7 (RC)"}}},
      {"reverse strand only", "AAAGGGCCCATTT", {{"R", "AAATGGG"}}, {{7, 13, "-", "R (RC)"}}},
      {"sites at both ends", "ACGTGGCCCCACGTGG", {{"E", "ACGTGG"}},
       {{1, 6, "+", "E"}, {11, 16, "+", "E"}, {9, 14, "-", "E (RC)"}}},
      {"no site across the end of a circle", "GCATTTTTTTTTAC", {{"W", "ACGCATTT"}}, {}},
      {"no primers", "ACGTACGT", {}, {}},
  };
  for (const Case& c : cases) {
    // Both index kinds are forced, so neither depends on what automatic would pick for such short
    // input.
    for (const auto index : {primers::PrimerIndex::seed_buckets, primers::PrimerIndex::automaton}) {
      EXPECT_EQ(primers::find_primer_matches(c.target, c.primers, index), c.expected) << c.what;
    }
    EXPECT_EQ(literal_primer_matches(c.target, c.primers), c.expected) << c.what << " (reference)";
  }
}

std::string random_bases(std::mt19937_64& random, std::size_t length, std::string_view alphabet = "ACGT") {
  // The bounds are inclusive, hence the minus one; an empty alphabet would wrap it around.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out(length, 'A');
  for (char& c : out) c = alphabet[pick(random)];
  return out;
}

// Random primers (palindromes, shared sequences under other names, short and
// dirty ones, empty names) planted on both strands, overlapping and at both ends.
TEST(PrimerBindingSearch, AgreesWithLiteralSearchOnRandomSequences) {
  std::mt19937_64 random(20261221);
  std::size_t sites = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string_view alphabet = round % 3 == 0 ? "AT" : "ACGT";  // low complexity gives many sites
    std::uniform_int_distribution<std::size_t> primer_length(4, 14);
    std::vector<StoredPrimer> primers;
    const int primer_count = 1 + static_cast<int>(random() % (round % 5 == 1 ? 60 : 25));
    for (int i = 0; i < primer_count; ++i) {
      std::string sequence = random_bases(random, primer_length(random), alphabet);
      switch (random() % 6) {
        case 0: sequence = sequence + literal_reverse_complement(sequence); break;  // palindrome
        case 1: if (!primers.empty()) sequence = primers[random() % primers.size()].sequence; break;
        // The search drops these characters, so the cleaned primer keeps its old length. One of
        // four or five letters stays under the six-letter minimum and must find nothing.
        case 2: sequence.insert(sequence.size() / 2, "nU -"); break;
        default: break;
      }
      if (round % 5 == 1) sequence = "GGGGAC" + sequence;  // a crowded seed bucket
      const std::string name = random() % 8 == 0 ? "" : "P" + std::to_string(i);
      primers.push_back({name, sequence});
    }
    std::string target = random_bases(random, random() % 400, alphabet);
    const int plants = static_cast<int>(random() % 12);
    for (int i = 0; i < plants; ++i) {
      // The target is searched as it stands, so a site with dropped characters in it would never
      // match; it is cleaned before planting.
      std::string site = primers::clean_search_primer(primers[random() % primers.size()].sequence);
      if (random() % 2 == 0) site = literal_reverse_complement(site);
      const std::size_t where = random() % 4 == 0 ? (random() % 2 == 0 ? 0 : target.size()) : random() % (target.size() + 1);
      target.insert(where, site);
      // The position where + 1 stays inside the target because a site has at least four letters.
      // With AAAAAA the two insertions leave twelve As, which hold seven overlapping sites.
      if (random() % 4 == 0) target.insert(where + 1, site);  // overlapping copies
    }
    const auto expected = literal_primer_matches(target, primers);
    for (const auto index : {primers::PrimerIndex::automatic, primers::PrimerIndex::seed_buckets,
                             primers::PrimerIndex::automaton}) {
      ASSERT_EQ(primers::find_primer_matches(target, primers, index), expected)
          << "round " << round << " index " << static_cast<int>(index) << " target " << target;
    }
    sites += expected.size();
  }
  EXPECT_GT(sites, 3000u);  // the rounds must exercise many sites, not agree on nothing
}

using PrimerSearchStoreTest = PrimerStoreFixture;

// A U in the target becomes T, though in a primer it is dropped. The target reads TTGGATCCAATT,
// with GGATCCAA at 3..10 and its reverse complement TTGGATCC at 1..8.
TEST_F(PrimerSearchStoreTest, SeedsAnEmptyStoreThenSearchesCleanedTarget) {
  write_csv("KX1,GGATCCAA\n");
  const auto matches = primers::search_primers_in_sequence(store(), "  ttggaucc aatt\n");
  EXPECT_EQ(matches, (std::vector<PrimerMatch>{{3, 10, "+", "KX1"}, {1, 8, "-", "KX1 (RC)"}}));
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(PrimerSearchStoreTest, TargetWithoutBasesDoesNotOpenTheStore) {
  write_csv("KX1,NNNNNNNN\n");
  EXPECT_TRUE(primers::search_primers_in_sequence(store(), "NNNN NNNN 1234").empty());
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

TEST_F(PrimerSearchStoreTest, DamagedStoreGivesNoMatches) {
  // These bytes are no SQLite header; the failed read must end in an empty result, not an
  // exception.
  std::ofstream(db_path(), std::ios::binary) << std::string(4096, 'x');
  EXPECT_TRUE(primers::search_primers_in_sequence(store(), "ACGTACGTACGT").empty());
}

}  // namespace
}  // namespace tavrel::testing
