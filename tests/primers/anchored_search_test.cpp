#include "primers/anchored_search.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "core/sequence.hpp"
#include "support/test_service.hpp"

namespace tavrel::primers {
void PrintTo(const AnchoredMatch& match, std::ostream* out) {
  *out << match.start << ".." << match.end << match.strand << " " << match.name << " tail " << match.tail_length;
}
}  // namespace tavrel::primers

namespace tavrel::testing {
namespace {

using primers::AnchoredMatch;
using primers::find_anchored_matches;

// A site as the literal rule gives it: the last a bases of the primer (or of
// its reverse complement read the other way) equal the target there, extended
// base by base; found by trying every position.
std::vector<AnchoredMatch> literal_sites(const std::string& target, const std::string& name, const std::string& primer,
                                         std::size_t min_anneal) {
  std::vector<AnchoredMatch> plus;
  std::vector<AnchoredMatch> minus;
  const std::size_t a = std::min(min_anneal, primer.size());
  const std::string complement = core::reverse_complement(primer);
  for (std::size_t end = a; end <= target.size(); ++end) {
    std::size_t matched = 0;
    while (matched < primer.size() && matched < end && primer[primer.size() - 1 - matched] == target[end - 1 - matched]) {
      ++matched;
    }
    if (matched >= a) {
      plus.push_back({static_cast<std::int64_t>(end - matched + 1), static_cast<std::int64_t>(end), "+", name, primer,
                      primer.size() - matched});
    }
  }
  for (std::size_t start = 0; start + a <= target.size(); ++start) {
    std::size_t matched = 0;
    while (matched < complement.size() && start + matched < target.size() &&
           complement[matched] == target[start + matched]) {
      ++matched;
    }
    if (matched >= a) {
      minus.push_back({static_cast<std::int64_t>(start + 1), static_cast<std::int64_t>(start + matched), "-",
                       name + " (RC)", primer, primer.size() - matched});
    }
  }
  plus.insert(plus.end(), minus.begin(), minus.end());
  return plus;
}

// A primer with an EcoRI site and six extra bases on its 5' end is found where
// its 3' part anneals, on both strands, with the tail's length; primers at
// the ends of the target and short primers follow the same rule.
TEST(AnchoredPrimerSearch, TailedPrimersAnnealWithTheir3PrimeEnd) {
  const std::string annealing = "CTCGGTACCCGGGGATCCTC";  // 20 bases of the target
  const std::string target = "TTTT" + annealing + "GGGGAAAACCCCTTTTGGGG";
  const std::string tailed = "TTAGCAGAATTC" + annealing;
  const auto found = find_anchored_matches(target, {{"tailed", tailed}}, 15);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (AnchoredMatch{5, 24, "+", "tailed", tailed, 12}));

  const std::string reversed = core::reverse_complement(target);
  const auto other_strand = find_anchored_matches(reversed, {{"tailed", tailed}}, 15);
  ASSERT_EQ(other_strand.size(), 1u);
  EXPECT_EQ(other_strand[0].strand, "-");
  EXPECT_EQ(other_strand[0].name, "tailed (RC)");
  EXPECT_EQ(other_strand[0].start, static_cast<std::int64_t>(reversed.size()) - 24 + 1);
  EXPECT_EQ(other_strand[0].tail_length, 12u);

  // Only 14 bases of the 3' end match: not a site at 15, a site at 14.
  const std::string mismatched = "TTAGCAGAATTCCTCGGA" + annealing.substr(6);
  EXPECT_TRUE(find_anchored_matches(target, {{"m", mismatched}}, 15).empty());
  EXPECT_EQ(find_anchored_matches(target, {{"m", mismatched}}, 14).size(), 1u);
  // Shorter than the exact search allows: never searched; a primer shorter
  // than min_anneal must match whole; an unnamed one is named by its start.
  EXPECT_TRUE(find_anchored_matches(target, {{"short", "CTCGG"}}, 15).empty());
  EXPECT_EQ(find_anchored_matches(target, {{"", "CTCGGTAC"}}, 15),
            (std::vector<AnchoredMatch>{{5, 12, "+", "primer_5", "CTCGGTAC", 0}}));
}

// Random targets with planted, mutated and tailed primers: the same sites in
// the same order as trying every position.
TEST(AnchoredPrimerSearch, AgreesWithTheLiteralRuleOnRandomTargets) {
  std::mt19937 random(7);
  const auto bases = [&](std::size_t length) {
    std::string text(length, 'A');
    for (char& letter : text) letter = "ACGT"[random() % 4];
    return text;
  };
  for (int round = 0; round < 40; ++round) {
    std::string target = bases(600 + random() % 400);
    std::vector<primers::StoredPrimer> stored;
    std::vector<AnchoredMatch> expected;
    for (int p = 0; p < 6; ++p) {
      const std::size_t at = random() % (target.size() - 40);
      std::string primer = bases(random() % 8) + target.substr(at, 16 + random() % 12);
      if (random() % 3 == 0) primer = core::reverse_complement(primer);
      if (random() % 4 == 0) primer[random() % primer.size()] = 'A';
      if (random() % 5 == 0) target.replace(at + 3, 2, "CA");
      stored.push_back({"p" + std::to_string(p), primer});
    }
    const std::size_t min_anneal = 10 + random() % 8;
    for (const auto& primer : stored) {
      const auto sites = literal_sites(target, primer.name, primer.sequence, min_anneal);
      expected.insert(expected.end(), sites.begin(), sites.end());
    }
    EXPECT_EQ(find_anchored_matches(target, stored, min_anneal), expected) << "round " << round;
  }
}

// The endpoint: the collection's primers with their tails as map features;
// the sequence-input rule and a bad setting answered like the other analyses.
TEST(AnchoredPrimerSearchEndpoint, AnswersPrimerFeaturesWithTails) {
  TempDir dir;
  InProcessService service(make_test_context(dir.path()));
  const auto client = service.client();
  const std::string annealing = "CTCGGTACCCGGGGATCCTC";
  ASSERT_EQ(post_json(*client, "/api/primers", nlohmann::json{{"name", "EcoRI-tailed"}, {"sequence", "TTAGCAGAATTC" + annealing}}.dump())
                .status,
            200);
  const Answer answer = post_json(*client, "/api/search-primers-anchored",
                                  nlohmann::json{{"sequence", "TTTT" + annealing + "GGGGAAAACCCCTTTTGGGG"}}.dump());
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto matches = nlohmann::json::parse(answer.body).at("matches");
  const auto tailed = std::find_if(matches.begin(), matches.end(), [](const auto& m) { return m.at("name") == "EcoRItailed"; });
  ASSERT_NE(tailed, matches.end()) << answer.body;
  EXPECT_EQ(tailed->at("start"), 5);
  EXPECT_EQ(tailed->at("end"), 24);
  EXPECT_EQ(tailed->at("strand"), "+");
  EXPECT_EQ(tailed->at("tail_length"), 12);
  EXPECT_EQ(tailed->at("isPcrPrimerMatch"), true);
  EXPECT_EQ(tailed->at("primer"), "TTAGCAGAATTC" + annealing);

  EXPECT_EQ(post_json(*client, "/api/search-primers-anchored", R"({"sequence": ""})").status, 400);
  EXPECT_EQ(post_json(*client, "/api/search-primers-anchored", R"({"sequence": "ACGT", "min_anneal": "x"})").status, 500);
}

}  // namespace
}  // namespace tavrel::testing
