/*
 * Sends request bodies over HTTP to a service running in the test process and checks the status
 * and JSON that /api/parse-snapgene answers. Stored files are encoded by the local base64 helper,
 * wrapped as a content field and posted through the fixture class, which gives each test its own
 * directory, service and client. The tests cover the maps of good files, the choice between
 * content and base64, the two refusal messages, the length limit, and a service set up without a
 * SnapGene reader.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "snapgene_test_files.hpp"
#include "support/test_service.hpp"

namespace {

namespace t = tavrel::testing;
using nlohmann::json;

constexpr const char* kPath = "/api/parse-snapgene";
// Counts characters of Base64 text, not decoded bytes: 10485760 characters decode to 7864320
// bytes. Being a multiple of four, it is also a complete Base64 length, so a text of exactly this
// size can get as far as the file reader.
constexpr std::size_t kMaxBase64Length = 10485760;

// Turns each three bytes into four characters and pads the last group with "=". The single byte
// "A" (0x41) becomes the group 0x410000 and so "QQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Missing bytes are shifted in as zeros, so a group always fills 24 bits. The cast keeps bytes
    // from 0x80 up from being sign-extended over the bits already collected.
    for (std::size_t j = 0; j < 3; ++j) group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    // n input bytes need n + 1 characters, hence j <= n; the shifts 18, 12, 6 and 0 pick the
    // six-bit pieces from the top.
    for (std::size_t j = 0; j < 4; ++j) text.push_back(j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=');
  }
  return text;
}

std::string content_body(std::string_view bytes) { return json({{"content", base64(bytes)}}).dump(); }

class SnapGeneEndpoint : public ::testing::Test {
 protected:
  // The order of these members matters: the service is built from the directory's path and the
  // client from the service. Destruction runs the other way, so the client goes first and the
  // directory last.
  t::TempDir dir_;
  t::InProcessService service_{t::make_test_context(dir_.path())};
  std::unique_ptr<httplib::Client> client_ = service_.client();

  t::Answer post(const std::string& body) { return t::post_json(*client_, kPath, body); }
};

TEST_F(SnapGeneEndpoint, AnswersTheParsedMapOfAnUploadedFile) {
  const t::Answer answer = post(content_body(t::snapgene_fixture("sample-d.dna")));
  // Stops here on a failure, printing the answer, instead of reading map fields from an error
  // body.
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json map = json::parse(answer.body);
  EXPECT_EQ(map["name"], "Untitled");
  EXPECT_EQ(map["sequenceLength"], 1000);
  EXPECT_EQ(map["sequence"].get<std::string>().size(), 1000u);
  EXPECT_EQ(map["topology"], "linear");
  ASSERT_EQ(map["features"].size(), 4u);
  // Compares the whole object, so an extra or missing key fails as well. A feature of one part
  // therefore has no segments key, and qualifiers are a list of pairs, which leaves room for both
  // notes.
  EXPECT_EQ(map["features"][2],
            json({{"start", 701},
                  {"end", 720},
                  {"name", "FeatureC"},
                  {"color", "#a6acb3"},
                  {"strand", "+"},
                  {"type", "misc_feature"},
                  {"qualifiers", json::array({json::array({"label", "FeatureC"}),
                                              json::array({"note", "Sample feature C, with explicit label"}),
                                              json::array({"note", "Another note for sample feature C"})})}}));
}

TEST_F(SnapGeneEndpoint, KeepsTheSp6PromoterAcrossTheOriginOfPfaKanMx4) {
  const t::Answer answer = post(content_body(t::snapgene_fixture("pFA-KanMX4.dna")));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json sp6 = json::parse(answer.body)["features"][0];
  EXPECT_EQ(sp6["name"], "SP6 promoter");
  // The start lies above the end because the feature crosses the origin of a circular map;
  // exchanging the two would describe nearly the whole plasmid.
  EXPECT_EQ(sp6["start"], 3925);
  EXPECT_EQ(sp6["end"], 2);
  EXPECT_EQ(sp6["type"], "promoter");
}

TEST_F(SnapGeneEndpoint, TakesBase64WhenContentIsNotSetAndSkipsLineBreaks) {
  std::string wrapped = base64(t::snapgene_fixture("pFA-KanMX4.dna"));
  // Breaks the text after every 76 characters. The step is 78 because each insertion adds two: the
  // first break goes in at 76, the next at 154, which is 76 + 2 + 76.
  for (std::size_t at = 76; at < wrapped.size(); at += 78) wrapped.insert(at, "\r\n");
  const t::Answer answer = post(json({{"content", ""}, {"base64", "  " + wrapped + "\n"}}).dump());
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(json::parse(answer.body)["name"], "pFA6-kanMX4");
}

TEST_F(SnapGeneEndpoint, AnswersFailuresWithTheirMessages) {
  const std::string file = t::snapgene_fixture("pFA-KanMX4.dna");
  std::string flipped = file;
  // The first packet takes a 5-byte header and 14 bytes of content, so the DNA packet starts at
  // offset 19 with its kind byte, and offset 20 is the highest byte of its length.
  flipped[14 + 5 + 1] = static_cast<char>(flipped[14 + 5 + 1] ^ 0x80);  // DNA packet length runs past the end
  struct Case {
    const char* what;
    std::string body;
    const char* message;
  };
  // Two kinds of failure are told apart. A body or field that is empty, null, 0 or false counts as
  // nothing provided, and so does text that trims to nothing; anything else that cannot be read
  // gets the parse message. "QUJDR" is incomplete because its fifth character carries six bits,
  // less than a byte.
  const Case cases[] = {
      {"no body", "", "No file content (base64) provided"},
      {"null body", "null", "No file content (base64) provided"},
      {"empty object", "{}", "No file content (base64) provided"},
      {"body of 0", "0", "No file content (base64) provided"},
      {"body of false", "false", "No file content (base64) provided"},
      {"empty list body", "[]", "No file content (base64) provided"},
      {"empty text body", R"("")", "No file content (base64) provided"},
      {"content of spaces", R"({"content": "   \n "})", "No file content (base64) provided"},
      {"content of 0 and no base64", R"({"content": 0, "base64": ""})", "No file content (base64) provided"},
      {"body not JSON", "{content:", "Failed to parse SnapGene file"},
      {"body a list", "[1]", "Failed to parse SnapGene file"},
      {"body a text", R"("UUJE")", "Failed to parse SnapGene file"},
      {"body true", "true", "Failed to parse SnapGene file"},
      {"content a number", R"({"content": 12})", "Failed to parse SnapGene file"},
      // A set `content` is the value taken, even when it is no text and `base64` holds a good file.
      {"content a number beside base64", json({{"content", 12}, {"base64", base64(file)}}).dump(), "Failed to parse SnapGene file"},
      {"base64 a number", R"({"content": "", "base64": 7})", "Failed to parse SnapGene file"},
      {"content a list", R"({"content": ["QUJD"]})", "Failed to parse SnapGene file"},
      {"Base64 beyond ASCII", R"({"content": "QUJD\u00e9"})", "Failed to parse SnapGene file"},
      {"Base64 incomplete", R"({"content": "QUJDR"})", "Failed to parse SnapGene file"},
      {"not a SnapGene file", content_body("LOCUS       pUC19  2686 bp  DNA  circular"), "Failed to parse SnapGene file"},
      {"truncated file", content_body(file.substr(0, file.size() / 2)), "Failed to parse SnapGene file"},
      {"bit-flipped file", content_body(flipped), "Failed to parse SnapGene file"},
  };
  for (const Case& c : cases) {
    const t::Answer answer = post(c.body);
    EXPECT_EQ(answer.status, 400) << c.what;
    // Compares the exact text, so the answer holds the error key alone and gives no detail about
    // the cause.
    EXPECT_EQ(answer.body, json({{"error", c.message}}).dump()) << c.what;
  }
  // The service keeps serving after every refusal.
  EXPECT_EQ(post(content_body(file)).status, 200);
}

TEST_F(SnapGeneEndpoint, LimitsTheBase64TextAfterTrimming) {
  // Exactly the limit passes the length check (and then fails as no SnapGene file).
  const std::string at_limit(kMaxBase64Length, 'A');
  // The four whitespace characters around the text would push it over the limit if they were
  // counted before trimming.
  const t::Answer passes = post(json({{"content", " \n" + at_limit + "\t "}}).dump());
  EXPECT_EQ(passes.status, 400);
  EXPECT_EQ(passes.body, R"({"error":"Failed to parse SnapGene file"})");
  const t::Answer too_large = post(json({{"content", at_limit + "A"}}).dump());
  EXPECT_EQ(too_large.status, 400);
  EXPECT_EQ(too_large.body, R"({"error":"File too large"})");
  // Characters are counted, not bytes: two more bytes than the limit in two-byte characters pass.
  const t::Answer by_characters = post(json({{"content", std::string(kMaxBase64Length - 2, 'A') + "\u00e9\u00e9"}}).dump());
  // The two "é" bring the text to exactly the limit in characters but to two above it in UTF-8
  // bytes. A byte count would answer "File too large"; here the text goes on and fails because "é"
  // is not in the Base64 alphabet.
  EXPECT_EQ(by_characters.body, R"({"error":"Failed to parse SnapGene file"})");
}

TEST(SnapGeneEndpointWithoutReader, RefusesWith500BeforeReadingTheBody) {
  t::TempDir dir;
  tavrel::http::ServiceContext context = t::make_test_context(dir.path());
  // Must be set before the context is moved into the service below.
  context.facilities.has_snapgene = false;
  t::InProcessService service(std::move(context));
  const auto client = service.client();
  // One body is not JSON and the other is well formed. Both get the same 500, which shows that the
  // reader's absence is noticed first; otherwise the broken body would get a 400.
  for (const char* body : {"{content:", R"({"content": "QUJD"})"}) {
    const t::Answer answer = t::post_json(*client, kPath, body);
    EXPECT_EQ(answer.status, 500);
    const json envelope = json::parse(answer.body);
    // Just one key is allowed, while the message is only searched for a phrase, so its other words
    // may change.
    ASSERT_EQ(envelope.size(), 1u);
    EXPECT_NE(envelope["error"].get<std::string>().find("not available"), std::string::npos);
  }
}

}  // namespace
