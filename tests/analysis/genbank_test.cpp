#include "analysis/genbank.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/test_service.hpp"

namespace tavrel::analysis {
namespace {

const std::string kEfetch = "https://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi?";

std::string efetch_for(const std::string& accession) {
  return kEfetch + "db=nuccore&id=" + accession + "&rettype=gb&retmode=text";
}

TEST(GenbankUrlRule, RecordLinksAndDirectEfetchLinks) {
  struct Case {
    std::string url;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"https://www.ncbi.nlm.nih.gov/nuccore/NC_000913.3?report=genbank", efetch_for("NC_000913.3")},
      {"https://www.ncbi.nlm.nih.gov/nuccore/AB123-4", efetch_for("AB123")},
      {"  https://www.ncbi.nlm.nih.gov/nuccore/X1#top\n", efetch_for("X1")},
      {"http://ncbi.nlm.nih.gov/nuccore/X1/", efetch_for("X1")},  // always fetched over https
      {"ncbi.nlm.nih.gov/nuccore/X1", efetch_for("X1")},
      // The host may stand anywhere, but the request still goes to E-utilities.
      {"https://elsewhere.example/?u=ncbi.nlm.nih.gov/nuccore/X1", efetch_for("X1")},
      // The first place followed by an accession counts.
      {"ncbi.nlm.nih.gov/nuccore/?a ncbi.nlm.nih.gov/nuccore/Y2", efetch_for("Y2")},
      {"https://www.ncbi.nlm.nih.gov/nuccore/?term=lacZ", std::nullopt},
      {"https://www.NCBI.nlm.nih.gov/nuccore/X1", std::nullopt},
      {"https://www.ncbi.nlm.nih.gov/NUCCORE/X1", std::nullopt},
      {kEfetch + "db=nuccore&id=X1&rettype=fasta", kEfetch + "db=nuccore&id=X1&rettype=fasta"},
      // A plain-http efetch link keeps host, path and query but is fetched over https.
      {"http://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi?id=X1", kEfetch + "id=X1"},
      {"HTTPS://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi?id=X1", std::nullopt},
      {"https://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi", std::nullopt},
      {"https://eutils.ncbi.nlm.nih.gov.elsewhere.example/entrez/eutils/efetch.fcgi?id=X1", std::nullopt},
      {"https://eutils.ncbi.nlm.nih.gov/entrez/eutils/esearch.fcgi?db=nuccore", std::nullopt},
      {"ftp://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi?id=X1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(genbank_url_from_ncbi_nuccore(c.url), c.expected) << c.url;
}

// A stand-in for E-utilities on an ephemeral loopback port.
class FakeEutils {
 public:
  FakeEutils() {
    server_.Get(std::string(kEfetchPath), [this](const httplib::Request& request, httplib::Response& response) {
      last_query_ = request.params;
      const std::string id = request.get_param_value("id");
      if (id == "missing") {
        response.status = 404;
        response.set_content("LOCUS but not found", "text/plain");
      } else if (id == "moved") {
        response.set_redirect(std::string(kEfetchPath) + "?id=X1");
      } else if (id == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        response.set_content("LOCUS late", "text/plain");
      } else if (request.get_param_value("rettype") == "fasta") {
        response.set_content(">X1 a record\nACGT\n", "text/plain");
      } else if (id == "long-s") {  // the long s upper-cases to S
        response.set_content("locu\xC5\xBF  LONG 4 bp\n//\n", "text/plain");
      } else if (id == "accent") {
        response.set_content("LOCU\xC3\x89 4 bp\n//\n", "text/plain");
      } else if (id == "blank") {
        response.set_content("\n\n  locus       BLANK 4 bp\nORIGIN\n//\n", "text/plain");
      } else {
        response.set_content("LOCUS       " + id + "  4 bp    DNA\nORIGIN\n        1 acgt\n//\n", "text/plain");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeEutils() {
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const httplib::Params& last_query() const { return last_query_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  httplib::Params last_query_;
};

TEST(RetrieveGenbank, FetchesTheEfetchUrlAndChecksForLocus) {
  FakeEutils eutils;
  const auto retrieve = [&](const std::string& url) { return retrieve_genbank(url, eutils.base_url()); };

  const GenbankRetrieval record = retrieve("https://www.ncbi.nlm.nih.gov/nuccore/NC_000913.3?report=genbank");
  EXPECT_TRUE(record.ok);
  EXPECT_EQ(record.text, "LOCUS       NC_000913.3  4 bp    DNA\nORIGIN\n        1 acgt\n//\n");
  const httplib::Params expected_query = {
      {"db", "nuccore"}, {"id", "NC_000913.3"}, {"rettype", "gb"}, {"retmode", "text"}};
  EXPECT_EQ(eutils.last_query(), expected_query);

  // Leading blank lines and lower case pass, and the text comes back as received.
  const GenbankRetrieval blank = retrieve("https://www.ncbi.nlm.nih.gov/nuccore/blank");
  EXPECT_TRUE(blank.ok);
  EXPECT_EQ(blank.text, "\n\n  locus       BLANK 4 bp\nORIGIN\n//\n");

  // The head is upper-cased in full: a long s reads as S, an accented E stays apart.
  EXPECT_TRUE(retrieve(kEfetch + "id=long-s").ok);
  EXPECT_EQ(retrieve(kEfetch + "id=accent").message, "URL did not return valid GenBank format (expected LOCUS)");

  // A direct efetch link, plain http in the link, is fetched with its own query.
  const GenbankRetrieval fasta = retrieve("http://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi?db=nuccore&id=X1&rettype=fasta");
  EXPECT_FALSE(fasta.ok);
  EXPECT_EQ(fasta.message, "URL did not return valid GenBank format (expected LOCUS)");
  EXPECT_EQ(eutils.last_query().find("rettype")->second, "fasta");
}

TEST(RetrieveGenbank, RefusalsAndFailedFetches) {
  FakeEutils eutils;
  struct Case {
    std::string url;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "URL is required"},
      {" \t\n", "URL is required"},
      {"https://elsewhere.example/nuccore/X1", "Only NCBI nuccore or efetch URLs are allowed"},
      {"https://www.ncbi.nlm.nih.gov/nuccore/missing", "Failed to fetch URL"},  // status 404
      {"https://www.ncbi.nlm.nih.gov/nuccore/slow", "Failed to fetch URL"},     // past the time-out
      // A line break inside a direct link never reaches the server as a header.
      {"https://eutils.ncbi.nlm.nih.gov/entrez/eutils/efetch.fcgi?id=X1\r\nX-Injected: 1", "Failed to fetch URL"},
      // Redirects are not followed: the redirect's own answer holds no record.
      {"https://www.ncbi.nlm.nih.gov/nuccore/moved", "URL did not return valid GenBank format (expected LOCUS)"},
  };
  for (const Case& c : cases) {
    const GenbankRetrieval retrieval = retrieve_genbank(c.url, eutils.base_url(), std::chrono::milliseconds(200));
    EXPECT_FALSE(retrieval.ok) << c.url;
    EXPECT_EQ(retrieval.message, c.message) << c.url;
  }
  // Nothing listening at all.
  EXPECT_EQ(retrieve_genbank("ncbi.nlm.nih.gov/nuccore/X1", "http://127.0.0.1:1").message, "Failed to fetch URL");
}

TEST(FetchGenbankEndpoint, ChecksTheBodyAndAnswersTheEnvelope) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{"null", 400, "URL is required"},
                                         {R"({"url": false})", 400, "URL is required"},
                                         {R"({"url": "  "})", 400, "URL is required"},
                                         {R"({"url": "https://elsewhere.example/"})", 400,
                                          "Only NCBI nuccore or efetch URLs are allowed"},
                                         {R"({"url": 5})", 500, "An error occurred"},
                                         {"[1]", 500, "An error occurred"},
                                         {"{broken", 500, "An error occurred"}}) {
    const auto answer = testing::post_json(*client, "/api/fetch-genbank", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, nlohmann::json({{"error", c.error}}).dump()) << c.body;
  }
  // The real endpoint when the record cannot be had: a proxy on a closed local port
  // stands in for a missing network, so nothing leaves this machine.
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  const auto answer =
      testing::post_json(*client, "/api/fetch-genbank", R"({"url": "https://www.ncbi.nlm.nih.gov/nuccore/NC_001422.1"})");
  unsetenv("https_proxy");
  unsetenv("HTTPS_PROXY");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"({"error":"Failed to fetch URL"})");
}

}  // namespace
}  // namespace tavrel::analysis
