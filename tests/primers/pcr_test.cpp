// PCR on pBAD30 with hand-written expectations: linear and circular templates,
// across the origin, tailed primers, no product, two products, both strands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sequence.hpp"
#include "primers/genbank_sequence.hpp"
#include "primers/pcr.hpp"
#include "support/test_service.hpp"

namespace tavrel::testing {
namespace {

using nlohmann::json;

// 1-based inclusive stretch of pBAD30.
std::string bases(std::size_t first, std::size_t last) { return pbad30().substr(first - 1, last - first + 1); }

// pBAD30 1001..1020 and the reverse complement of 1481..1500.
const std::string kForward = "TGCCTGTCAAATGGACGAAG";
// Primers are written 5' to 3', so this one reads along the lower strand: its first base pairs
// with 1500 and its last with 1481.
const std::string kReverse = "ATCTGCTTGAGCAATTGTTA";

// Sends PCR requests to a service in the same process, so the tests cover the reading and checking
// of the JSON body along with the simulation.
class PcrTest : public ::testing::Test {
 protected:
  PcrTest() : service_(make_test_context(dir_.path())), client_(service_.client()) {}
  // A wrong status is recorded without stopping the test, and the answer is still parsed. A body
  // that is not JSON throws here.
  json pcr(const json& body, int expected_status = 200) {
    const Answer answer = post_json(*client_, "/api/pcr", body.dump());
    EXPECT_EQ(answer.status, expected_status) << answer.body;
    return json::parse(answer.body);
  }
  // Leaves out min_anneal and max_products, so the service's own values apply.
  json pcr(const std::string& forward, const std::string& reverse, bool circular) {
    return pcr({{"template", pbad30()}, {"circular", circular}, {"forward", forward}, {"reverse", reverse}});
  }
  // The order matters: the service is built on the directory's path and the client comes from the
  // service. Destruction runs backwards, so the client goes first and the directory last.
  TempDir dir_;
  InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PcrTest, OneProductOnALinearAndOnACircularTemplate) {
  for (const bool circular : {false, true}) {
    const json answer = pcr(kForward, kReverse, circular);
    // Indexing an empty const array is undefined, so a wrong count must end the test before the
    // next line.
    ASSERT_EQ(answer["products"].size(), 1u) << answer.dump();
    const json& product = answer["products"][0];
    EXPECT_EQ(product["start"], 1001);
    EXPECT_EQ(product["end"], 1500);
    EXPECT_EQ(product["length"], 500);
    EXPECT_EQ(product["sequence"], bases(1001, 1500));
    EXPECT_EQ(product["strand"], "+");
    // Primer places are counted within the product, sites within the template: the reverse primer
    // at 1481..1500 lies at 481..500 of a product that starts at 1001.
    EXPECT_EQ(product["primers"], json::parse(R"([{"primer":"forward","start":1,"end":20,"strand":"+"},
                                                  {"primer":"reverse","start":481,"end":500,"strand":"-"}])"));
    EXPECT_EQ(answer["sites"], json::parse(R"([{"primer":"forward","strand":"+","start":1001,"end":1020,"tail_length":0},
                                               {"primer":"reverse","strand":"-","start":1481,"end":1500,"tail_length":0}])"));
    EXPECT_EQ(answer["warnings"], json::array());
  }
}

TEST_F(PcrTest, PrimersGivenTheOtherWayRoundReadFromTheForwardPrimer) {
  // Taken by value, because a reference into the temporary answer would dangle after this line.
  // Start and end keep the template's order; the strand and the sequence show the changed
  // direction.
  const json product = pcr(kReverse, kForward, true)["products"][0];
  EXPECT_EQ(product["start"], 1001);
  EXPECT_EQ(product["end"], 1500);
  EXPECT_EQ(product["strand"], "-");
  EXPECT_EQ(product["sequence"], core::reverse_complement(bases(1001, 1500)));
  EXPECT_EQ(product["sequence"].get<std::string>().substr(0, 20), kReverse);
}

TEST_F(PcrTest, AcrossTheOriginOnlyWhenCircular) {
  const std::string forward = "TCGCAGTACTGTTGTAATTC";  // 4801..4820
  const std::string reverse = "TATCCTGTATCACATATTCT";  // reverse complement of 101..120
  const json product = pcr(forward, reverse, true)["products"][0];
  EXPECT_EQ(product["start"], 4801);
  // An end below the start marks a product across the origin. The plasmid has 4923 bases, so
  // 4801..4923 gives 123 and 1..120 gives 120, together 243.
  EXPECT_EQ(product["end"], 120);
  EXPECT_EQ(product["length"], 243);
  EXPECT_EQ(product["sequence"], bases(4801, 4923) + bases(1, 120));

  // Finding no product is a normal answer with status 200 and a warning, not an error.
  const json linear = pcr(forward, reverse, false);
  EXPECT_EQ(linear["products"], json::array());
  EXPECT_EQ(linear["warnings"], json({"No product: the primers do not anneal facing each other"}));
}

TEST_F(PcrTest, TailsAreCarriedIntoTheProduct) {
  // EcoRI and HindIII sites, each behind six extra bases, on primers for 2301..2770.
  const std::string forward = "TTAGCA" "GAATTC" "CTCGGTACCCGGGGATCCTC";
  const std::string reverse = "ATATAT" "AAGCTT" "TTTGTAGAAACGCAAAAAGG";
  const json answer = pcr(forward, reverse, true);
  ASSERT_EQ(answer["products"].size(), 1u) << answer.dump();
  const json& product = answer["products"][0];
  EXPECT_EQ(product["start"], 2301);
  EXPECT_EQ(product["end"], 2770);
  // The template part has 470 bases and each tail 12. It therefore fills 13..482 of the product,
  // while start and end leave the tails out.
  EXPECT_EQ(product["length"], 494);
  // The reverse primer's tail ATATATAAGCTT appears here as its reverse complement.
  EXPECT_EQ(product["sequence"], "TTAGCAGAATTC" + bases(2301, 2770) + "AAGCTTATATAT");
  EXPECT_EQ(product["template_first"], 13);
  EXPECT_EQ(product["template_last"], 482);
  EXPECT_EQ(answer["sites"][0]["tail_length"], 12);
  // With the whole primer required to match, the tails find nothing.
  EXPECT_EQ(pcr({{"template", pbad30()}, {"forward", forward}, {"reverse", reverse}, {"min_anneal", 32}})["products"],
            json::array());
}

TEST_F(PcrTest, ARepeatGivesTwoProductsShortestFirst) {
  // The rrnB terminators repeat AACTGCCAGGCATCAAAT at 2538 and 2706.
  const json answer = pcr("AACTGCCAGGCATCAAAT", "CGCTGTTGAGATCCAGTTCG", true);
  ASSERT_EQ(answer["products"].size(), 2u) << answer.dump();
  // Both forward sites pair with the one reverse site that ends at 3020. That gives 315 bases from
  // 2706 and 483 from 2538, so the later start comes first.
  EXPECT_EQ(answer["products"][0]["start"], 2706);
  EXPECT_EQ(answer["products"][0]["length"], 315);
  EXPECT_EQ(answer["products"][1]["start"], 2538);
  EXPECT_EQ(answer["products"][1]["end"], 3020);
  EXPECT_EQ(answer["products"][1]["sequence"], bases(2538, 3020));
  EXPECT_EQ(answer["warnings"], json({"Several products: 2"}));
  // With two products found and one allowed, the warning about the cut list takes the place of the
  // one about several products.
  const json one = pcr({{"template", pbad30()}, {"circular", true}, {"forward", "AACTGCCAGGCATCAAAT"},
                        {"reverse", "CGCTGTTGAGATCCAGTTCG"}, {"max_products", 1}});
  EXPECT_EQ(one["warnings"], json({"Only the first 1 products are listed"}));
}

TEST(PcrSimulation, APrimerOnBothStrandsAmplifiesByItself) {
  const std::string primer = "ACGGTCAGTTCGATCCAGTA";
  const std::string sequence = std::string(30, 'A') + primer + std::string(40, 'C') +
                               core::reverse_complement(primer) + std::string(30, 'A');
  // The primer lies at 31..50 and its reverse complement at 91..110, so it makes both ends of one
  // 80-base product. The other primer has no site, which gives a warning and does not stop the
  // run.
  const primers::PcrResult result = primers::simulate_pcr(sequence, false, primer, "GGGGGGGGGGTTTTTTTTTTTT", {});
  ASSERT_EQ(result.products.size(), 1u);
  EXPECT_EQ(result.products[0].start, 31);
  EXPECT_EQ(result.products[0].end, 110);
  EXPECT_EQ(result.warnings, (std::vector<std::string>{"The forward primer anneals to both strands",
                                                       "The reverse primer does not anneal to the template"}));
}

TEST(PcrSimulation, AnnealingExtendsOverMatchingTailBasesAndAcrossTheOrigin) {
  // The circle reads ...GGGACA|CCGGTTAACCGGTTAAGG...; the primer's 3' 15 bases
  // match at 2, its C before them at 1 and its tail's ACA before the origin.
  const std::string sequence = "CCGGTTAACCGGTTAAGG" + std::string(40, 'T') + "GGGGGGACA";
  const std::string primer = "TTTACA" "CCGGTTAACCGGTTAA";
  const auto sites = primers::find_annealing_sites(sequence, true, primer, primers::PrimerRole::forward, 15);
  ASSERT_EQ(sites.size(), 1u);
  // Sixteen bases reach back to the origin and ACA before it makes 19. The next base is T in the
  // primer but G in the circle, so the first 3 of the 22 primer bases stay a tail.
  EXPECT_EQ(sites[0].anneal_length, 19u);
  // Zero-based, unlike the positions in the JSON answers: 64 in a circle of 67 bases.
  EXPECT_EQ(sites[0].anneal_start, sequence.size() - 3);
  EXPECT_EQ(sites[0].tail_length(), 3u);
  const auto linear = primers::find_annealing_sites(sequence, false, primer, primers::PrimerRole::forward, 15);
  ASSERT_EQ(linear.size(), 1u);
  EXPECT_EQ(linear[0].anneal_start, 0u);
  EXPECT_EQ(linear[0].anneal_length, 16u);
}

TEST_F(PcrTest, BadInputNamesTheProblem) {
  struct Case {
    json body;
    std::string message;
  };
  const json ok{{"template", "ACGT"}, {"forward", kForward}, {"reverse", kReverse}};
  // Overwrites the given fields in a copy, so each case below differs from the base request in one
  // field.
  const auto with = [&](const json& changes) {
    json body = ok;
    body.update(changes);
    return body;
  };
  // The X also lies within the last 15 bases, yet the message about IUPAC codes is expected:
  // unknown letters are refused before the stricter rule for the 3' end. N is a valid code, so it
  // gets as far as that rule.
  const std::vector<Case> cases{
      {with({{"template", " "}}), "Template is required"},
      {with({{"forward", ""}}), "Forward primer is required"},
      {with({{"reverse", "ACGTACGTAC"}}), "Reverse primer is shorter than min_anneal (15 bases)"},
      {with({{"forward", "ACGTACGTACGTACGTNAC"}}), "The last 15 bases of the forward primer may hold only A, C, G and T"},
      {with({{"forward", "ACGTXACGTACGTACGTAC"}}), "Forward primer may hold only A, C, G, T and IUPAC codes, not \"X\""},
      {with({{"min_anneal", 5}}), "min_anneal must be from 6 to 200"},
      {with({{"max_products", 0}}), "max_products must be from 1 to 1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(pcr(c.body, 400), json({{"error", c.message}})) << c.body.dump();
  // This is one letter more than 2 * 1024 * 1024. It stands outside the table, whose failure
  // message would print the whole body.
  EXPECT_EQ(pcr(with({{"template", std::string(2097153, 'A')}}), 400), json({{"error", "Sequence too long"}}));
}

}  // namespace
}  // namespace tavrel::testing
