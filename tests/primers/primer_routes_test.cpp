/*
 * Sends requests to the primer endpoints of an in-process service and compares statuses and JSON
 * bodies. A test sets up its folder first, by writing or removing the primer list or damaging the
 * database, because the store is seeded from the list when a request first needs it. Later
 * requests in the same test then work on that stored table, so their order matters. A few checks
 * look at the files directly instead of asking the service.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/sqlite.hpp"
#include "support/test_service.hpp"

namespace tavrel::testing {
namespace {

using nlohmann::json;

// The folder must outlive the service that works in it, and the service must outlive its client,
// so the members are declared in that order.
class PrimerRoutesTest : public ::testing::Test {
 protected:
  PrimerRoutesTest() : service_(make_test_context(dir_.path())), client_(service_.client()) {}

  const core::Locations& locations() const { return service_.context().locations; }
  // Replaces the list already in the folder. It has to run before the first request that seeds the
  // store, since a filled table isn't seeded again.
  void write_csv(const std::string& text) const { std::ofstream(locations().primers_csv, std::ios::binary) << text; }

  json get_json(const std::string& path, int expected_status = 200) {
    const Answer answer = get(*client_, path);
    EXPECT_EQ(answer.status, expected_status) << path << ": " << answer.body;
    return json::parse(answer.body);
  }
  json post(const std::string& path, const json& body, int expected_status = 200) {
    const Answer answer = post_json(*client_, path, body.dump());
    EXPECT_EQ(answer.status, expected_status) << path << ": " << answer.body;
    return json::parse(answer.body);
  }
  // Returns 0, which is no HTTP status, when the request got no answer at all; the caller's body
  // is then left as it was.
  int remove(const std::string& path, std::string* body = nullptr) {
    const auto result = client_->Delete(path);
    if (!result) return 0;
    if (body != nullptr) *body = result->body;
    return result->status;
  }
  // Counts in the database file itself. Asking the service for its list could seed an empty table
  // and so change what is being counted.
  std::int64_t stored_rows() const {
    core::sqlite::Database db(locations().primers_db);
    auto count = db.prepare("SELECT COUNT(*) FROM primers");
    count.step();
    return count.column_int(0);
  }

  TempDir dir_;
  InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PrimerRoutesTest, WithoutPrimerListTheCatalogueIsEmpty) {
  std::filesystem::remove(locations().primers_csv);
  EXPECT_EQ(get_json("/api/primers"), json({{"primers", json::array()}}));
  EXPECT_EQ(get_json("/api/primers/suggest-name"), json({{"name", "KX1"}}));
  // A missing list is an error only for the re-index, which has nothing else to work from; listing
  // and name suggestion still answer 200.
  EXPECT_EQ(post("/api/primers/reindex", nullptr, 500),
            json({{"error", "CSV not found: " + locations().primers_csv.string()}}));
}

TEST_F(PrimerRoutesTest, ShippedListSeedsListsAndSuggestsTheNextCode) {
  const json listed = get_json("/api/primers?q=");
  ASSERT_FALSE(listed["primers"].empty());
  const json& first = listed["primers"][0];
  EXPECT_EQ(first["name"], "TV1");
  EXPECT_EQ(first["ro_number"], 1);
  EXPECT_EQ(first["csv_row"], 1);
  EXPECT_EQ(first.size(), 6u);
  const std::size_t count = listed["primers"].size();
  // The expected number follows from the listed rows, so the shipped list can grow without a
  // change here.
  EXPECT_EQ(get_json("/api/primers/suggest-name")["name"], "TV" + std::to_string(count + 1));
  EXPECT_EQ(post("/api/primers/reindex", nullptr), json({{"ok", true}, {"added", 0}}));
  const json searched = get_json("/api/primers?q=m13%20FWD")["primers"];
  ASSERT_FALSE(searched.empty());
  EXPECT_EQ(searched[0]["name"], "TV1");
  // TV1 is also first in the unfiltered list, so a query that was ignored would pass the two
  // checks before this one. At least one row has to drop out.
  EXPECT_LT(searched.size(), count);
}

TEST_F(PrimerRoutesTest, AddChecksAndAcceptsDuplicates) {
  write_csv("KX1,ACGTAC\n");
  // The name isn't empty as sent, but nothing is left of it once the hyphens are removed.
  EXPECT_EQ(post("/api/primers", {{"name", "---"}, {"sequence", "ACGT"}}, 400),
            json({{"error", "Name and sequence are required"}}));
  EXPECT_EQ(post("/api/primers", json::object(), 400), json({{"error", "Name and sequence are required"}}));

  // Exactly 2097152 bases, with spaces added on top. The text is longer than the limit and still
  // accepted, because the length is taken after the spaces are removed; one more base below is
  // refused.
  std::string longest(2097152, 'A');
  for (std::size_t i = 1000; i < longest.size(); i += 1000) longest.insert(i, " ");
  const json added = post("/api/primers", {{"name", "KX-2"}, {"sequence", longest}});
  EXPECT_EQ(added["ok"], true);
  EXPECT_EQ(post("/api/primers", {{"name", "KX2"}, {"sequence", longest + "a"}}, 400), json({{"error", "Sequence too long"}}));
  // Both name and sequence are already stored, the name as KX-2 without its hyphen and the
  // sequence under KX1. The new row still gets an id of its own.
  const json again = post("/api/primers", {{"name", "KX2"}, {"sequence", "acgtac"}, {"description", " d "}});
  EXPECT_NE(again["id"], added["id"]);

  // A value of another kind fails outside every guard: the server's own answer.
  const Answer wrong_kind = post_json(*client_, "/api/primers", R"({"name": 5, "sequence": "ACGT"})");
  EXPECT_EQ(wrong_kind.status, 500);
  EXPECT_FALSE(json::accept(wrong_kind.body));
}

TEST_F(PrimerRoutesTest, DeleteAnswersNotFoundForMissingIdsAndEmptiedStoreReseeds) {
  write_csv("KX1,ACGTAC\nKX2,GGGGGG\n");
  const json listed = get_json("/api/primers")["primers"];
  ASSERT_EQ(listed.size(), 2u);
  for (const json& primer : listed) {
    EXPECT_EQ(remove("/api/primers/" + std::to_string(primer["id"].get<int>())), 200);
  }
  std::string body;
  EXPECT_EQ(remove("/api/primers/1", &body), 404);
  EXPECT_EQ(json::parse(body), json({{"error", "Primer not found"}}));
  // The number doesn't fit into 64 bits, and must still be answered as an unknown id and not as a
  // server error.
  EXPECT_EQ(remove("/api/primers/99999999999999999999", &body), 404);
  EXPECT_EQ(json::parse(body), json({{"error", "Primer not found"}}));
  EXPECT_NE(remove("/api/primers/-1"), 200);

  // Listing finds the table empty and seeds it again. The ids go on from 3, so an id a client
  // still remembers from a deleted primer never points to another one.
  const json seeded = get_json("/api/primers")["primers"];
  ASSERT_EQ(seeded.size(), 2u);
  EXPECT_EQ(seeded[0]["id"], 3);
  EXPECT_EQ(seeded[1]["id"], 4);
}

TEST_F(PrimerRoutesTest, SearchAnswersPrimerMatchFeatures) {
  write_csv("A6,AAAAAA\n");
  // White space around and inside the sequence is dropped and lower case matches, so the two lines
  // join into 5 + 9 = 14 bases and positions count bases only.
  const json found = post("/api/search-primers-in-sequence", {{"sequence", "  aaaaa\naaaaaaaaa  "}});
  const json& matches = found["matches"];
  ASSERT_EQ(matches.size(), 9u);  // 14 bases give 9 overlapping sites, none on "-"
  EXPECT_EQ(matches[0], json({{"start", 1}, {"end", 6}, {"name", "A6"}, {"color", "#87ceeb"}, {"strand", "+"},
                              {"isPcrPrimerMatch", true}, {"labelVadjust", -50}}));
  EXPECT_EQ(matches[1]["color"], "#98fb98");
  // Neighbouring sites differ in colour, and the ninth is back at the first one's. It starts at 9,
  // the last place where 6 bases fit into 14.
  EXPECT_EQ(matches[8]["color"], "#87ceeb");
  EXPECT_EQ(matches[8]["start"], 9);

  // A sequence that matches nothing is a normal answer with an empty list. Only a missing or blank
  // one is refused, and a null body counts as missing.
  EXPECT_EQ(post("/api/search-primers-in-sequence", {{"sequence", "NNNN"}}), json({{"matches", json::array()}}));
  EXPECT_EQ(post("/api/search-primers-in-sequence", nullptr, 400), json({{"error", "Sequence is required"}}));
  EXPECT_EQ(post("/api/search-primers-in-sequence", {{"sequence", " \n "}}, 400), json({{"error", "Sequence is required"}}));
  for (const char* broken : {"[1]", R"({"sequence": 12})", "{not json"}) {
    const Answer answer = post_json(*client_, "/api/search-primers-in-sequence", broken);
    EXPECT_EQ(answer.status, 500) << broken;
    EXPECT_FALSE(json::accept(answer.body)) << broken;  // no error envelope: no guard here
  }
}

TEST_F(PrimerRoutesTest, ListedPrimerOutsideThePrimerListCarriesNulls) {
  write_csv("KX1,ACGTAC\n");
  const json added = post("/api/primers", {{"name", "zz9"}, {"sequence", "ggg ccc"}, {"description", " d "}});
  const Answer listed = get(*client_, "/api/primers?q=zz");
  // Compared as text, so the order of the keys counts and the two nulls must be written out, not
  // left away. The stored values also show the cleaning: spaces gone, bases in upper case,
  // description trimmed.
  EXPECT_EQ(listed.body, R"({"primers":[{"id":)" + added["id"].dump() +
                             R"(,"name":"zz9","sequence":"GGGCCC","description":"d","csv_row":null,"ro_number":null}]})");
}

// Each route's answer to a store that cannot be used: the generic message
// everywhere but the re-index, which gives the failure's own text, and the
// search, which finds nothing. The add checks still come first.
TEST_F(PrimerRoutesTest, DamagedStoreAnswersRouteByRoute) {
  write_csv("KX1,ACGTAC\n");
  // Written before any request, so the service meets the unusable file the first time it opens the
  // store.
  std::ofstream(locations().primers_db, std::ios::binary) << std::string(4096, 'x');
  const json generic = {{"error", "An error occurred"}};
  EXPECT_EQ(get_json("/api/primers", 500), generic);
  EXPECT_EQ(get_json("/api/primers/suggest-name", 500), generic);
  EXPECT_EQ(post("/api/primers", {{"name", "KX2"}}, 400), json({{"error", "Name and sequence are required"}}));
  EXPECT_EQ(post("/api/primers", {{"name", "KX2"}, {"sequence", "ACGTAC"}}, 500), generic);
  std::string body;
  EXPECT_EQ(remove("/api/primers/1", &body), 500);
  EXPECT_EQ(json::parse(body), generic);
  // The user's own primers: the store is never moved or rebuilt, and its error names the file.
  EXPECT_EQ(post("/api/primers/reindex", nullptr, 500),
            json({{"error", "file is not a database (" + locations().primers_db.string() + ")"}}));
  EXPECT_EQ(std::filesystem::file_size(locations().primers_db), 4096u);
  EXPECT_EQ(post("/api/search-primers-in-sequence", {{"sequence", "ACGTACGT"}}), json({{"matches", json::array()}}));
}

TEST_F(PrimerRoutesTest, ConcurrentFirstRequestsSeedTheListOnce) {
  std::string list;
  for (int i = 1; i <= 40; ++i) list += "KX" + std::to_string(i) + ",ACGTACGTAC\n";
  write_csv(list);
  std::vector<std::thread> requests;
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<int> statuses(20, 0);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Listing and searching
    // take turns, as either may be the request that seeds the store.
    requests.emplace_back([&, i] {
      auto client = service_.client();
      statuses[i] = i % 2 == 0 ? get(*client, "/api/primers").status
                               : post_json(*client, "/api/search-primers-in-sequence", R"({"sequence": "ACGT"})").status;
    });
  }
  for (auto& request : requests) request.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  // If two requests both found the table empty and loaded the list, there would be 80 rows or
  // more.
  EXPECT_EQ(stored_rows(), 40);
}

}  // namespace
}  // namespace tavrel::testing
