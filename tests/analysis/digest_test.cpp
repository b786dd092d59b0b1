/*
 * Checks restriction digests and the enzyme catalogue, first by direct calls and then through the
 * service's two endpoints. Positions count from 1, and a cut is named by the base just behind it,
 * so a fragment runs from one cut to the base before the next. Small cases use a short
 * hand-written enzyme list whose results can be worked out on paper; the larger ones load the
 * shipped lists and compare digests with stored Biopython results. A shared helper checks that the
 * fragments cover the molecule exactly once, which fragment lengths alone would not show.
 */
#include "analysis/digest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/enzyme_catalogue.hpp"
#include "support/test_service.hpp"

namespace tavrel::analysis {

// GoogleTest finds this through the namespace of DigestFragment, so it must stay outside the
// unnamed namespace. A failure then reads like "5..16 (12) EcoRI|BamHI", with "-" for an end that
// no enzyme made.
void PrintTo(const DigestFragment& fragment, std::ostream* out) {
  *out << fragment.start << ".." << fragment.end << " (" << fragment.length << ") " << fragment.left.value_or("-")
       << "|" << fragment.right.value_or("-");
}

namespace {

using nlohmann::json;

std::vector<RestrictionDefinition> shipped_definitions() {
  return load_restriction_definitions(testing::run_dir() / "restriction_sites.csv");
}

// The number counts the bases from the start of the pattern to the cut: 1 in GAATTC cuts G/AATTC,
// 7 in GGTCTCN cuts one base past the six-base site, and 0 cuts in front of the five Ns. Both BsaI
// rows share a name, so one asked enzyme searches for two patterns.
const std::vector<RestrictionDefinition> kSmallList = {
    {"EcoRI", "GAATTC", 1},
    {"BamHI", "GGATCC", 1},
    {"BsaI", "GGTCTCN", 7},  // Type IIS: both orientations listed, cut outside the site
    {"BsaI", "NNNNNGAGACC", 0},
};

// Fragments follow each other round the molecule without gap or overlap.
void expect_tiling(const DigestResult& result, long long length, bool circular) {
  long long total = 0;
  for (std::size_t i = 0; i < result.fragments.size(); ++i) {
    const DigestFragment& fragment = result.fragments[i];
    total += fragment.length;
    // The last fragment is followed by the first. For a circle cut once, that is the fragment
    // itself.
    const DigestFragment& next = result.fragments[(i + 1) % result.fragments.size()];
    // On a linear molecule the last fragment has no successor, so that pair is left out.
    if (circular || i + 1 < result.fragments.size()) {
      // The remainder carries the origin: with length 25, an end at 25 gives a next start of 1,
      // and an end at 16 gives 17.
      EXPECT_EQ(next.start, fragment.end % length + 1);
      EXPECT_EQ(next.left, fragment.right);
    }
  }
  // This also catches an empty result, for which the loop checks nothing.
  EXPECT_EQ(total, length);
}

// Biopython's catalyse on three real plasmids, run once by
// tools/make_digest_fixture.py: the same fragment lengths, circle and line.
TEST(Digest, FragmentLengthsAgreeWithBiopythonOnRealPlasmids) {
  const auto definitions = shipped_definitions();
  std::ifstream file(testing::test_data_dir() / "analysis" / "biopython_digests.json");
  ASSERT_TRUE(file);
  const json fixture = json::parse(file);
  std::size_t compared = 0;
  for (const json& plasmid : fixture["plasmids"]) {
    const std::string sequence = plasmid["sequence"];
    for (const json& case_ : plasmid["digests"]) {
      const auto enzymes = case_["enzymes"].get<std::vector<std::string>>();
      const bool circular = case_["circular"];
      const DigestResult result = digest(sequence, circular, enzymes, definitions);
      // Only the sorted lengths are compared, so the order in which either side lists its
      // fragments does not matter.
      std::vector<long long> lengths;
      for (const DigestFragment& fragment : result.fragments) lengths.push_back(fragment.length);
      std::sort(lengths.begin(), lengths.end());
      EXPECT_EQ(lengths, case_["lengths"].get<std::vector<long long>>())
          << plasmid["name"] << " " << case_["enzymes"] << (circular ? " circular" : " linear");
      expect_tiling(result, static_cast<long long>(sequence.size()), circular);
      ++compared;
    }
  }
  // Makes sure that all 234 digests ran; with an empty or shortened fixture the loops would
  // otherwise pass without comparing them.
  EXPECT_EQ(compared, 3u * 2u * 39u);
}

TEST(Digest, EndsOfLinearAndCircularMolecules) {
  // EcoRI cuts G/AATTC: before base 5 here; BamHI G/GATCC before base 17.
  const std::string seq = "CCCGAATTCAAAAAAGGATCCTTTT";  // 25 bases
  const auto length = static_cast<long long>(seq.size());
  using F = DigestFragment;
  struct Case {
    bool circular;
    std::vector<std::string> enzymes;
    std::vector<DigestFragment> fragments;
  };
  // A start greater than the end means that the fragment crosses the origin: 17..4 holds bases 17
  // to 25 and 1 to 4, 9 + 4 = 13 in all. An uncut circle and an uncut line look alike, with no
  // enzyme at either end. An enzyme asked for twice cuts only once.
  const std::vector<Case> cases = {
      {false, {}, {F{1, 25, 25, std::nullopt, std::nullopt}}},
      {true, {}, {F{1, 25, 25, std::nullopt, std::nullopt}}},
      {false, {"EcoRI"}, {F{1, 4, 4, std::nullopt, "EcoRI"}, F{5, 25, 21, "EcoRI", std::nullopt}}},
      // One cut opens the circle: one fragment of full length across the origin.
      {true, {"EcoRI"}, {F{5, 4, 25, "EcoRI", "EcoRI"}}},
      {true, {"BamHI", "EcoRI"}, {F{5, 16, 12, "EcoRI", "BamHI"}, F{17, 4, 13, "BamHI", "EcoRI"}}},
      {false, {"EcoRI", "BamHI", "EcoRI"},
       {F{1, 4, 4, std::nullopt, "EcoRI"}, F{5, 16, 12, "EcoRI", "BamHI"}, F{17, 25, 9, "BamHI", std::nullopt}}},
  };
  for (const Case& c : cases) {
    const DigestResult result = digest(seq, c.circular, c.enzymes, kSmallList);
    EXPECT_EQ(result.fragments, c.fragments) << (c.circular ? "circular " : "linear ") << c.enzymes.size();
    expect_tiling(result, length, c.circular);
  }
  const DigestResult both = digest(seq, false, {"BamHI", "EcoRI"}, kSmallList);
  // Cuts are listed by position, not in the order the enzymes were asked for.
  EXPECT_EQ(both.cuts, (std::vector<DigestCut>{{"EcoRI", 5}, {"BamHI", 17}}));  // along the sequence
}

TEST(Digest, SitesAcrossTheOriginCutOnlyACircle) {
  // GAATTC read across the origin: GAA at the end, TTC at the start.
  const std::string seq = "TTCCCCCCCCCCCGAA";
  EXPECT_TRUE(digest(seq, false, {"EcoRI"}, kSmallList).cuts.empty());
  const DigestResult circle = digest(seq, true, {"EcoRI"}, kSmallList);
  // The G stands at base 14 and the cut follows it, so the cut is named by base 15.
  EXPECT_EQ(circle.cuts, (std::vector<DigestCut>{{"EcoRI", 15}}));
  EXPECT_EQ(circle.fragments, (std::vector<DigestFragment>{{15, 14, 16, "EcoRI", "EcoRI"}}));
  // The cut itself may fall past the end: BsaI cuts 1 base after GGTCTC.
  const DigestResult wrapped = digest("AAAAAAAAAAGGTCTC", true, {"BsaI"}, kSmallList);
  // The site starts at base 11 and the cut lies 7 bases on, before base 18; on a circle of 16
  // bases that is base 2.
  EXPECT_EQ(wrapped.cuts, (std::vector<DigestCut>{{"BsaI", 2}}));
}

TEST(Digest, EachOrientationOfATypeIISSiteCutsOnce) {
  // GGTCTC forward cuts after base 1 past the site; GAGACC on the reverse
  // strand cuts five bases before it.
  const std::string seq = "AAGGTCTCAAAAAAAAAAAAAAAAAAGAGACCAA";
  const DigestResult result = digest(seq, false, {"BsaI"}, kSmallList);
  // The forward site starts at base 3, so its cut is at 3 + 7 = 10. GAGACC starts at base 27, with
  // five bases between it and the cut, which gives 22.
  EXPECT_EQ(result.cuts, (std::vector<DigestCut>{{"BsaI", 10}, {"BsaI", 22}}));
  EXPECT_EQ(result.fragments.size(), 3u);
  // A linear molecule whose only site lies at its very end is not cut.
  EXPECT_TRUE(digest("AAAAAAAAAGGTCTCA", false, {"BsaI"}, kSmallList).cuts.empty());
}

TEST(Digest, UnknownNamesAreListedOnceInTheOrderAsked) {
  // Names must match in case as well, so "ecori" is unknown although EcoRI is listed.
  EXPECT_EQ(unknown_enzymes({"EcoRI", "Foo", "ecori", "Foo", "BsaI"}, kSmallList),
            (std::vector<std::string>{"Foo", "ecori"}));
}

TEST(DigestEndpoint, AnswersCutsAndFragmentsAndRefusesBadInput) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  const auto post = [&](const std::string& body) { return testing::post_json(*client, "/api/digest", body); };

  // The leading blank and the newline must be removed before the digest: a counted blank would
  // move the cut from 5 to 6.
  const auto answer = post(R"({"sequence": " CCCGAATTCAAAAAAGGATCCTTTT\n", "circular": false, "enzymes": ["EcoRI"]})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(json::parse(answer.body), json::parse(R"({"cuts": [{"enzyme": "EcoRI", "cutPos": 5}],
      "fragments": [{"start": 1, "end": 4, "length": 4, "left": null, "right": "EcoRI"},
                    {"start": 5, "end": 25, "length": 21, "left": "EcoRI", "right": null}]})"));

  struct Refusal {
    std::string body;
    std::string message;
  };
  // The whole answer is compared, so the wording matters down to the singular for one unknown name
  // and the plural for several.
  for (const Refusal& refusal : std::vector<Refusal>{
           {R"({"enzymes": ["EcoRI"]})", "Sequence is required"},
           {R"({"sequence": "ACGT", "enzymes": ["EcoRI", "NotAnEnzyme", "ecori"]})",
            "Unknown enzymes: NotAnEnzyme, ecori"},
           {R"({"sequence": "ACGT", "enzymes": ["Nope"]})", "Unknown enzyme: Nope"},
           {R"({"sequence": "ACGT", "enzymes": "EcoRI"})", "Enzymes must be a list of enzyme names"},
           {R"({"sequence": "ACGT", "enzymes": [1]})", "Enzymes must be a list of enzyme names"},
           {R"({"sequence": "ACGT", "circular": "yes"})", "The circular setting must be true or false"},
       }) {
    const auto refused = post(refusal.body);
    EXPECT_EQ(refused.status, 400) << refusal.body;
    EXPECT_EQ(json::parse(refused.body), json({{"error", refusal.message}})) << refusal.body;
  }
  // 2097153 is one base more than 2 * 1024 * 1024.
  EXPECT_EQ(post(std::string(R"({"sequence": ")") + std::string(2097153, 'A') + R"("})").status, 400);
  EXPECT_EQ(post("[1]").status, 500);
}

TEST(EnzymesEndpoint, ListsEveryEnzymeOnceWithItsDetails) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto answer = testing::get(*service.client(), "/api/enzymes");
  ASSERT_EQ(answer.status, 200);
  const json enzymes = json::parse(answer.body)["enzymes"];
  // The catalogue test at the end expects the same number, so a change to the shipped list means
  // changing both.
  EXPECT_EQ(enzymes.size(), 607u);
  const auto ecori = std::find_if(enzymes.begin(), enzymes.end(), [](const json& e) { return e["name"] == "EcoRI"; });
  ASSERT_NE(ecori, enzymes.end());
  EXPECT_EQ((*ecori)["site"], "GAATTC");
  EXPECT_EQ((*ecori)["length"], 6);
  EXPECT_EQ((*ecori)["typeIIS"], false);
  EXPECT_TRUE((*ecori)["suppliers"].is_array());
}

TEST(EnzymeCatalogue, JoinsTheDetailsToTheListAndFallsBackWithout) {
  testing::TempDir dir;
  const auto details = dir.path() / "enzyme_details.csv";
  // The suppliers are split at semicolons. The field is quoted because one name contains a comma,
  // which would otherwise end the field.
  std::ofstream(details) << "# comment\nname,site,size,fst5,fst3,ovhg,ovhgseq,type_iis,suppliers\n"
                            "EcoRI,GAATTC,6,1,-1,-4,AATT,false,\"New England Biolabs;Nippon Gene Co., Ltd.\"\n"
                            "BsaI,GGTCTC,6,7,5,-4,NNNN,true,New England Biolabs\n";
  const auto catalogue = load_enzyme_catalogue(kSmallList, details);
  // The four rows of the list become three entries, since both orientations of BsaI are one
  // enzyme.
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(catalogue[0].suppliers, (std::vector<std::string>{"New England Biolabs", "Nippon Gene Co., Ltd."}));
  EXPECT_EQ(catalogue[0].ovhg, -4);
  EXPECT_EQ(catalogue[1].name, "BamHI");  // no row: what the list tells
  EXPECT_EQ(catalogue[1].site, "GGATCC");
  EXPECT_TRUE(catalogue[1].suppliers.empty());
  EXPECT_FALSE(catalogue[1].fst5.has_value());
  EXPECT_EQ(catalogue[2].site, "GGTCTC");
  EXPECT_TRUE(catalogue[2].type_iis);

  const auto without = load_enzyme_catalogue(kSmallList, dir.path() / "missing.csv");
  // A missing details file is no error. The site is then taken from the list without its padding,
  // GGTCTCN becoming GGTCTC, which gives the length of 6.
  EXPECT_EQ(without[2].site, "GGTCTC");
  EXPECT_EQ(without[2].length, 6u);
  EXPECT_TRUE(without[2].type_iis);
  EXPECT_FALSE(without[0].type_iis);
}

TEST(EnzymeCatalogue, ShippedListNamesEveryEnzymeOnce) {
  const auto catalogue = load_enzyme_catalogue(shipped_definitions(), testing::run_dir() / "enzyme_details.csv");
  EXPECT_EQ(catalogue.size(), 607u);
  const auto bsai = std::find_if(catalogue.begin(), catalogue.end(), [](const EnzymeInfo& e) { return e.name == "BsaI"; });
  ASSERT_NE(bsai, catalogue.end());
  EXPECT_TRUE(bsai->type_iis);
  EXPECT_EQ(bsai->length, 6u);
}

}  // namespace
}  // namespace tavrel::analysis
