// What no request may do to the service: crash it with deep JSON, pass the body
// limit in chunks, hold a worker with a trickled head, or act for another site.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "http/frame.hpp"
#include "http/server.hpp"
#include "http/service.hpp"
#include "support/raw_connection.hpp"
#include "support/test_service.hpp"

namespace tavrel::http {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::RawConnection;
using Clock = std::chrono::steady_clock;

// Starts a service in the test process for each test. The members depend on each other in order of
// declaration: folder, service, client. They are destroyed in reverse.
class Hardening : public ::testing::Test {
 protected:
  Hardening() : service_(context_with_static_probe(dir_.path())), client_(service_.client()) {}

  static ServiceContext context_with_static_probe(const std::filesystem::path& dir) {
    ServiceContext context = testing::make_test_context(dir);
    std::filesystem::create_directories(context.locations.static_dir);
    std::ofstream(context.locations.static_dir / "probe.txt") << "static probe";
    return context;
  }

  // Builds the head of a raw request with the port the service really has. Each extra header must
  // bring its own line end, since only the closing blank line is added here. No Content-Length is
  // set; a caller that sends a body has to announce it.
  std::string request(std::string_view method, std::string_view path, std::string_view extra_headers = "") const {
    return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(service_.port()) + "\r\n" + std::string(extra_headers) + "\r\n";
  }

  testing::TempDir dir_;
  testing::InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(Hardening, DeepBodiesAreAnsweredLikeUnreadableOnesOnEveryRoute) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"/api/detect-features-fasta", "sequence"}, {"/api/detect-orfs", "sequence"},
      {"/api/plasmids/save", "plasmid"},          {"/api/save-alignment", "aligned1"},
      {"/api/launch-aligner", "seq1"},            {"/api/search-tfbs", "meme_path"},
      {"/api/primers", "name"},                   {"/api/search-primers-in-sequence", "sequence"},
      {"/api/parse-snapgene", "content"},
  };
  for (const auto& [path, key] : routes) {
    // The array is never closed, so this body cannot be read, and its answer is the measure for
    // the deep body below. Routes may differ in how they answer, so no status is fixed here.
    const Answer unreadable = testing::post_json(*client_, path, "{\"tavrel\": 1, \"" + key + "\": [");
    // Balanced and well formed, but 100,000 levels deep. It must not be told apart from the
    // unreadable body in status or text.
    const Answer nested = testing::post_json(*client_, path, "{\"tavrel\": 1, \"" + key + "\": " + deep + "}");
    EXPECT_EQ(nested.status, unreadable.status) << path;
    EXPECT_EQ(nested.body, unreadable.body) << path;
  }
  // Documents far deeper than any plasmid document are still read.
  const std::string fifty = std::string(50, '[') + std::string(50, ']');
  EXPECT_EQ(testing::post_json(*client_, "/api/plasmids/save", R"({"tavrel": 1, "deep": )" + fifty + "}").status, 200);
}

TEST_F(Hardening, ChunkedBodiesMeetTheBodyLimitAsTheyArrive) {
  RawConnection connection(service_.port());
  ASSERT_TRUE(connection.send(request("POST", "/api/detect-features-fasta",
                                      "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n")));
  const std::string chunk_data(1 << 20, ' ');
  // Chunk sizes are hexadecimal: 100000 is 1,048,576, the length of the data. The two must be
  // changed together.
  const std::string chunk = "100000\r\n" + chunk_data + "\r\n";
  // Far more than the limit is offered; the service stops reading at the limit.
  for (int i = 0; i < 2 * 64 + 8; ++i) {
    // A failed send is expected once the service has stopped reading; the verdict is the answer
    // read afterwards.
    if (!connection.send(chunk)) break;
  }
  const auto answer = connection.read_answer(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(testing::status_of(*answer), 413);

  // Below the limit a chunked body is read as usual.
  RawConnection small(service_.port());
  const std::string body = R"({"sequence": "ACGT"})";
  // The size 14 is hexadecimal for the 20 bytes of the body and has to follow any change to it.
  // The chunk of size 0 ends the body.
  ASSERT_TRUE(small.send(request("POST", "/api/detect-features-fasta", "Transfer-Encoding: chunked\r\n") + "14\r\n" +
                         body + "\r\n0\r\n\r\n"));
  const auto read = small.read_answer(10s);
  ASSERT_TRUE(read);
  EXPECT_EQ(testing::status_of(*read), 200) << *read;
}

// The head has neither a length nor chunked encoding. Waiting for a body would hold the worker
// until a timeout, so the answer must be there within two seconds and be the one for a missing
// sequence.
TEST_F(Hardening, APostWithoutLengthHasAnEmptyBody) {
  RawConnection connection(service_.port());
  const auto sent = Clock::now();
  ASSERT_TRUE(connection.send(request("POST", "/api/detect-features-fasta")));
  const auto answer = connection.read_answer(10s);
  ASSERT_TRUE(answer);
  EXPECT_LT(Clock::now() - sent, 2s);
  EXPECT_EQ(testing::status_of(*answer), 400);
  EXPECT_NE(answer->find(R"({"error":"Sequence is required"})"), std::string::npos) << *answer;
  // The connection goes on with the next request.
  ASSERT_TRUE(connection.send(request("GET", "/api/pending-alignments")));
  const auto next = connection.read_answer(10s);
  ASSERT_TRUE(next);
  EXPECT_EQ(testing::status_of(*next), 200);
}

TEST_F(Hardening, RequestsMarkedAsFromAnotherSiteAreRefused) {
  // Leaves one alignment in the queue. Reading the pending alignments empties it, so the count
  // further down shows whether a refused request got through to the handler.
  ASSERT_EQ(testing::post_json(*client_, "/api/save-alignment", R"({"aligned1": "A", "aligned2": "A"})").status, 200);
  // The last value differs from the first only in case and must be refused as well. A request from
  // the same site but another origin counts as foreign too.
  for (const char* site : {"cross-site", "same-site", "Cross-Site"}) {
    const auto refused = client_->Get("/api/pending-alignments", {{"Sec-Fetch-Site", site}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << site;
    const auto page = client_->Get("/", {{"Sec-Fetch-Site", site}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403) << site;
  }
  const auto own = client_->Get("/api/pending-alignments", {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(nlohmann::json::parse(own->body)["alignments"].size(), 1u);  // nothing was drained before
  const auto typed = client_->Get("/", {{"Sec-Fetch-Site", "none"}});  // the address typed in
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->status, 200);
}

TEST_F(Hardening, EveryAnswerCarriesTheSecurityHeaders) {
  const auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), kPageContentSecurityPolicy);
  // Exactly one policy: the page's own replaces the general one and is not added to it, since
  // browsers enforce every policy they receive.
  EXPECT_EQ(page->get_header_value_count("Content-Security-Policy"), 1u);
  std::vector<httplib::Result> others;
  // Five kinds of answer: a static file, an API answer, an unknown path, a refused origin and an
  // unreadable body. The headers may not depend on which code produced the answer.
  others.push_back(client_->Get("/static/probe.txt"));
  others.push_back(client_->Get("/api/pending-alignments"));
  others.push_back(client_->Get("/no/such/path"));
  others.push_back(client_->Get("/", {{"Origin", "http://example.test"}}));
  others.push_back(client_->Post("/api/detect-orfs", "{", "application/json"));
  for (const httplib::Result& answer : others) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << answer->status;
  }
  // The page joins only now because its policy differs from that of the others; the three headers
  // below are the same for all six.
  others.push_back(client_->Get("/"));
  for (const httplib::Result& answer : others) {
    EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY") << answer->status;
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << answer->status;
    EXPECT_EQ(answer->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << answer->status;
  }
}

TEST_F(Hardening, StaticPathsWithNulOrParentSegmentsNameNoFile) {
  // The first path hides a NUL behind the file name, the second spells its parent segment in
  // percent escapes, the third would lead back to the probe file if it were resolved.
  for (const char* path : {"/static/probe.txt%00.js", "/static/%2e%2e/probe.txt", "/static/sub/../probe.txt"}) {
    const auto answer = client_->Get(path);
    ASSERT_TRUE(answer) << path;
    // Either refusal will do; what counts is that the file's text does not come out.
    EXPECT_TRUE(answer->status == 400 || answer->status == 404) << path << ": " << answer->status;
    EXPECT_EQ(answer->body.find("static probe"), std::string::npos) << path;
  }
  // The plain path still delivers the file, so the refusals above are not due to a missing file.
  const auto probe = client_->Get("/static/probe.txt");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->body, "static probe");
}

TEST_F(Hardening, AHeadThatTricklesIsCutOff) {
  RawConnection trickle(service_.port());
  const std::string head = request("GET", "/api/pending-alignments");
  const auto started = Clock::now();
  bool closed = false;
  // One byte every 300 ms would take far longer than the head deadline.
  for (char byte : head) {
    // closed_within is both the pause between two bytes and the check for the cut. A failed send
    // means the same: the service has closed the connection.
    if (!trickle.send(std::string_view(&byte, 1)) || trickle.closed_within(300ms)) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed);
  // The head has about 60 bytes, so sending it whole would take some 18 seconds. The two seconds
  // on top of the deadline allow for the pause and a slow machine.
  EXPECT_LT(Clock::now() - started, kRequestHeadTimeout + 2s);
}

}  // namespace
}  // namespace tavrel::http
