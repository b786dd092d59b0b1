/*
 * Tests the HTTP layer as a client meets it, and some of its helpers directly. The FrameTest cases
 * start a service in the test process on a temporary folder and send it requests: body rule,
 * length limits, routing, static files, compression, foreign hosts and origins, bursts of
 * connections. ServerFailures sets up a bare server of its own, because it needs a route that
 * throws. The remaining tests call the helpers without a server and compare written JSON with what
 * the JSON library writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "http/frame.hpp"
#include "http/service.hpp"
#include "http/template.hpp"
#include "support/test_service.hpp"

namespace tavrel::http {
namespace {

using testing::Answer;

class FrameTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration: the folder first, then the service that
  // uses it, then the client that needs the service's port. They go in reverse, so the folder
  // outlives the service.
  FrameTest() : service_(context_with_static_probe(dir_.path())), client_(service_.client()) {}

  // The static folder is mounted when the service starts, so the probe file lies
  // there first (a build without the editor bundle has no static folder of its own).
  static ServiceContext context_with_static_probe(const std::filesystem::path& dir) {
    ServiceContext context = testing::make_test_context(dir);
    std::filesystem::create_directories(context.locations.static_dir);
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the service starts.
    std::ofstream(context.locations.static_dir / "probe.txt") << "static probe";
    return context;
  }

  Answer post(const std::string& path, const std::string& body) { return testing::post_json(*client_, path, body); }
  // Throws when the answer is no JSON or has no string under `error`, which fails the test just as
  // a wrong message would.
  static std::string error_of(const Answer& answer) {
    return nlohmann::json::parse(answer.body).at("error").get<std::string>();
  }

  testing::TempDir dir_;
  testing::InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

// Missing values, as the whole body or as `sequence`, are the caller's mistake and get 400; so
// does a sequence of nothing but white space, Unicode spaces included. A present value of the
// wrong type and unreadable JSON get 500 with a general message. An empty body counts as missing,
// not as unreadable.
TEST_F(FrameTest, BodyRuleOnAWhollyGuardedSequenceEndpoint) {
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"null", 400, "Sequence is required"},
      {"[]", 400, "Sequence is required"},
      {"{}", 400, "Sequence is required"},
      {"\"\"", 400, "Sequence is required"},
      {"0", 400, "Sequence is required"},
      {"false", 400, "Sequence is required"},
      {"", 400, "Sequence is required"},
      {"{\"sequence\": null}", 400, "Sequence is required"},
      {"{\"sequence\": 0}", 400, "Sequence is required"},
      {"{\"sequence\": \" \\n\\t\\u00a0\\u3000 \"}", 400, "Sequence is required"},
      {"[1]", 500, "An error occurred"},
      {"7", 500, "An error occurred"},
      {"\"text\"", 500, "An error occurred"},
      {"{\"sequence\": 12}", 500, "An error occurred"},
      {"{\"sequence\": [\"ACGT\"]}", 500, "An error occurred"},
      {"{not json", 500, "An error occurred"},
  };
  for (const Case& c : cases) {
    const Answer answer = post("/api/detect-features-fasta", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(error_of(answer), c.error) << c.body;
  }
}

TEST_F(FrameTest, FeatureEndpointAnswersFeatureObjects) {
  // The library is read on every request, so a one-record library can replace the shipped one.
  std::ofstream(service_.context().locations.feature_csv, std::ios::binary)
      << "# name,description,strand,sequence\n"
         "probe, a test feature ,-,GATTACA GATTACA CCGGTTAAC\n";
  // The library sequence loses its spaces and has 7 + 7 + 9 = 23 letters. Starting at 4 it ends at
  // 26, so positions count from one and the end is included. The lower-case request also shows
  // that case does not matter.
  const Answer answer = post("/api/detect-features-fasta", R"({"sequence": ">header\ncc gattacagattacaccggttaac tt\n"})");
  ASSERT_EQ(answer.status, 200);
  // The header's letter A counts as sequence: the feature starts after "ACC".
  EXPECT_EQ(nlohmann::json::parse(answer.body), nlohmann::json::parse(R"({"features": [
      {"start": 4, "end": 26, "name": "probe", "color": "#87ceeb", "strand": "-",
       "description": "a test feature", "identity": 1.0}]})"));
}

// Covers both sides of the limit: exactly kMaxSequenceLength characters pass and one more is
// refused.
TEST_F(FrameTest, SequenceLimitCountsTrimmedCharacters) {
  // Digits count towards the limit but clean away, so detection itself is instant.
  const std::string at_limit(kMaxSequenceLength, '7');
  // Five white-space characters surround the digits, so the untrimmed value is over the limit. It
  // passes only because trimming comes before counting.
  Answer answer = post("/api/detect-features-fasta", "{\"sequence\": \"  \\n" + at_limit + "\\n \"}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"features\":[]}");

  answer = post("/api/detect-features-fasta", "{\"sequence\": \"" + at_limit + "7\"}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(error_of(answer), "Sequence too long");

  // Characters, not bytes: 2,097,152 two-byte letters pass.
  std::string wide;
  // Each step adds one character of two bytes, so the sequence holds 4,194,304 bytes, and a limit
  // on bytes would refuse it.
  for (std::size_t i = 0; i < kMaxSequenceLength; ++i) wide += "\xC3\xA9";
  answer = post("/api/detect-features-fasta", "{\"sequence\": \"" + wide + "\"}");
  EXPECT_EQ(answer.status, 200);
}

// A known path with the wrong method gives 405, an unknown path 404. A trailing slash makes a path
// unknown.
TEST_F(FrameTest, RoutesMatchByMethodAndExactPath) {
  EXPECT_EQ(testing::get(*client_, "/api/detect-features-fasta").status, 405);
  EXPECT_EQ(testing::get(*client_, "/api/detect-features-fasta/").status, 404);
  EXPECT_EQ(testing::get(*client_, "/api/nothing-here").status, 404);
  EXPECT_EQ(post("/api/exit-now", "").status, 404);
}

TEST_F(FrameTest, EveryRouteTakesExactlyItsMethods) {
  // Each path of the route table with the methods it takes; any other method is
  // refused before a handler runs, so nothing here touches a store or ends the service.
  struct Route {
    std::string path;
    std::set<std::string> methods;
  };
  // Fixed names such as /api/plasmids/save lie beside the integer path /api/plasmids/12. A GET on
  // one of them must give 405 and not be taken for a record. A new route belongs in this table
  // with all its methods, or the loop below would call its handler.
  const std::vector<Route> routes = {
      {"/", {"GET"}},
      {"/api/parse-snapgene", {"POST"}},
      {"/api/detect-features-fasta", {"POST"}},
      {"/api/detect-restriction-sites", {"POST"}},
      {"/api/detect-orfs", {"POST"}},
      {"/api/translate-frame", {"POST"}},
      {"/api/translate-frames", {"POST"}},
      {"/api/fetch-genbank", {"POST"}},
      {"/api/plasmids/index", {"POST"}},
      {"/api/plasmids/search", {"GET"}},
      {"/api/plasmids/12", {"GET", "DELETE"}},
      {"/api/plasmids/save", {"POST"}},
      {"/api/save-alignment", {"POST"}},
      {"/api/pending-alignments", {"GET"}},
      {"/api/launch-aligner", {"POST"}},
      {"/api/primers", {"GET", "POST"}},
      {"/api/primers/suggest-name", {"GET"}},
      {"/api/primers/reindex", {"POST"}},
      {"/api/primers/12", {"DELETE"}},
      {"/api/search-primers-in-sequence", {"POST"}},
      {"/api/search-primers-anchored", {"POST"}},
      {"/api/search-tfbs", {"POST"}},
      {"/api/exit", {"POST"}},
  };
  for (const Route& route : routes) {
    for (const std::string method : {"GET", "POST", "DELETE"}) {
      // The allowed methods are skipped because they would run the handler, and POST /api/exit is
      // among them.
      if (route.methods.contains(method)) continue;
      httplib::Request request;
      request.method = method;
      request.path = route.path;
      const auto result = client_->send(request);
      ASSERT_TRUE(result) << method << " " << route.path;
      EXPECT_EQ(result->status, 405) << method << " " << route.path;
    }
  }
  // Integer segments are runs of decimal digits only.
  for (const char* path : {"/api/plasmids/abc", "/api/plasmids/-1", "/api/plasmids/1.5", "/api/primers/abc"}) {
    // The answer is 404, not 405: these paths match no pattern at all, so the method does not come
    // into it.
    EXPECT_EQ(testing::get(*client_, path).status, 404) << path;
  }
}

TEST_F(FrameTest, EditorPageAndStaticFiles) {
  const Answer page = testing::get(*client_, "/");
  EXPECT_EQ(page.status, 200);
  // Searched for rather than compared, since the header may also carry a character set.
  EXPECT_NE(page.content_type.find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("0.9"), std::string::npos);
  // No opening braces may be left, which shows that each placeholder of the page was filled.
  EXPECT_EQ(page.body.find("{{"), std::string::npos);

  EXPECT_EQ(testing::get(*client_, "/static/probe.txt").body, "static probe");
  // A path that climbs out of the static folder is answered as if nothing were there.
  EXPECT_EQ(testing::get(*client_, "/static/../feature_sequences.csv").status, 404);
}

// The browser accepts Brotli and gzip; compressing a 2 Mb restriction answer
// took longer than finding the sites, so every answer goes out as it stands.
TEST_F(FrameTest, AnswersGoOutUncompressedWhateverTheBrowserAccepts) {
  std::mt19937 rng(14);
  std::string sequence(kMaxSequenceLength, 'A');
  // Random bases over the full permitted length make the restriction answer very large, which is
  // where compression would cost the most.
  for (char& base : sequence) base = "ACGT"[rng() % 4];
  const std::string body = nlohmann::json({{"sequence", sequence}}).dump();
  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
  struct Case {
    std::string label;
    httplib::Result result;
  };
  // The three requests are sent while this array is being filled, so the loop below only inspects
  // finished results.
  Case cases[] = {
      {"restriction sites", client_->Post("/api/detect-restriction-sites", browser, body, "application/json")},
      {"page", client_->Get("/", browser)},
      {"static file", client_->Get("/static/probe.txt", browser)},
  };
  // A second client, because set_decompress stays in force for every later request of the client
  // it is called on.
  const auto plain_client = service_.client();
  plain_client->set_decompress(false);  // asks for no encoding at all
  const auto plain = plain_client->Post("/api/detect-restriction-sites", body, "application/json");
  ASSERT_TRUE(plain);
  for (const Case& item : cases) {
    ASSERT_TRUE(item.result) << item.label;
    EXPECT_EQ(item.result->status, 200) << item.label;
    // The header is the evidence here: a client that decompresses on arrival would hand over the
    // same body either way.
    EXPECT_FALSE(item.result->has_header("Content-Encoding")) << item.label;
    EXPECT_EQ(item.result->get_header_value_count("Content-Type"), 1u) << item.label;
  }
  // Makes sure the comparison below runs on an answer of more than 50 million bytes and not on a
  // short or empty one.
  EXPECT_GT(plain->body.size(), 50'000'000u);
  EXPECT_EQ(cases[0].result->body, plain->body);
  EXPECT_EQ(cases[2].result->body, "static probe");
}

// The host must be a loopback name, whatever its case, and an origin must also carry the right
// port. A refusal is a JSON answer with 403.
TEST_F(FrameTest, ForeignHostsAndOriginsAreRefused) {
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // 127.0.0.1.evil.example only begins like a loopback address and is refused, so a test on the
  // prefix would not do. An origin on port 8081 is foreign although its host is the same machine.
  // The origin "null" is refused too.
  const std::vector<Case> cases = {
      {{{"Host", "evil.example:8080"}}, 403},
      {{{"Host", "127.0.0.1.evil.example"}}, 403},
      {{{"Host", "localhost:8080"}}, 200},
      {{{"Host", "LOCALHOST"}}, 200},
      {{{"Host", "[::1]:8080"}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:8081"}}, 403},
      {{{"Origin", "http://127.0.0.1:8080"}}, 200},
      {{{"Origin", "http://localhost:8080"}}, 200},
  };
  for (const Case& c : cases) {
    const auto result = client_->Get("/", c.headers);
    ASSERT_TRUE(result);
    // Every case sets a single header, so the first value is enough to name the case.
    EXPECT_EQ(result->status, c.status) << c.headers.begin()->second;
    // Checked for the accepted cases as well: no answer permits a page of another origin to read
    // it.
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
    if (c.status == 403) {
      EXPECT_EQ(nlohmann::json::parse(result->body).at("error"), "Forbidden");
    }
  }
  // Browsers send a text/plain POST to another site without asking first, so the refusal has to
  // come from the service itself.
  const auto exit_attempt = client_->Post("/api/exit", {{"Origin", "http://evil.example"}}, "", "text/plain");
  ASSERT_TRUE(exit_attempt);
  EXPECT_EQ(exit_attempt->status, 403);
}

TEST_F(FrameTest, BurstOfConnectionsIsServed) {
  // More simultaneous connections than the thread pool has threads: every one is answered.
  constexpr int kConnections = 48;
  std::vector<std::thread> threads;
  // Atomic because the client threads all add to it. They hold it by reference, which is sound
  // because they are joined before it goes out of scope.
  std::atomic<int> answered{0};
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", service_.port());
      // Half a second to connect. Connections left waiting longer than that would be missing from
      // the count.
      client.set_connection_timeout(0, 500000);
      if (auto result = client.Get("/"); result && result->status == 200) ++answered;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), kConnections);
}

TEST_F(FrameTest, JsonBodySentAsFormDataIsReadWhole) {
  // curl -d sends application/x-www-form-urlencoded; a long JSON body must still be read.
  const std::string body = "{\"sequence\": \"" + std::string(100000, '7') + "\"}";
  const auto result = client_->Post("/api/detect-features-fasta", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "{\"features\":[]}");
}

TEST_F(FrameTest, OversizedBodiesAreRefused) {
  // One byte over the limit. Spaces alone would be unreadable or missing as JSON, so 413 shows
  // that the size is judged before the content.
  const std::string body(kMaxRequestBodyBytes + 1, ' ');
  const Answer answer = post("/api/detect-features-fasta", body);
  EXPECT_EQ(answer.status, 413);
}

// The route is added after configure_server and throws out of its handler, so the answer comes
// from the server's own failure handling and not from an endpoint's.
TEST(ServerFailures, UnguardedFailureIsThePlainServerAnswer) {
  testing::TempDir dir;
  const ServiceContext context = testing::make_test_context(dir.path());
  httplib::Server server;
  configure_server(server, context);
  server.Get("/test-failure", [](const httplib::Request&, httplib::Response&) { throw std::runtime_error("secret detail"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  // Binding comes before the thread, so the port is known at once. The loop below waits until the
  // server runs, because stop() has to find it running.
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  const auto result = client.Get("/test-failure");
  // Stopping and joining come before the first ASSERT. A failed ASSERT returns from the test, and
  // destroying a thread that is still joinable would end the whole test program.
  server.stop();
  thread.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 500);
  EXPECT_EQ(result->body.find("error"), std::string::npos);
  EXPECT_EQ(result->body.find("secret"), std::string::npos);
  // cpp-httplib can put the exception's text into this header when nobody handles the exception,
  // so an unremarkable body is not enough.
  EXPECT_FALSE(result->has_header("EXCEPTION_WHAT"));
}

TEST(FrameHelpers, MissingValues) {
  // These are the empty or zero value of each JSON kind, and the rule looks only at the outermost
  // value: [] is missing, while [0] in the next line is not, though its one element would be.
  for (const char* text : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) EXPECT_TRUE(is_missing(Json::parse(text))) << text;
  for (const char* text : {"true", "1", "-1", "0.5", "\" \"", "[0]", "{\"a\":0}"}) EXPECT_FALSE(is_missing(Json::parse(text))) << text;
}

// Written text takes exactly the form of the JSON writer: escapes, DEL,
// UTF-8 and bytes that are no UTF-8 (replaced) included.
TEST(FrameHelpers, AppendedStringsAreWrittenAsTheJsonWriterWritesThem) {
  for (const std::string& text : std::vector<std::string>{"", "MK*XW", "a\"b", "back\\slash", "tab\tnew\nline", std::string("nul\0", 4),
                                 "\x1f\x7f", "\xC3\xA9", "\xFF", "\xE2\x82"}) {
    // The text begins with a bracket to show that the helper appends and leaves alone what is
    // already there.
    std::string written = "[";
    append_json_string(written, text);
    // No indentation, UTF-8 kept as it is, and invalid bytes replaced. With the library's default
    // error handling, dump would throw on the lone 0xFF and on the cut-off sequence E2 82.
    EXPECT_EQ(written, "[" + Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << text;
  }
}

// Numbers too: the decimals of four places written digit by digit, at and
// beyond the edge of that path, and numbers of every other kind.
TEST(FrameHelpers, AppendedNumbersAreWrittenAsTheJsonWriterWritesThem) {
  // The values on either side of 30000 test the edge of the digit-by-digit path. Negative zero
  // must keep its sign, 1e-5 has more than four places, and the JSON library writes NaN and the
  // infinities as null.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 0.0001, -0.0001, 12.3456, 0.9, 29999.9999, 30000.0,
                                30000.0001, -29999.9999, 99993.6803, 1e-5, 6.103515625e-05, 1.0 / 3.0, 2.5e-300,
                                1e300, 123456789.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(2024);
  for (int i = 0; i < 20000; ++i) {
    // Gives whole numbers from -400,000,000 to 400,000,000, which the division turns into -40000
    // to 40000 in steps of 0.0001. A draw of 123456 becomes 12.3456. The range goes past 30000 on
    // purpose.
    const auto ten_thousandths = static_cast<std::int64_t>(random() % 800'000'001) - 400'000'000;
    values.push_back(static_cast<double>(ten_thousandths) / 10000.0);
    // The shift leaves 53 bits, as many as a double holds exactly. Scaling by a power of two from
    // 0 down to -79 then spreads the values over many magnitudes.
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80)));
  }
  for (const double value : values) {
    std::string written = "[";
    append_json_number(written, value);
    EXPECT_EQ(written, "[" + Json(value).dump()) << value;
  }
}

TEST(FrameHelpers, PathIntegersBeyondSixtyFourBitsNameNothing) {
  httplib::Request request;
  // One more than the largest unsigned 64-bit value. The digits match the route's pattern, so the
  // conversion has to refuse them. The path is a named string because the matches point into it.
  const std::string path = "/api/plasmids/18446744073709551616";
  std::regex pattern("/api/plasmids/([0-9]+)");
  ASSERT_TRUE(std::regex_match(path, request.matches, pattern));
  EXPECT_FALSE(path_integer(request).has_value());
  const std::string fits = "/api/plasmids/18446744073709551615";
  ASSERT_TRUE(std::regex_match(fits, request.matches, pattern));
  EXPECT_EQ(path_integer(request), 18446744073709551615ull);
}

TEST(RenderTemplate, FillsKnownVariablesEscaped) {
  // Spaces inside the braces do not matter, the value is escaped for HTML, and a placeholder
  // without a value stays as written.
  EXPECT_EQ(render_template("<b>{{ version }}</b>{{other}}", {{"version", "0.9<"}}), "<b>0.9&lt;</b>{{other}}");
}

}  // namespace
}  // namespace tavrel::http
