/*
 * Exercises the motif search endpoint through HTTP clients, from request parsing to the exact
 * bytes of the answer. SearchEndpoint posts to the whole service over a temporary directory, while
 * SpeciesFilter runs just the search route against a species listing served on a local port.
 * SearchConversions calls the parameter readers directly, with no server involved. The two server
 * classes defined here bind their port first, then listen on a thread of their own that the
 * destructor stops and joins. The fixtures depend on member declaration order, since a later
 * member is built from an earlier one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "http/routes.hpp"
#include "http/tfbs_routes.hpp"
#include "support/test_service.hpp"

namespace tavrel::http {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// Two motifs named like JASPAR profiles: one listed for the species, one not.
const char kSpeciesFile[] =
    "MOTIF MA0001.1 Listed\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n1 0 0 0\n\n"
    "MOTIF MA0002.1 Unlisted\n0 0 0 1\n0 0 1 0\n0 1 0 0\n1 0 0 0\n0 0 0 1\n";
// ACGTA for the listed motif and TGCAT for the other.
const char kSiteSequence[] = "GGGGACGTAGGGGTGCATGGGG";

// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// the next request can read the file.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// `extra` is raw JSON, one or more `"key": value` members without a leading comma. It is inserted
// unescaped, so callers must quote and escape text values themselves.
std::string body_with_sequence(const std::string& extra) {
  return std::string("{\"sequence\": \"") + kSiteSequence + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
}

// Ids keep the order of the answer. An error answer has no "hits", so at() throws and the calling
// test fails there instead of seeing an empty list.
std::vector<std::string> motif_ids(const Answer& answer) {
  std::vector<std::string> ids;
  const nlohmann::json parsed = nlohmann::json::parse(answer.body);
  for (const auto& hit : parsed.at("hits")) ids.push_back(hit.at("motif_id"));
  return ids;
}

// Throws when the body is not JSON or has no "error" member, so a successful answer cannot pass
// for an error with an empty message.
std::string error_of(const Answer& answer) { return nlohmann::json::parse(answer.body).at("error"); }

// The whole service, as the program configures it.
class SearchEndpoint : public ::testing::Test {
 protected:
  SearchEndpoint() : service_(testing::make_test_context(dir_.path())), client_(service_.client()) {}
  const fs::path& base() const { return service_.context().locations.base; }
  Answer post(const std::string& body) { return testing::post_json(*client_, "/api/search-tfbs", body); }
  // The server's own answer to a failure outside every guard: no error envelope.
  void expect_server_failure(const Answer& answer, const std::string& what) {
    // The search is for the word with its quotes, as a JSON key would have it. A plain text such
    // as "Internal Server Error" therefore passes, while an error envelope does not.
    EXPECT_EQ(answer.status, 500) << what;
    EXPECT_EQ(answer.body.find("\"error\""), std::string::npos) << what << ": " << answer.body;
  }

  // The order of these members matters: the constructor builds service_ from dir_ and client_ from
  // service_. Destruction runs in reverse, so the directory outlives the service that reads it.
  testing::TempDir dir_;
  testing::InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

// A sequence that is absent or blank gets a worded error, and so does a body of null. Values of
// the wrong type or without a usable number end in the server's plain 500 instead.
TEST_F(SearchEndpoint, SequenceRuleAndFailuresOutsideEveryGuard) {
  EXPECT_EQ(error_of(post("{}")), "Sequence is required");
  EXPECT_EQ(error_of(post("null")), "Sequence is required");
  EXPECT_EQ(error_of(post("{\"sequence\": \" \\n \"}")), "Sequence is required");
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"[1]", "body is no object"},
      {"{\"sequence\": 5}", "sequence is no text"},
      {body_with_sequence("\"min_relative_score\": null"), "null score"},
      {body_with_sequence("\"min_relative_score\": \"high\""), "text without a number"},
      {body_with_sequence("\"max_hits_per_motif\": \"75.5\""), "fraction as text"},
      {body_with_sequence("\"max_motifs\": [1]"), "array"},
      {body_with_sequence("\"species\": 7"), "species is no text"},
      {body_with_sequence("\"meme_path\": 7"), "path is no text"},
  };
  for (const auto& [body, what] : failures) expect_server_failure(post(body), what);
}

TEST_F(SearchEndpoint, LongSequencesAreCountedBeforeCleaning) {
  // 2097152 is 2 * 1024 * 1024, the longest sequence accepted. The four spaces around it do not
  // count, but the digits do, although they are no bases and leave nothing to scan (n_tests is 0).
  // One more digit, 2097153 in all, is refused.
  const std::string digits(2097152, '1');
  const Answer accepted = post("{\"sequence\": \"  " + digits + "  \"}");
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(nlohmann::json::parse(accepted.body), nlohmann::json::parse("{\"hits\": [], \"n_tests\": 0}"));
  EXPECT_EQ(error_of(post("{\"sequence\": \"" + digits + "1\"}")), "Sequence too long");
}

TEST_F(SearchEndpoint, PathGuardAndMissingFiles) {
  write(base() / "custom.meme", kSpeciesFile);
  // Lies beside the temporary directory, not in it, and borrows its name to avoid clashes. For
  // that reason the test removes this file itself at the end.
  const fs::path outside = dir_.path().parent_path() / (dir_.path().filename().string() + "-outside.meme");
  write(outside, kSpeciesFile);
  // The link's own path is inside the base directory and only its target is outside, so the guard
  // has to resolve links before it compares.
  fs::create_symlink(outside, base() / "link.meme");
  // Shares its leading characters with the base path, so a plain string prefix comparison would
  // let it through. The directory is not created: the refusal must come without the file existing.
  const fs::path sibling = base().string() + "-sibling";
  fs::create_directory(base() / "sub");
  // Sparse: larger than any motif file the scanner reads, without using the disk.
  std::ofstream(base() / "huge.meme").put('M');
  // One byte above the limit, so the case sits right at the boundary. resize_file needs an
  // existing file, hence the single byte written just before.
  fs::resize_file(base() / "huge.meme", tfbs::kMaxMotifFileBytes + 1);
  struct Case {
    std::string path;
    int status;
    std::string error;  // empty: hits expected
  };
  // Paths that resolve outside the base directory are refused as not allowed whether or not they
  // exist. Those inside that cannot be used are reported as not found, with just the last path
  // component in the message. The ".." case that stays inside shows that dots alone are no reason
  // to refuse.
  const std::vector<Case> cases = {
      {(base() / "custom.meme").string(), 200, ""},
      {(base() / "sub" / ".." / "custom.meme").string(), 200, ""},
      {outside.string(), 400, "MEME file path not allowed"},
      {(base() / ".." / outside.filename()).string(), 400, "MEME file path not allowed"},
      {(base() / "link.meme").string(), 400, "MEME file path not allowed"},
      {(sibling / "custom.meme").string(), 400, "MEME file path not allowed"},
      {std::string("relative-nowhere/") + "x.meme", 400, "MEME file path not allowed"},
      {(base() / "missing.meme").string(), 400, "MEME file not found: missing.meme"},
      // Exists, but is no motif file the scanner may read.
      {(base() / "sub").string(), 400, "MEME file not found: sub"},
      {(base() / "huge.meme").string(), 400, "MEME file not found: huge.meme"},
  };
  for (const Case& c : cases) {
    // Dumping the path as a JSON value adds the quotes and escapes that body_with_sequence leaves
    // to its caller.
    const Answer answer = post(body_with_sequence("\"meme_path\": " + nlohmann::json(c.path).dump()));
    EXPECT_EQ(answer.status, c.status) << c.path << ": " << answer.body;
    if (c.error.empty()) {
      EXPECT_EQ(motif_ids(answer), (std::vector<std::string>{"MA0001.1", "MA0002.1"})) << c.path;
    } else {
      EXPECT_EQ(error_of(answer), c.error) << c.path;
    }
  }
  fs::remove(outside);
}

// The steps build on each other: the first search needs the files that the next two lines remove,
// and the remaining searches rely on their absence. Without a default file an unchecked search
// answers 200 with no hits, whereas a known species turns the same absence into an error. " Human
// " also shows that case and outer spaces are ignored.
TEST_F(SearchEndpoint, DefaultFileFallbacks) {
  // No species, no path: the default file is scanned without a check.
  EXPECT_FALSE(motif_ids(post(body_with_sequence("\"min_relative_score\": 0.5"))).empty());
  fs::remove(base() / "All Human TF PFMs.MEME.txt");
  fs::remove(base() / "JASPAR_vertebrates_MEME.txt");
  const Answer no_file = post(body_with_sequence(""));
  EXPECT_EQ(no_file.status, 200);
  EXPECT_TRUE(motif_ids(no_file).empty());
  // A known species without its file falls back to the default file, which is checked.
  EXPECT_EQ(error_of(post(body_with_sequence("\"species\": \" Human \""))),
            "MEME file not found: All Human TF PFMs.MEME.txt");
  // An unknown species changes nothing.
  EXPECT_EQ(post(body_with_sequence("\"species\": \"zebrafish\"")).status, 200);
}

TEST_F(SearchEndpoint, HitRecordsAsAnswered) {
  write(base() / "custom.meme", kSpeciesFile);
  const Answer answer = post(body_with_sequence("\"meme_path\": " + nlohmann::json((base() / "custom.meme").string()).dump()));
  ASSERT_EQ(answer.status, 200);
  const Json parsed = Json::parse(answer.body);  // keeps the answer's key order
  const Json hit = parsed.at("hits").at(0);
  const std::vector<std::string> keys = {"motif_id", "motif_name", "start", "end", "strand", "score", "match",
                                         "relative_score", "psm_score", "avg_psm_score", "p_value", "q_value"};
  std::vector<std::string> answered;
  for (const auto& [key, value] : hit.items()) answered.push_back(key);
  EXPECT_EQ(answered, keys);
  EXPECT_EQ(hit.at("motif_name"), "Listed");
  // Positions count from 1 and include both ends: four G's precede ACGTA, so it starts at 5 and
  // ends at 5 + 5 - 1 = 9.
  EXPECT_EQ(hit.at("start"), 5);
  EXPECT_EQ(hit.at("end"), 9);
  EXPECT_EQ(hit.at("strand"), "+");
  EXPECT_EQ(hit.at("match"), "ACGTA");
  EXPECT_EQ(hit.at("relative_score"), 1.0);
  // 1.25 / 2 is 0.625, and 0.625 / 0.25 is 2.5. log2(2.5) is about 1.32193, and five columns of it
  // give 6.6096.
  EXPECT_EQ(hit.at("score"), 6.6096);  // 5 * log2(1.25 / 2 / 0.25), rounded
  // The consensus word counts itself: exactly one word in 4^5 scores as high.
  EXPECT_EQ(hit.at("p_value"), 1.0 / 1024);
  // Two motifs of width 5 on both strands of 22 bases: 72 windows tested; the
  // two hits share p, so both get p * 72 / 2.
  EXPECT_EQ(parsed.at("n_tests"), 72);
  EXPECT_EQ(hit.at("q_value"), 72.0 / 1024 / 2);
  std::vector<std::string> members;
  for (const auto& [key, value] : parsed.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"hits", "n_tests"}));
  EXPECT_EQ(answer.body, parsed.dump());  // byte for byte the JSON writer's text
}

// Out-of-range numbers are limited, not rejected, while values that give no number throw. An
// absent key yields the default; a null counts as absent for max_motifs but throws for the other
// two.
TEST(SearchConversions, LimitsAndDefaults) {
  const auto body = [](const std::string& text) { return Json::parse(text); };
  EXPECT_EQ(read_min_relative_score(body("{}")), 0.9);
  // Scores are limited to 0 through 1. Numeric text may have outer spaces, a plus sign or no digit
  // before the point, and booleans count as 1 and 0.
  const std::vector<std::pair<std::string, double>> scores = {
      {"1.5", 1.0}, {"-1", 0.0}, {"0", 0.0}, {"\" 0.8 \"", 0.8}, {"true", 1.0}, {"false", 0.0},
      // Text beyond the double range is still a number: infinity or zero, then limited.
      {"\"1e400\"", 1.0}, {"\"-1e400\"", 0.0}, {"\"1e-400\"", 0.0}, {"\"+.5\"", 0.5}};
  for (const auto& [value, expected] : scores) {
    EXPECT_EQ(read_min_relative_score(body("{\"min_relative_score\": " + value + "}")), expected) << value;
  }
  EXPECT_EQ(read_max_hits_per_motif(body("{}")), 50);
  // Caps are limited to 10 through 500, and fractions are cut off, so 75.9 gives 75.
  // 18446744073709551615 is 2^64 - 1: wrapped into a signed 64-bit integer it would become -1 and
  // end up as 10, so the expected 500 proves that the limit is applied without wrapping.
  const std::vector<std::pair<std::string, std::int64_t>> caps = {
      {"5", 10}, {"1000", 500}, {"75.9", 75}, {"\"75\"", 75}, {"\" 75 \"", 75}, {"true", 10}, {"1e300", 500},
      {"18446744073709551615", 500}, {"-4", 10}, {"\"+99999999999999999999\"", 500}};
  for (const auto& [value, expected] : caps) {
    EXPECT_EQ(read_max_hits_per_motif(body("{\"max_hits_per_motif\": " + value + "}")), expected) << value;
  }
  EXPECT_EQ(read_max_motifs(body("{}")), std::nullopt);
  EXPECT_EQ(read_max_motifs(body("{\"max_motifs\": null}")), std::nullopt);
  // The range here is 1 through 2000, so 0 and false are both raised to 1.
  const std::vector<std::pair<std::string, std::int64_t>> limits = {{"0", 1}, {"false", 1}, {"5000", 2000}, {"\"3\"", 3}};
  for (const auto& [value, expected] : limits) {
    EXPECT_EQ(read_max_motifs(body("{\"max_motifs\": " + value + "}")), expected) << value;
  }
  // Each entry has to stay valid JSON, because body() parses inside the macro and its own
  // exception would satisfy the check too. "1e400x" pairs with "1e400" above: overflow is
  // tolerated only when the whole text is a number.
  for (const std::string bad : {"null", "\"\"", "\"abc\"", "[]", "{}", "\"1e\"", "\"inf\"", "\"+-5\"", "\"1e400x\""}) {
    EXPECT_ANY_THROW(read_min_relative_score(body("{\"min_relative_score\": " + bad + "}"))) << bad;
  }
  for (const std::string bad : {"null", "\"75.5\"", "\"\"", "{}"}) {
    EXPECT_ANY_THROW(read_max_hits_per_motif(body("{\"max_hits_per_motif\": " + bad + "}"))) << bad;
  }
}

// A stand-in for the JASPAR matrix listing, on a local port.
class FakeListing {
 public:
  // The handler counts the request and records its query before looking up the page, so calls that
  // end in 503 show up in requests() and queries() as well. Parameters are matched after decoding
  // ("Homo sapiens"), whereas the recorded query keeps its raw form ("Homo%20sapiens"). An absent
  // page parameter reads as "", the key of the first page.
  FakeListing() {
    server_.Get("/api/v1/matrix/", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ++requests_;
      queries_.push_back(request.target.substr(request.target.find('?') + 1));
      const std::string species = request.get_param_value("species");
      const auto page = pages_.find(species + "#" + request.get_param_value("page"));
      if (page == pages_.end()) {
        response.status = 503;
        return;
      }
      response.set_content(page->second, "application/json");
    });
    // Binding comes before the thread starts, so port_ is set once and base_url() can be used as
    // soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeListing() {
    // stop() makes the listening call return. Without the join, destroying a still joinable
    // std::thread would terminate the program.
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The answer for a species' page ("" is the first page).
  void set_page(const std::string& species, const std::string& page, const std::string& json) {
    std::lock_guard lock(mutex_);
    pages_[species + "#" + page] = json;
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards pages_, requests_ and queries_, which the handler uses on server threads while the test
  // thread sets pages and reads the counts.
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  int requests_ = 0;
  std::vector<std::string> queries_;
};

// Only the search route, with injected settings.
class TfbsOnlyService {
 public:
  TfbsOnlyService(ServiceContext context, tfbs::SearchSettings settings) : context_(std::move(context)) {
    // Turns an exception that escapes a route into a plain-text 500, with no error envelope.
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
      response.status = 500;
      response.set_content("Internal Server Error", "text/plain");
    });
    Router router(server_);
    // The routes get the member context_, since the constructor's argument has already been moved
    // from.
    register_tfbs_routes(router, context_, std::move(settings));
    router.finish();
    // A kept-alive connection occupies a worker until it closes. Sixteen workers match the sixteen
    // open connections of the concurrency test; with fewer, some of those would be left waiting.
    // The queue factory has to be set before listening starts.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TfbsOnlyService() {
    server_.stop();
    thread_.join();
  }
  // A client on its own kept-alive connection.
  std::unique_ptr<httplib::Client> client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_read_timeout(300, 0);
    client->set_keep_alive(true);
    return client;
  }
  // Opens a new connection for each call. The static overload below reuses the caller's client,
  // and with it a connection that is already open.
  Answer post(const std::string& body) const { return post(*client(), body); }
  static Answer post(httplib::Client& client, const std::string& body) {
    return testing::post_json(client, "/api/search-tfbs", body);
  }
  const fs::path& base() const { return context_.locations.base; }

 private:
  // Declared before server_, so it is destroyed after the server and its handlers.
  ServiceContext context_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class SpeciesFilter : public ::testing::Test {
 protected:
  // listing_ is already listening when this body runs, which is why its port can go into the
  // settings. The species file holds both motifs, so what a search returns shows which ids the
  // listing let through.
  SpeciesFilter() {
    ServiceContext context;
    context.locations = core::source_mode_locations(dir_.path());
    write(context.locations.species_meme_path, kSpeciesFile);
    tfbs::SearchSettings settings;
    settings.jaspar_base_url = listing_.base_url();
    service_ = std::make_unique<TfbsOnlyService>(std::move(context), std::move(settings));
  }
  // The status is checked here for every search. On a failure the result is an empty list, so the
  // caller's comparison fails too instead of motif_ids throwing.
  std::vector<std::string> search(const std::string& species) {
    // The client's path is ignored once the species file is chosen.
    const Answer answer = service_->post(body_with_sequence("\"species\": \"" + species + "\", \"meme_path\": \"/etc/passwd\""));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? motif_ids(answer) : std::vector<std::string>{};
  }

  // service_ comes last and is therefore destroyed first, while the listing and the directory it
  // uses still exist.
  testing::TempDir dir_;
  FakeListing listing_;
  std::unique_ptr<TfbsOnlyService> service_;
};

// The result when no filter applies, in the order of the species file.
const std::vector<std::string> kBoth = {"MA0001.1", "MA0002.1"};

// Entries with an empty or absent matrix_id are skipped, and MA0777.1 adds nothing because the
// species file has no such motif. Two pages cost two requests; the second search, spelled
// differently, adds none, so both spellings share one cache entry.
TEST_F(SpeciesFilter, PagedListingFiltersAndIsCached) {
  listing_.set_page("Homo sapiens", "",
                    "{\"results\": [{\"matrix_id\": \"MA0001.1\"}, {\"matrix_id\": \"\"}, {\"name\": \"x\"}],"
                    " \"next\": \"" + listing_.base_url() + "/api/v1/matrix/?species=Homo%20sapiens&page=2\"}");
  listing_.set_page("Homo sapiens", "2", "{\"results\": [{\"matrix_id\": \"MA0777.1\"}], \"next\": null}");
  EXPECT_EQ(search(" HUMAN "), std::vector<std::string>{"MA0001.1"});
  EXPECT_EQ(listing_.requests(), 2);
  EXPECT_EQ(listing_.queries().front(), "species=Homo%20sapiens&format=json&page_size=500");
  EXPECT_EQ(search("human"), std::vector<std::string>{"MA0001.1"});
  EXPECT_EQ(listing_.requests(), 2);  // served from the cache
}

// Each stage works only because a failed listing is not cached: every search asks again and sees
// the pages as they are now. The last page has no "next" at all, which ends the listing normally
// and finally lets the filter apply.
TEST_F(SpeciesFilter, FailedListingScansEverythingAndIsRetried) {
  EXPECT_EQ(search("mouse"), kBoth);  // 503: no filter
  EXPECT_EQ(search("mouse"), kBoth);
  EXPECT_EQ(listing_.requests(), 2);
  // A failure on a later page drops what the earlier pages gave.
  listing_.set_page("Mus musculus", "", "{\"results\": [{\"matrix_id\": \"MA0001.1\"}], \"next\": \"" +
                                            listing_.base_url() + "/api/v1/matrix/?species=Mus%20musculus&page=2\"}");
  EXPECT_EQ(search("mouse"), kBoth);
  listing_.set_page("Mus musculus", "2", "[1, 2]");  // no object
  EXPECT_EQ(search("mouse"), kBoth);
  listing_.set_page("Mus musculus", "2", "{\"results\": [], \"next\": \"https://elsewhere.example/api/v1/matrix/\"}");
  EXPECT_EQ(search("mouse"), kBoth);  // a page on another host is not followed
  listing_.set_page("Mus musculus", "2", "{\"results\": []}");
  EXPECT_EQ(search("mouse"), std::vector<std::string>{"MA0001.1"});
}

// An empty listing is a success, unlike a failed one, so the second search makes no request. It
// must not be taken as a filter that rejects every motif. An empty "next" ends the listing just as
// null does.
TEST_F(SpeciesFilter, EmptyListingIsCachedAndFiltersNothing) {
  listing_.set_page("Rattus norvegicus", "", "{\"results\": [], \"next\": \"\"}");
  EXPECT_EQ(search("rat"), kBoth);
  EXPECT_EQ(search("rat"), kBoth);
  EXPECT_EQ(listing_.requests(), 1);
}

// Page 2 names itself as the next page. The count of 2 shows that it is not fetched again, and the
// result shows that the id from page 1 is dropped with the failure.
TEST_F(SpeciesFilter, PageThatLinksBackEndsTheListingAsAFailure) {
  listing_.set_page("Homo sapiens", "", "{\"results\": [{\"matrix_id\": \"MA0001.1\"}], \"next\": \"" +
                                            listing_.base_url() + "/api/v1/matrix/?species=Homo%20sapiens&page=2\"}");
  listing_.set_page("Homo sapiens", "2", "{\"results\": [], \"next\": \"" + listing_.base_url() +
                                             "/api/v1/matrix/?species=Homo%20sapiens&page=2\"}");
  EXPECT_EQ(search("human"), kBoth);
  EXPECT_EQ(listing_.requests(), 2);
}

// The standard fixes the output of mt19937 for a given seed, so the same seed gives the same
// sequences on every platform.
std::string random_dna(std::mt19937& random, std::size_t length) {
  std::string text(length, 'A');
  for (char& letter : text) letter = "ACGT"[random() % 4];
  return text;
}

TEST(SearchConcurrency, SimultaneousRequestsMatchTheSingleThreadedAnswers) {
  testing::TempDir dir;
  ServiceContext context = testing::make_test_context(dir.path());
  const fs::path base = context.locations.base;
  write(base / "custom.meme", kSpeciesFile);
  const std::vector<std::string> paths = {"", (base / "JASPAR_vertebrates_MEME.txt").string(),
                                          (base / "custom.meme").string()};
  std::mt19937 random(7);
  std::vector<std::string> bodies;
  for (int i = 0; i < 16; ++i) {
    // The score alternates with i % 2 and the file with i % 3, so all six combinations occur
    // within the sixteen requests. An empty path means that no meme_path is sent.
    nlohmann::json body = {{"sequence", random_dna(random, 1500)}, {"min_relative_score", i % 2 ? 0.8 : 0.9}};
    if (!paths[i % 3].empty()) body["meme_path"] = paths[i % 3];
    bodies.push_back(body.dump());
  }
  std::vector<std::string> expected;
  {
    // The reference answers come from a separate service, one request at a time, and its scope
    // ends before the shared service starts. The two therefore have no state in common.
    TfbsOnlyService single(context, tfbs::SearchSettings{});
    for (const std::string& body : bodies) expected.push_back(single.post(body).body);
  }
  tfbs::SearchSettings small;
  small.distribution_cache_capacity = 4;  // evictions all the time
  TfbsOnlyService shared(context, small);
  // Connections are opened one by one first: sixteen at once would overflow
  // the listen queue, which says nothing about the service.
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    clients.push_back(shared.client());
    // An empty object is refused for its lack of a sequence, which opens the connection without
    // running a scan.
    ASSERT_EQ(TfbsOnlyService::post(*clients.back(), "{}").status, 400);
  }
  std::vector<std::future<Answer>> answers;
  // All tasks wait on this one signal, so the requests start together instead of as each thread is
  // created.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The async policy is required: a deferred task would run only inside get(), one after the
    // other. The index is copied because the loop variable changes, while the two vectors outlive
    // the tasks.
    answers.push_back(std::async(std::launch::async, [&clients, &bodies, i, start] {
      start.wait();
      return TfbsOnlyService::post(*clients[i], bodies[i]);
    }));
  }
  go.set_value();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Results are collected by index, not by completion, so each answer meets the expected text
    // for the same body.
    const Answer answer = answers[i].get();
    EXPECT_EQ(answer.status, 200) << i;
    EXPECT_EQ(answer.body, expected[i]) << "request " << i;
    EXPECT_NE(expected[i], "{\"hits\":[]}") << i;
  }
}

}  // namespace
}  // namespace tavrel::http
