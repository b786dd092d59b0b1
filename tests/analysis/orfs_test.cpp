#include "analysis/orfs.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "analysis/reference_analyses.hpp"
#include "core/sequence.hpp"
#include "support/test_service.hpp"

namespace tavrel::analysis {

void PrintTo(const OrfRecord& orf, std::ostream* out) {
  *out << orf.strand << orf.frame << " " << orf.start << "-" << orf.end << " (" << orf.length << ") "
       << orf.translation;
}

namespace {

using reference::reference_orfs;

std::string random_text(std::mt19937& rng, std::size_t length, std::string_view letters) {
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string out(length, ' ');
  for (char& c : out) c = letters[pick(rng)];
  return out;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// ATG, filler codons, TAA: `codons` codons in all. Its reverse strand holds no ATG.
std::string orf_of(std::size_t codons) { return "ATG" + repeat("GCC", codons - 2) + "TAA"; }

TEST(DetectOrfs, AgreesWithTheLiteralScanOnRandomSequences) {
  std::mt19937 rng(99);
  for (int round = 0; round < 80; ++round) {
    // Few stops in some rounds, so long ORFs and stop-free stretches occur.
    const std::string_view letters = round % 3 == 0 ? "ACGTACGTACGTNRYK" : round % 3 == 1 ? "ACGT" : "AAACGGGGTTTCCCM";
    std::string text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 5000)(rng), letters);
    if (round % 5 == 0) text = "> header 1\n" + text + " 123 u u";
    for (const long long m : {30LL, 60LL, 100LL}) {
      ASSERT_EQ(detect_orfs(text, m), reference_orfs(text, m)) << round << " " << m;
    }
  }
}

TEST(DetectOrfs, AgreesWithTheLiteralScanOnAdversarialSequences) {
  const std::vector<std::string> sequences = {
      repeat("ATG", 3000),                                    // no stop anywhere
      repeat("ATG", 1000) + "TAA" + repeat("ATG", 1000),      // one stop, then none
      repeat("ATGNNN", 800) + "TGA",                          // N codons are neither start nor stop
      repeat("ATGCC", 900) + "TAG",                           // ATG in every frame
      repeat(orf_of(9) + orf_of(12), 200),                    // ORFs either side of the minimum
      repeat("A", 5000) + "TGA" + repeat("CAT", 1000),        // ORFs on the reverse strand only
      repeat("ATGTAA", 1000),                                 // the shortest ORFs back to back
  };
  for (const std::string& text : sequences) {
    for (const long long m : {6LL, 30LL, 100LL}) ASSERT_EQ(detect_orfs(text, m), reference_orfs(text, m));
  }
  // The full-length stop-free sequence finishes (linear) and has no ORF.
  EXPECT_TRUE(detect_orfs(repeat("ATG", 2097152 / 3), 100).empty());
}

TEST(DetectOrfs, StepsAndCoordinates) {
  // With the minimum 30 an ORF of 30 bases is reported and one of 27 is not.
  EXPECT_EQ(detect_orfs(orf_of(10), 30), (std::vector<OrfRecord>{{1, 30, "+", 0, 30, "MAAAAAAAA"}}));
  EXPECT_TRUE(detect_orfs(orf_of(9) + "CC", 30).empty());
  // A sequence shorter than the minimum has no ORFs even when one fits.
  EXPECT_TRUE(detect_orfs(orf_of(10), 31).empty());
  // An in-frame ATG inside an ORF starts none of its own.
  EXPECT_EQ(detect_orfs("ATGGCCATG" + repeat("GCC", 3) + "TAA", 6),
            (std::vector<OrfRecord>{{1, 21, "+", 0, 21, "MAMAAA"}}));
  // A forward text of 36 whose reverse strand begins with a 30-base ORF.
  const std::string text = core::reverse_complement(orf_of(10) + "CCCCCC");
  EXPECT_EQ(detect_orfs(text, 30), (std::vector<OrfRecord>{{7, 36, "-", 0, 30, "MAAAAAAAA"}}));
  // A reverse-strand ORF translates the codons as that strand reads them (TTY is F).
  const std::string ambiguous = "TTA" + repeat("GGC", 7) + "RAACAT";
  EXPECT_EQ(detect_orfs(ambiguous, 30), (std::vector<OrfRecord>{{1, 30, "-", 0, 30, "MFAAAAAAA"}}));
  // Positions count on the cleaned sequence; lower case and U are read.
  EXPECT_EQ(detect_orfs("12 c\n" + std::string("aug") + repeat("gcc", 8) + "uaa", 30),
            (std::vector<OrfRecord>{{2, 31, "+", 1, 30, "MAAAAAAAA"}}));
  // An ATG followed in frame only by N codons has no ORF.
  EXPECT_TRUE(detect_orfs("ATG" + repeat("NNN", 40), 30).empty());
  EXPECT_TRUE(detect_orfs(orf_of(40), 30, /*has_seq_toolkit=*/false).empty());
}

TEST(TranslateFrame, SixFramesOverBothStrands) {
  const std::string seq = "ATGAAACCCGGGTTTAG";  // reverse complement: CTAAACCCGGGTTTCAT
  const std::vector<std::string> expected = {"MKPGF", "*NPGL", "ETRV*", "LNPGF", "*TRVS", "KPGFH"};
  for (int frame = 0; frame < 6; ++frame) EXPECT_EQ(translate_frame(seq, frame), expected[frame]) << frame;
  EXPECT_EQ(translate_frame("atg 1 uaa", 0), "M*");
  // The reverse strand complements ambiguity codes: YAARCC reads GGY TTR there.
  EXPECT_EQ(translate_frame("YAARCC", 3), "GL");
  EXPECT_EQ(translate_frame("AT", 2), "");
  EXPECT_EQ(translate_frame(seq, 0, /*has_seq_toolkit=*/false), "");
}

// The ORF lengths reported for a sequence holding ORFs of these lengths tell
// which minimum the endpoint used.
constexpr std::size_t kProbeCodons[] = {10, 11, 16, 17, 33, 34, 666, 667};

std::string probe_sequence() {
  std::string text;
  for (const std::size_t codons : kProbeCodons) text += orf_of(codons) + "TTT";
  return text;
}

std::size_t orfs_reported(testing::InProcessService& service, const std::string& min_length_json) {
  const std::string body = R"({"sequence": ")" + probe_sequence() + R"(", "minLength": )" + min_length_json + "}";
  const auto client = service.client();
  const testing::Answer answer = testing::post_json(*client, "/api/detect-orfs", body);
  EXPECT_EQ(answer.status, 200) << min_length_json << answer.body;
  return answer.status == 200 ? nlohmann::json::parse(answer.body)["orfs"].size() : 0;
}

TEST(DetectOrfsEndpoint, MinLengthIsConvertedAndClamped) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  // Minimum 30 reports all 8, 50 reports 5, 100 reports 3 and 2000 reports 1.
  struct Case {
    std::string json;
    std::size_t reported;
  };
  for (const Case& c : std::vector<Case>{{"null", 3},        {"0", 3},
                                         {"false", 3},       {"\"\"", 3},
                                         {"[]", 3},          {"10", 8},
                                         {"-7", 8},          {"true", 8},
                                         {"\"0\"", 8},       {"5000", 1},
                                         {"50.9", 5},        {"-50.9", 8},
                                         {"\"50\"", 5},      {"\" +50\\n\"", 5},
                                         {"1e300", 1},       {"18446744073709551615", 1},
                                         {"\"99999999999999999999999\"", 1},
                                         {"\"-99999999999999999999\"", 8}}) {
    EXPECT_EQ(orfs_reported(service, c.json), c.reported) << c.json;
  }
  const auto client = service.client();
  for (const std::string bad : {"\"2.5\"", "\"abc\"", "\"\\u0665\"", "\"+\"", "[1]", "{\"a\": 1}"}) {
    const testing::Answer answer =
        testing::post_json(*client, "/api/detect-orfs", R"({"sequence": "ATG", "minLength": )" + bad + "}");
    EXPECT_EQ(answer.status, 500) << bad;
    EXPECT_EQ(answer.body, R"({"error":"An error occurred"})") << bad;
  }
}

TEST(DetectOrfsEndpoint, AnswersTheOrfRecords) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  const auto answer = testing::post_json(*client, "/api/detect-orfs",
                                         R"({"sequence": ")" + orf_of(10) + R"(", "minLength": 30})");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(nlohmann::json::parse(answer.body),
            nlohmann::json::parse(R"({"orfs": [{"start": 1, "end": 30, "strand": "+", "frame": 0,
                                               "length": 30, "translation": "MAAAAAAAA"}]})"));
}

TEST(TranslateFrameEndpoint, FrameIsConvertedClampedAndEchoed) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  const std::string seq = "ATGAAACCCGGGTTTAG";
  struct Case {
    std::string json;
    int frame;
  };
  for (const Case& c : std::vector<Case>{{"null", 0}, {"0", 0}, {"9", 5}, {"-1", 0}, {"\"4\"", 4}, {"3.9", 3},
                                         {"true", 1}}) {
    const auto answer = testing::post_json(*client, "/api/translate-frame",
                                           R"({"sequence": ")" + seq + R"(", "frame": )" + c.json + "}");
    ASSERT_EQ(answer.status, 200) << c.json;
    const auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body["frame"], c.frame) << c.json;
    EXPECT_EQ(body["translation"], translate_frame(seq, c.frame)) << c.json;
  }
  const auto bad = testing::post_json(*client, "/api/translate-frame", R"({"sequence": "ATG", "frame": "x"})");
  EXPECT_EQ(bad.status, 500);
}

// Six frames in one answer, each exactly the one-frame translation, ambiguity
// codes, a trailing partial codon and the reverse strand included.
TEST(TranslateFramesEndpoint, EveryFrameEqualsItsOneFrameTranslation) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  for (const std::string seq : {"ATGAAACCCGGGTTTAG", "atgRAAyccNNNgg-tt u", "A", "AC", "GGGCCCTTTAAA"}) {
    const auto answer = testing::post_json(*client, "/api/translate-frames", nlohmann::json{{"sequence", seq}}.dump());
    ASSERT_EQ(answer.status, 200) << seq;
    const auto translations = nlohmann::json::parse(answer.body).at("translations");
    ASSERT_EQ(translations.size(), 6u);
    for (int frame = 0; frame < 6; ++frame) EXPECT_EQ(translations[frame], translate_frame(seq, frame)) << seq;
  }
}

// The answers written as text are byte for byte the JSON writer's form of them.
TEST(TranslateFramesEndpoint, AnswersAreTheJsonWritersText) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  const std::string seq = "atgRAAyccNNNgg-tt uTAG";
  const std::string body = nlohmann::json{{"sequence", seq}, {"frame", 4}}.dump();
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (int frame = 0; frame < 6; ++frame) frames.push_back(translate_frame(seq, frame));
  EXPECT_EQ(testing::post_json(*client, "/api/translate-frames", body).body,
            nlohmann::ordered_json({{"translations", frames}}).dump());
  EXPECT_EQ(testing::post_json(*client, "/api/translate-frame", body).body,
            nlohmann::ordered_json({{"translation", translate_frame(seq, 4)}, {"frame", 4}}).dump());
}

TEST(SequenceToolkitAbsent, OrfsAndTranslationAnswerTheirReducedForms) {
  testing::TempDir dir;
  http::ServiceContext context = testing::make_test_context(dir.path());
  context.facilities.has_seq_toolkit = false;
  testing::InProcessService service(std::move(context));
  const auto client = service.client();
  const std::string body = R"({"sequence": ")" + orf_of(40) + R"(", "frame": 9})";
  EXPECT_EQ(testing::post_json(*client, "/api/detect-orfs", body).body, R"({"orfs":[]})");
  const auto translation = testing::post_json(*client, "/api/translate-frame", body);
  EXPECT_EQ(translation.status, 200);
  EXPECT_EQ(nlohmann::json::parse(translation.body), nlohmann::json::parse(R"({"translation": "", "frame": 5})"));
  EXPECT_EQ(testing::post_json(*client, "/api/translate-frames", body).body,
            R"({"translations":["","","","","",""]})");
}

// The frame rules shared by the sequence endpoints of this area.
TEST(SequenceAnalysisEndpoints, SequenceInputRuleAndGuard) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {{"null", 400, "Sequence is required"},
                                   {"0", 400, "Sequence is required"},
                                   {R"({"sequence": " \n\t"})", 400, "Sequence is required"},
                                   {R"({"sequence": ")" + std::string(2097153, 'A') + "\"}", 400, "Sequence too long"},
                                   {"[1]", 500, "An error occurred"},
                                   {R"({"sequence": 5})", 500, "An error occurred"},
                                   {"{not json", 500, "An error occurred"}};
  for (const std::string path :
       {"/api/detect-restriction-sites", "/api/detect-orfs", "/api/translate-frame", "/api/translate-frames"}) {
    for (const Case& c : cases) {
      const auto answer = testing::post_json(*client, path, c.body);
      EXPECT_EQ(answer.status, c.status) << path << " " << c.body.substr(0, 40);
      EXPECT_EQ(answer.body, nlohmann::json({{"error", c.error}}).dump()) << path << " " << c.body.substr(0, 40);
    }
    // Digits count toward the limit but clean away, so the analysis itself is quick.
    const auto longest = testing::post_json(*client, path, R"({"sequence": " )" + std::string(2097152, '1') + " \"}");
    EXPECT_EQ(longest.status, 200) << path;
  }
}

}  // namespace
}  // namespace tavrel::analysis
