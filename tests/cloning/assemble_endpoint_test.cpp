#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloning/cloning_fixtures.hpp"
#include "support/test_service.hpp"

namespace tavrel::cloning {
namespace {

using nlohmann::json;

class AssembleEndpoint : public ::testing::Test {
 protected:
  AssembleEndpoint() : service_(testing::make_test_context(dir_.path())), client_(service_.client()) {}

  testing::Answer post(const json& body) { return testing::post_json(*client_, "/api/assemble", body.dump()); }

  testing::TempDir dir_;
  testing::InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

json pbad30_json(json enzymes) {
  return {{"name", "pBAD30"},
          {"sequence", fixtures::pbad30()},
          {"circular", true},
          {"enzymes", std::move(enzymes)},
          {"features",
           {{{"name", "MCS"}, {"type", "misc_feature"}, {"start", 2286}, {"end", 2348}, {"strand", "+"}, {"color", "#87ceeb"}},
            {{"name", "araC"}, {"type", "CDS"}, {"start", 1082}, {"end", 1960}, {"strand", "-"}, {"color", "#ffb6c1"},
             {"qualifiers", json::parse(R"([["label", "araC"], ["note", "araC regulator"]])")}}}}};
}

std::string bsai_part(const std::string& bases) { return "TTGGTCTCA" + bases + "TGAGACCTT"; }

json part(const std::string& name, const std::string& bases) {
  return {{"name", name}, {"sequence", bsai_part(bases)}, {"circular", false}};
}

TEST_F(AssembleEndpoint, RestrictionProductCarriesFeaturesJunctionsAndHistory) {
  const json insert = {{"name", "DsRed PCR"},
                       {"sequence", fixtures::dsred_insert().sequence},
                       {"enzymes", {"EcoRI", "HindIII"}},
                       {"features",
                        {{{"name", "DsRed-Express"}, {"type", "CDS"}, {"start", 10}, {"end", 687}, {"strand", "+"},
                          {"color", "#ff7f50"}, {"qualifiers", json::parse(R"([["product", "DsRed-Express"]])")}, {"description", "kept as posted"}}}}};
  const auto answer = post({{"method", "restriction"},
                            {"fragments", {pbad30_json({"EcoRI", "HindIII"}), insert}},
                            {"annotate_junctions", true}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json product = json::parse(answer.body);
  EXPECT_EQ(product["length"], 5556);
  EXPECT_EQ(product["circular"], true);
  EXPECT_EQ(product["junctions"][0],
            json::parse(R"({"position": 2293, "length": 4, "kind": "5' overhang", "sequence": "AATT",
                            "left": "pBAD30", "right": "DsRed PCR", "enzymes": ["EcoRI", "EcoRI"]})"));
  EXPECT_EQ(product["junctions"][1]["position"], 2977);
  EXPECT_EQ(product["warnings"], json::array());
  EXPECT_EQ(product["history"]["method"], "restriction");
  EXPECT_EQ(product["history"]["fragments"], json({"pBAD30", "DsRed PCR"}));
  EXPECT_EQ(product["history"]["enzymes"], json({"EcoRI", "HindIII"}));
  EXPECT_EQ(product["history"]["date"].get<std::string>().size(), 10u);
  EXPECT_EQ(product["plan"][0]["left"], json::parse(R"({"kind": "5' overhang", "overhang": "AGCT", "enzyme": "HindIII"})"));
  EXPECT_EQ(product["plan"][1]["piece"], 2);

  std::map<std::string, std::vector<json>> by_name;
  for (const json& feature : product["features"]) by_name[feature["name"]].push_back(feature);
  // The insert's feature comes back with every member it was posted with.
  EXPECT_EQ(by_name["DsRed-Express"].at(0),
            json::parse(R"({"name": "DsRed-Express", "type": "CDS", "start": 2298, "end": 2975, "strand": "+",
                            "color": "#ff7f50", "qualifiers": [["product", "DsRed-Express"]], "description": "kept as posted"})"));
  EXPECT_EQ(by_name["araC"].at(0)["start"], 1082);
  EXPECT_EQ(by_name["araC"].at(0)["qualifiers"], json::parse(R"([["label", "araC"], ["note", "araC regulator"]])"));
  // The MCS, cut in two by the insert: each part says so and ends fuzzy where it was cut.
  ASSERT_EQ(by_name["MCS"].size(), 2u);
  EXPECT_EQ(by_name["MCS"][0]["segments"], json::parse(R"([{"start": 2286, "end": 2296, "fuzzyEnd": true}])"));
  EXPECT_EQ(by_name["MCS"][0]["qualifiers"], json::parse(R"([["note", "cut at a junction: 11 of 63 bases remain"]])"));
  EXPECT_EQ(by_name["MCS"][1]["segments"], json::parse(R"([{"start": 2977, "end": 2981, "fuzzyStart": true}])"));
  // Junction features were asked for.
  EXPECT_EQ(by_name["EcoRI junction pBAD30/DsRed PCR"].at(0)["start"], 2293);
  EXPECT_EQ(by_name["EcoRI junction pBAD30/DsRed PCR"].at(0)["end"], 2296);
  EXPECT_EQ(by_name["HindIII junction DsRed PCR/pBAD30"].size(), 1u);
}

TEST_F(AssembleEndpoint, OneEnzymeAnswersBothOrientations) {
  json insert = {{"name", "insert"}, {"sequence", std::string("CCGAATTC") + fixtures::dsred_orf() + "GAATTCGG"}};
  const auto answer = post({{"method", "restriction"}, {"enzymes", {"EcoRI"}}, {"fragments", {pbad30_json(nullptr), insert}}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json product = json::parse(answer.body);
  ASSERT_EQ(product["products"].size(), 2u);
  EXPECT_EQ(product["products"][0]["sequence"], product["sequence"]);
  EXPECT_EQ(product["products"][1]["plan"][1]["orientation"], "-");
  EXPECT_EQ(product["warnings"].size(), 1u);
}

// Every plan that cannot work answers 400 with what is wrong, and where.
TEST_F(AssembleEndpoint, PlansThatCannotWorkSayWhichFragmentAndEnd) {
  const std::string orf = fixtures::dsred_orf();
  const std::string filler = "ACGTTGCAAGTCCAGTTAGCATCGGATCAAGTCC";
  const json ecori_hindiii_vector = pbad30_json({"EcoRI", "HindIII"});
  json vector_keeping_piece_5 = ecori_hindiii_vector;
  vector_keeping_piece_5["keep"] = 5;
  struct Case {
    const char* what;
    json body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no method", json::object(), "Method is required"},
      {"unknown method", {{"method", "ligate"}}, "Unknown method: ligate (restriction, gibson or golden_gate)"},
      {"no fragments", {{"method", "gibson"}, {"fragments", json::array()}}, "Fragments are required"},
      {"not a base", {{"method", "gibson"}, {"fragments", {{{"name", "a"}, {"sequence", "ACGTXACGT"}}}}},
       "Fragment 'a': 'X' at 5 is not a base"},
      {"feature outside", {{"method", "gibson"}, {"fragments", {{{"name", "a"}, {"sequence", "ACGTACGT"},
                                                                  {"features", {{{"name", "f"}, {"start", 3}, {"end", 9}}}}}}}},
       "Fragment 'a': feature 'f' lies outside the sequence"},
      {"too long", {{"method", "gibson"}, {"fragments", {{{"name", "a"}, {"sequence", std::string(2097153, 'A')}}}}},
       "Fragment 'a': sequence too long"},
      {"unknown enzyme", {{"method", "restriction"}, {"fragments", {pbad30_json({"FooI"})}}}, "Unknown enzyme: FooI"},
      {"no enzyme", {{"method", "restriction"}, {"fragments", {pbad30_json(nullptr)}}}, "Fragment 'pBAD30': no enzyme given"},
      {"enzyme does not cut",
       {{"method", "restriction"},
        {"fragments", {ecori_hindiii_vector, {{"name", "insert"}, {"sequence", "CCGAATTC" + orf}, {"enzymes", {"EcoRI", "NotI"}}}}}},
       "Fragment 'insert': NotI does not cut it"},
      {"no compatible ends",
       {{"method", "restriction"},
        {"fragments", {ecori_hindiii_vector,
                       {{"name", "insert"}, {"sequence", "CCGAATTC" + orf + "GGATCCGG"}, {"enzymes", {"EcoRI", "BamHI"}}}}}},
       "No compatible ends: the right end of 'insert' (BamHI, 5' overhang GATC) does not join the left end of 'pBAD30' "
       "(HindIII, 5' overhang AGCT)"},
      {"keep out of range",
       {{"method", "restriction"}, {"fragments", {vector_keeping_piece_5}}},
       "Fragment 'pBAD30': keep 5 is not one of its 2 pieces"},
      {"overlap too short",
       {{"method", "gibson"},
        {"fragments", {{{"name", "a"}, {"sequence", orf.substr(0, 300)}}, {{"name", "b"}, {"sequence", orf.substr(290)}}}}},
       "No overlap: the right end of 'a' and the left end of 'b' share fewer than 15 identical bases"},
      {"closing overlap too short",
       {{"method", "gibson"},
        {"fragments", {{{"name", "a"}, {"sequence", orf.substr(0, 300)}}, {{"name", "b"}, {"sequence", orf.substr(280)}}}}},
       "No overlap: the right end of 'b' and the left end of 'a' share fewer than 15 identical bases"},
      {"overlap bounds", {{"method", "gibson"}, {"min_overlap", 0}, {"fragments", {{{"name", "a"}, {"sequence", "ACGT"}}}}},
       "min_overlap must be a whole number from 1 to 1000"},
      {"overlap order",
       {{"method", "gibson"}, {"min_overlap", 40}, {"max_overlap", 30}, {"fragments", {{{"name", "a"}, {"sequence", "ACGT"}}}}},
       "min_overlap must not be greater than max_overlap"},
      {"not type IIS", {{"method", "golden_gate"}, {"enzyme", "EcoRI"}, {"fragments", {part("A", "AATG" + filler + "GCTT")}}},
       "EcoRI does not cut outside its site with an overhang; Golden Gate needs an enzyme such as BsaI"},
      {"part not cut", {{"method", "golden_gate"}, {"fragments", {{{"name", "A"}, {"sequence", filler}}}}},
       "Fragment 'A': BsaI does not cut it"},
      {"cut once", {{"method", "golden_gate"}, {"fragments", {{{"name", "A"}, {"sequence", "TTGGTCTCA" + filler}}}}},
       "Fragment 'A': BsaI cuts it only once (site at 3); a part needs a site at each end"},
      {"internal site",
       {{"method", "golden_gate"}, {"fragments", {part("A", "AATG" + filler + "GCTT"), part("B", "GCTTCCGGTCTCAGCAAATG")}}},
       "Fragment 'B': internal BsaI site at 16; a part needs exactly one site at each end"},
      {"sites facing away",
       {{"method", "golden_gate"}, {"fragments", {{{"name", "A"}, {"sequence", "CCCCCCCCCCTTGAGACCA" + filler + "TGGTCTCTTCCCCCCCCCC"}}}}},
       "Fragment 'A': every piece that BsaI cuts out keeps a site (the sites at 13 and 55 face away from the part)"},
      {"palindromic overhang",
       {{"method", "golden_gate"}, {"fragments", {part("A", "GATC" + filler + "GCTT"), part("B", "GCTT" + filler + "GATC")}}},
       "Fragment 'A': its left overhang GATC is palindromic and would join itself"},
      {"identical overhangs",
       {{"method", "golden_gate"},
        {"fragments", {part("A", "AATG" + filler + "GCTT"), part("B", "GCTT" + filler + "AATG"), part("C", "GCTT" + filler + "CCCA")}}},
       "Identical overhangs: GCTT at the right end of 'A', the left end of 'B' and the left end of 'C'"},
      {"unmatched overhang",
       {{"method", "golden_gate"}, {"fragments", {part("A", "AATG" + filler + "GCTT"), part("B", "GCTA" + filler + "AATG")}}},
       "Fragment 'A': its right overhang GCTT matches no other end"},
  };
  for (const Case& c : cases) {
    const auto answer = post(c.body);
    EXPECT_EQ(answer.status, 400) << c.what;
    const json body = json::parse(answer.body, nullptr, false);
    EXPECT_EQ(body.value("error", std::string()), c.message) << c.what;
  }
}

}  // namespace
}  // namespace tavrel::cloning
