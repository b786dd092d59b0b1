// Primer analysis: every number equals what oligotm, ntthal and primer3_core
// print for the same primer and conditions; the warnings; the endpoints' checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/child_process.hpp"
#include "primers/primer_analysis.hpp"
#include "support/test_service.hpp"

namespace tavrel::testing {
namespace {

using nlohmann::json;

// The reaction conditions in the order the helpers fill them: the first three in mM, dna in nM.
struct Conditions {
  double mv, dv, dntp, dna;
};
// Expected values for requests that name no conditions are computed with these numbers, so they
// must equal the service's defaults. If a default changes there, it must change here.
constexpr Conditions kDefaults{50, 1.5, 0.6, 50};

// The %g format writes 50 as 50 and 1.5 as 1.5. It keeps six significant digits, which is enough
// for the values used here.
std::vector<std::string> salt_arguments(const Conditions& c) {
  const auto text = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return std::string(buffer);
  };
  return {"-mv", text(c.mv), "-dv", text(c.dv), "-n", text(c.dntp), "-d", text(c.dna)};
}

// Runs the installed program, so the expected value is not a stored number and follows the primer3
// on the machine. stod reads the number at the start of the output and throws if there is none,
// which fails the test.
double oligotm_output(const std::string& primer, const Conditions& c) {
  std::vector<std::string> arguments = salt_arguments(c);
  arguments.push_back(primer);
  return std::stod(core::run_program("/usr/bin/oligotm", arguments, {}).output);
}

// {dG in kcal/mol, Tm} from ntthal's first line, or null when it finds no structure.
json ntthal_output(const std::string& mode, const std::string& s1, const std::string& s2, const Conditions& c) {
  std::vector<std::string> arguments = salt_arguments(c);
  arguments.insert(arguments.end(), {"-a", mode, "-s1", s1});
  // A hairpin forms within one strand, so -s2 is left out when there is no second sequence.
  if (!s2.empty()) arguments.insert(arguments.end(), {"-s2", s2});
  const core::ProgramRun run = core::run_program("/usr/bin/ntthal", arguments, {});
  const std::size_t dg = run.output.find("dG = ");
  // The service also answers null for a primer without structure, so callers can compare the two
  // JSON values whole.
  if (dg == std::string::npos) return nullptr;
  const std::size_t t = run.output.find("t = ", dg);
  // ntthal prints dG in cal/mol, so -6018 becomes -6.018. stod stops at the first character that
  // cannot belong to the number, so the text after it does no harm.
  return json{{"dg", std::stod(run.output.substr(dg + 5)) / 1000.0}, {"tm", std::stod(run.output.substr(t + 4))}};
}

double end_stability_output(const std::string& primer) {
  // primer3_core reads tag=value lines up to a line holding a single =. PRIMER_PICK_ANYWAY and the
  // minimum size of 1 make it report on primers that its usual limits would reject.
  const std::string input = "PRIMER_TASK=check_primers\nSEQUENCE_PRIMER=" + primer +
                            "\nPRIMER_PICK_ANYWAY=1\nPRIMER_MIN_SIZE=1\n=\n";
  const std::string out = core::run_program("/usr/bin/primer3_core", {}, input).output;
  const std::string tag = "PRIMER_LEFT_0_END_STABILITY=";
  return std::stod(out.substr(out.find(tag) + tag.size()));
}

class PrimerAnalysisTest : public ::testing::Test {
 protected:
  PrimerAnalysisTest() : service_(make_test_context(dir_.path())), client_(service_.client()) {}
  // The failure message carries path and request, because tables of cases go through this one
  // helper and the line alone would not tell which case failed.
  json post(const std::string& path, const json& body, int expected_status = 200) {
    const Answer answer = post_json(*client_, path, body.dump());
    EXPECT_EQ(answer.status, expected_status) << path << " " << body.dump() << ": " << answer.body;
    return json::parse(answer.body);
  }
  // Members are built in this order and each needs the one before it; they are destroyed in
  // reverse, so the client never outlives the service.
  TempDir dir_;
  InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PrimerAnalysisTest, ValuesEqualThePrimer3ProgramsOutput) {
  const std::vector<std::string> primers{
      "GTAAAACGACGGCCAGT",                  // M13 forward
      "CAGGAAACAGCTATGAC",                  // M13 reverse
      "TAATACGACTCACTATAGGG",               // T7 promoter
      "ATGCCATAGCATTTTTATCC",               // pBAD forward
      "GGGGCCCCAAAAGGGGCCCC",               // strong hairpin
      "GAATTCGAATTCGAATTC",                 // self-complementary
      "AAAAAAAAAATTTTTTTTTT",
      "TTAGCAGAATTCCTCGGTACCCGGGGATCCTC",   // EcoRI tail on a pBAD30 primer
  };
  // The first round sends the sequence alone and so tests the defaults as well. The second sends
  // all four conditions, with two of them at zero.
  for (const bool custom : {false, true}) {
    const Conditions c = custom ? Conditions{100, 0, 0, 250} : kDefaults;
    for (const std::string& primer : primers) {
      json body{{"sequence", primer}};
      if (custom) body.update({{"mv_mM", c.mv}, {"dv_mM", c.dv}, {"dntp_mM", c.dntp}, {"dna_nM", c.dna}});
      const json answer = post("/api/primers/analyze", body);
      SCOPED_TRACE(body.dump());
      // Doubles are compared exactly, so rounding or reformatting of the program's number inside
      // the service would show.
      EXPECT_EQ(answer["tm"].get<double>(), oligotm_output(primer, c));
      EXPECT_EQ(answer["hairpin"], ntthal_output("HAIRPIN", primer, "", c));
      // A self-dimer is the primer paired with a second copy of itself, hence the same sequence
      // twice.
      EXPECT_EQ(answer["self_dimer"], ntthal_output("ANY", primer, primer, c));
      // The service gives this value with the opposite sign to primer3_core. The helper takes no
      // conditions, so the value must be the same in both rounds.
      EXPECT_EQ(answer["three_prime_stability"].get<double>(), -end_stability_output(primer));
      EXPECT_EQ(answer["length"], primer.size());
    }
  }
}

TEST_F(PrimerAnalysisTest, AnswerFormAndWarnings) {
  const json answer = post("/api/primers/analyze", {{"sequence", " gggg ccccaaaaggggcccc\n"}});
  EXPECT_EQ(answer["sequence"], "GGGGCCCCAAAAGGGGCCCC");
  // Sixteen of the 20 bases are G or C. The spaces and the newline in the request must not count
  // towards the length.
  EXPECT_DOUBLE_EQ(answer["gc_percent"].get<double>(), 80.0);
  // primer3's own report of that hairpin: 82.88 °C.
  EXPECT_NEAR(answer["hairpin"]["tm"].get<double>(), 82.88, 0.01);
  EXPECT_NEAR(answer["hairpin"]["dg"].get<double>(), -6.018, 0.001);
  const std::vector<std::string> warnings = answer["warnings"];
  const std::vector<std::string> expected_start{"Run of 4 G at position 1", "Run of 4 C at position 5",
                                                "Run of 4 A at position 9", "Run of 4 G at position 13",
                                                "Run of 4 C at position 17", "More than 3 G or C in the last 5 bases"};
  // Taking begin() + 6 below is valid only when there are at least six warnings.
  ASSERT_GE(warnings.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(warnings.begin(), warnings.begin() + 6), expected_start);
  // The sequence warnings come first in a fixed order; this one may stand anywhere after them, so
  // it is searched for. Its text rounds 82.88 to 82.9.
  EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                         [](const std::string& w) { return w.starts_with("Hairpin Tm 82.9 °C is within"); }),
            warnings.end());

  // A primer without structure and with a good Tm has no warnings.
  const json clean = post("/api/primers/analyze", {{"sequence", "GCTGTTATGGCCGCGTTTGT"}});
  EXPECT_EQ(clean["hairpin"], nullptr);
  EXPECT_EQ(clean["warnings"], json::array());
}

TEST_F(PrimerAnalysisTest, SequenceWarningsTable) {
  struct Case {
    std::string primer;
    std::vector<std::string> warnings;
  };
  // A run is reported from four equal bases on, so the AAA in the third case passes. In the last
  // five bases, CGTAC with three G or C passes and GGGGT with four does not. Runs are listed
  // before the warnings about the end.
  const std::vector<Case> cases{
      {"ACGTACGTACGTACGTAC", {}},
      {"ACGTTTTTACGTACGTAC", {"Run of 5 T at position 4"}},
      {"ACGTACGTACGTAAATTA", {"No GC clamp: no G or C in the last 5 bases"}},
      {"ACGTACGTACGTAGCGCG", {"More than 3 G or C in the last 5 bases"}},
      {"ACGTACGTACGTAGGGGT", {"Run of 4 G at position 14", "More than 3 G or C in the last 5 bases"}},
  };
  for (const Case& c : cases) EXPECT_EQ(primers::sequence_warnings(c.primer), c.warnings) << c.primer;
}

TEST_F(PrimerAnalysisTest, LongPrimersSkipStructuresNtthalCannotCompute) {
  const std::string long_primer = std::string(40, 'A') + "GCTAGCATCGATCGATCGTAGCTAGCTAGCTAG";  // 73 bases
  const json answer = post("/api/primers/analyze", {{"sequence", long_primer}});
  // Here null means not computed, the same value as for no structure; the warning at the end of
  // the list tells the two apart. Tm has no such limit and is still given.
  EXPECT_EQ(answer["hairpin"], nullptr);
  EXPECT_EQ(answer["self_dimer"], nullptr);
  EXPECT_EQ(answer["tm"].get<double>(), oligotm_output(long_primer, kDefaults));
  EXPECT_EQ(answer["warnings"].back(), "Hairpin and self-dimer are not computed for primers longer than 60 bases");
}

TEST_F(PrimerAnalysisTest, PairAddsHeteroDimerAndTmDifference) {
  const std::string forward = "GAATTCGCGGCCGCTTCTAG";
  const std::string reverse = "CTAGAAGCGGCCGCGAATTC";  // its full complement
  const json answer = post("/api/primers/analyze-pair", {{"forward", forward}, {"reverse", reverse}});
  EXPECT_EQ(answer["hetero_dimer"], ntthal_output("ANY", forward, reverse, kDefaults));
  EXPECT_EQ(answer["forward"]["tm"].get<double>(), oligotm_output(forward, kDefaults));
  // The difference has no sign, so the order of the primers does not change it. The comparison
  // allows for rounding in the last places of the subtraction.
  EXPECT_DOUBLE_EQ(answer["tm_difference"].get<double>(),
                   std::fabs(oligotm_output(forward, kDefaults) - oligotm_output(reverse, kDefaults)));
  // The primers pair along all 20 bases, so the dimer warning is expected ahead of others.
  const std::string first_warning = answer["warnings"][0];
  EXPECT_TRUE(first_warning.starts_with("Hetero-dimer Tm ")) << first_warning;

  // The second primer is all A and T and melts well below the first, so here the Tm warning leads.
  const json apart = post("/api/primers/analyze-pair", {{"forward", "GTAAAACGACGGCCAGT"}, {"reverse", "AAAAAAAAAATTTTTTTTTT"}});
  EXPECT_TRUE(apart["warnings"][0].get<std::string>().starts_with("Tm difference ")) << apart.dump();
}

TEST_F(PrimerAnalysisTest, BadInputNamesTheProblem) {
  struct Case {
    std::string path;
    json body;
    int status;
    std::string message;
  };
  // The é takes two bytes in UTF-8 and must be quoted whole, not as its first byte. A number sent
  // as a string is refused, not converted. An array in place of an object gets no field message
  // but the general one with status 500.
  const std::vector<Case> cases{
      {"/api/primers/analyze", json::object(), 400, "Sequence is required"},
      {"/api/primers/analyze", {{"sequence", "ACGTNNACGTACGT"}}, 400,
       "Primer may hold only A, C, G and T, not \"N\""},
      {"/api/primers/analyze", {{"sequence", "ACGTé"}}, 400, "Primer may hold only A, C, G and T, not \"é\""},
      {"/api/primers/analyze", {{"sequence", "ACGTA"}}, 400, "Primer is shorter than 6 bases"},
      {"/api/primers/analyze", {{"sequence", std::string(201, 'A')}}, 400, "Primer is longer than 200 bases"},
      {"/api/primers/analyze", {{"sequence", "ACGTACGTAC"}, {"dv_mM", -1}}, 400, "dv_mM must not be negative"},
      {"/api/primers/analyze", {{"sequence", "ACGTACGTAC"}, {"dna_nM", 0}}, 400, "dna_nM must be greater than 0"},
      {"/api/primers/analyze", {{"sequence", "ACGTACGTAC"}, {"mv_mM", "50"}}, 400, "mv_mM must be a number"},
      {"/api/primers/analyze", json::array({1}), 500, "An error occurred"},
      {"/api/primers/analyze-pair", {{"forward", "ACGTACGTAC"}}, 400, "Reverse primer is required"},
  };
  for (const Case& c : cases) EXPECT_EQ(post(c.path, c.body, c.status), json({{"error", c.message}})) << c.body.dump();
}

TEST_F(PrimerAnalysisTest, ZeroMagnesiumIsAValueNotTheDefault) {
  // If zero were read as a missing value, Tm would be computed with 1.5 and 0.6 instead. The two
  // fields left out still take their defaults of 50.
  const json none = post("/api/primers/analyze", {{"sequence", "GTAAAACGACGGCCAGT"}, {"dv_mM", 0}, {"dntp_mM", 0}});
  EXPECT_EQ(none["tm"].get<double>(), oligotm_output("GTAAAACGACGGCCAGT", {50, 0, 0, 50}));
}

TEST(Primer3Tools, MissingProgramIsReportedByName) {
  primers::Primer3Programs programs;
  programs.oligotm = "/nonexistent/oligotm";
  // The message is checked, which EXPECT_THROW cannot do. FAIL covers a call that returns
  // normally, and an exception of another type escapes and fails the test.
  try {
    primers::melting_temperature(programs, "ACGTACGTACGT", {});
    FAIL() << "no failure";
  } catch (const primers::Primer3Failure& failure) {
    EXPECT_STREQ(failure.what(), "primer3 is not installed (/nonexistent/oligotm is missing)");
  }
}

TEST(Primer3Tools, NtthalAnswersAreReadOrRefused) {
  // Reading an answer has three outcomes: a structure, an empty result when ntthal says that none
  // could be calculated, and Primer3Failure for an error message or a number that cannot be read.
  // An error must not pass for a primer without structure.
  const auto found = primers::parse_ntthal_answer(
      "Calculated thermodynamical parameters for dimer:\tdS = -291.622\tdH = -101000\tdG = -10553.4\tt = 34.9794\n", "");
  ASSERT_TRUE(found);
  EXPECT_DOUBLE_EQ(found->dg_kcal_per_mol, -10.5534);
  EXPECT_DOUBLE_EQ(found->tm, 34.9794);
  EXPECT_FALSE(primers::parse_ntthal_answer("", "No secondary structure could be calculated\n"));
  EXPECT_THROW(primers::parse_ntthal_answer("", "Error: Both sequences longer than 60\n"), primers::Primer3Failure);
  EXPECT_THROW(primers::parse_ntthal_answer("Calculated thermodynamical parameters: dG = x\n", ""),
               primers::Primer3Failure);
}

}  // namespace
}  // namespace tavrel::testing
