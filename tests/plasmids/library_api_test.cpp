// The plasmid library endpoints on the whole service in-process: save, search,
// open, delete and re-index, with their failure answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "http/frame.hpp"
#include "plasmid_fixture.hpp"
#include "plasmids/library.hpp"
#include "plasmids/store.hpp"

namespace tavrel::plasmids {
namespace {
namespace fs = std::filesystem;
using tavrel::testing::Answer;
using testing::read_file;
using testing::stored_rows;
using testing::write_file;

// Runs the service in-process on a temporary tree of its own for each test. Requests go through
// the client, while the tests read or change the same folder and database directly, either to
// check what a request did or to prepare a state the service must cope with.
class PlasmidApi : public ::testing::Test {
 protected:
  PlasmidApi() : service_(context()), client_(service_.client()) {}

  http::ServiceContext context() const {
    http::ServiceContext context;
    context.locations = tree_.locations;
    return context;
  }

  // The body is sent exactly as given, so tests can also post text that is not JSON.
  Answer save(const std::string& body) { return tavrel::testing::post_json(*client_, "/api/plasmids/save", body); }
  Answer get(const std::string& path) { return tavrel::testing::get(*client_, path); }
  Answer reindex() { return tavrel::testing::post_json(*client_, "/api/plasmids/index", ""); }
  Answer remove(const std::string& path) {
    Answer answer;
    if (auto result = client_->Delete(path.c_str())) {
      answer.status = result->status;
      answer.body = result->body;
    }
    return answer;
  }
  // Parsing throws on an answer that is not JSON, which fails the test that asked for it.
  static Document json(const Answer& answer) { return Document::parse(answer.body); }
  // Saves and returns the answer's body, failing the test unless the save succeeded.
  Document saved(const std::string& body) {
    const Answer answer = save(body);
    // ASSERT works only in functions that return void, so a failed save is recorded here and its
    // error body is still parsed and returned.
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json(answer);
  }
  // Reads the file from disk without asking the service, so it shows what was really written.
  Document stored(const std::string& filepath) const { return Document::parse(read_file(folder() / filepath)); }
  // Takes the query with its leading "?", or an empty string for no terms. The names keep the
  // order of the answer, so comparing them with a list also checks the sorting.
  std::vector<std::string> names_found(const std::string& query) {
    const Document answer = json(get("/api/plasmids/search" + query));
    std::vector<std::string> names;
    for (const auto& item : answer["plasmids"]) names.push_back(item["name"]);
    return names;
  }
  fs::path folder() const { return tree_.folder(); }

  // The order of these three members matters. The service is built from the locations in the tree
  // and the client from the service; they are destroyed in reverse, so the tree outlives the
  // service working in it.
  testing::PlasmidTree tree_;
  tavrel::testing::InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PlasmidApi, SavingTakenNamesWritesNumberedFiles) {
  const std::string pUC19 = R"({"tavrel": true, "plasmid": {"name": "pUC19"}, "sequence": "ACGT"})";
  const Document first = saved(pUC19);
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["filepath"], "pUC19.json");
  const Document second = saved(pUC19);
  EXPECT_EQ(second["filepath"], "pUC19_1.json");
  EXPECT_NE(second["id"], first["id"]);
  // The name inside the document follows the file: the second copy is stored as pUC19_1, not as
  // the pUC19 that was sent.
  EXPECT_EQ(stored("pUC19_1.json")["plasmid"]["name"], "pUC19_1");
  // Saving the opened second document again takes the next name after its own.
  const Answer opened = get("/api/plasmids/" + std::to_string(second["id"].get<std::int64_t>()));
  ASSERT_EQ(opened.status, 200);
  // The opened document now carries the name pUC19_1. That name is taken, so the number is added
  // to it and gives pUC19_1_1, not pUC19_2.
  EXPECT_EQ(saved(opened.body)["filepath"], "pUC19_1_1.json");
  EXPECT_EQ(names_found(""), (std::vector<std::string>{"pUC19", "pUC19_1", "pUC19_1_1"}));
}

// The std::string fill constructor repeats a single byte only; this repeats letters that take
// several bytes.
std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(PlasmidApi, FileNamesComeFromTheHeaderName) {
  struct Case {
    std::string name_json;
    std::string filepath;
  };
  // Names are given as JSON values, quotes included, so that 12 can be sent as a number. In
  // "../../etc" six characters are replaced, which gives six underscores. Of the 70 four-byte
  // letters 61 remain: 244 bytes plus the 9 of "_999.json" make 253, while one letter more would
  // pass the 255 bytes allowed for a file name.
  const Case cases[] = {
      {R"("my plasmid/B.2")", "my_plasmid_B_2.json"},
      {std::string(100, 'x').insert(0, 1, '"').append(1, '"'), std::string(80, 'x').append(".json")},
      {R"("Плазмида α")", "Плазмида_α.json"},
      {R"("../../etc")", "______etc.json"},
      {"12", "12.json"},
      {R"("")", "plasmid.json"},
      {"\"" + repeated("\U00020000", 70) + "\"", repeated("\U00020000", 61) + ".json"},  // 4-byte letters
  };
  for (const Case& c : cases) {
    const Document answer = saved(R"({"tavrel": 1, "plasmid": {"name": )" + c.name_json + "}}");
    EXPECT_EQ(answer["filepath"], c.filepath) << c.name_json;
    // Cuts off the five characters of ".json". The stored header and the index row must both carry
    // this stem, so the number 12 comes back as the text "12".
    const std::string stem = c.filepath.substr(0, c.filepath.size() - 5);
    EXPECT_EQ(stored(c.filepath)["plasmid"]["name"], stem);
    const auto rows = stored_rows(tree_.db());
    // Rows of the earlier cases are still in the index, so the one for this case is looked up by
    // its file.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.filepath == c.filepath; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->name, stem);
  }
}

TEST_F(PlasmidApi, DefaultHeaderTakesTheOldPlaceOrGoesLast) {
  // Without a plasmid member the default header goes last, and its length of 4 is counted from
  // "acgt". With "plasmid": null the header takes the place of the null, and without a sequence
  // the length is 5000.
  saved(R"({"tavrel": true, "sequence": "acgt", "extra": [1, {}]})");
  const Document first = stored("plasmid.json");
  // Comparing the dumped text also checks the order of the members.
  EXPECT_EQ(first.dump(), R"({"tavrel":true,"sequence":"acgt","extra":[1,{}],)"
                          R"("plasmid":{"name":"plasmid","sequenceLength":4,"topology":"circular","description":""}})");
  saved(R"({"plasmid": null, "tavrel": "v1"})");
  EXPECT_EQ(stored("plasmid_1.json").dump(),
            R"({"plasmid":{"name":"plasmid_1","sequenceLength":5000,"topology":"circular","description":""},"tavrel":"v1"})");
  // A header without a name gets the chosen name as its last member.
  saved(R"({"tavrel": 1, "plasmid": {"topology": "linear"}})");
  // A header that exists is not filled up with the other defaults: no sequenceLength or
  // description is added.
  EXPECT_EQ(stored("plasmid_2.json")["plasmid"].dump(), R"({"topology":"linear","name":"plasmid_2"})");
}

TEST_F(PlasmidApi, StoredDocumentKeepsEveryEditorMemberAndItsOrder) {
  // The members are deliberately not in alphabetical order, with zeta first, so a parser or writer
  // that sorts keys would be caught.
  const std::string body =
      R"({"zeta": {"b": 1, "a": [2.5, "é", null]}, "tavrel": {"version": 3}, "plasmid": {"topology": "circular",)"
      R"( "name": "Ω", "custom": true}, "features": []})";
  const Document answer = saved(body);
  const std::string text = read_file(folder() / "Ω.json");
  EXPECT_TRUE(text.starts_with("{\n  \"zeta\": {\n    \"b\": 1,"));
  // The stored text ends with the closing brace, without a newline after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\\u00e9"), std::string::npos);  // escaped, never raw
  EXPECT_EQ(text.find("é"), std::string::npos);
  Document expected = Document::parse(body);
  expected["plasmid"]["name"] = "Ω";
  EXPECT_EQ(Document::parse(text), expected);
  const Answer opened = get("/api/plasmids/" + std::to_string(answer["id"].get<std::int64_t>()));
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.content_type, "application/json");
  EXPECT_EQ(json(opened).dump(), expected.dump());
}

TEST_F(PlasmidApi, SaveRejectsWhatIsNoPlasmidDocument) {
  // Empty and false values, down to an empty body, and objects whose tavrel member is false or 0
  // are treated as missing plasmid data and answered with 400.
  for (const char* body : {"", "null", "{}", "[]", "0", "false", "\"\"", R"({"tavrel": false, "plasmid": {}})",
                           R"({"tavrel": 0})"}) {
    const Answer answer = save(body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, R"({"error":"Invalid plasmid data"})") << body;
  }
  // Values that are present but no objects, and text that cannot be parsed, take the other path:
  // 500 with a general message that names no cause.
  for (const char* body : {"[1]", "7", "true", "\"x\"", "{not json", R"({"tavrel": 1, "plasmid": )"}) {
    const Answer answer = save(body);
    EXPECT_EQ(answer.status, 500) << body;
    EXPECT_EQ(answer.body, R"({"error":"An error occurred"})") << body;
  }
  // The folder may be missing or empty, since either shows that none of the refused bodies left a
  // file.
  EXPECT_TRUE(!fs::exists(folder()) || fs::is_empty(folder()));
}

TEST_F(PlasmidApi, ConcurrentSavesOfOneNameKeepEveryDocument) {
  constexpr int kSaves = 20;
  std::vector<std::thread> threads;
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed,
  // and the vector must not grow meanwhile.
  std::vector<Answer> answers(kSaves);
  for (int i = 0; i < kSaves; ++i) {
    threads.emplace_back([&, i] {
      // Each thread has a client of its own, so the requests can overlap on separate connections.
      auto client = service_.client();
      answers[i] = tavrel::testing::post_json(
          *client, "/api/plasmids/save",
          R"({"tavrel": true, "plasmid": {"name": "pUC19", "description": "copy )" + std::to_string(i) + R"("}})");
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> filepaths;
  std::set<std::int64_t> ids;
  for (const Answer& answer : answers) {
    ASSERT_EQ(answer.status, 200) << answer.body;
    filepaths.insert(json(answer)["filepath"].get<std::string>());
    ids.insert(json(answer)["id"].get<std::int64_t>());
  }
  EXPECT_EQ(filepaths.size(), static_cast<std::size_t>(kSaves));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kSaves));
  EXPECT_EQ(stored_rows(tree_.db()).size(), static_cast<std::size_t>(kSaves));
  std::set<std::string> descriptions;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder())) {
    ++files;
    const Document document = Document::parse(read_file(entry.path()));
    // Holds for whatever number a save received: pUC19_7.json, for example, must contain the name
    // pUC19_7.
    EXPECT_EQ(document["plasmid"]["name"].get<std::string>() + ".json", entry.path().filename().string());
    descriptions.insert(document["plasmid"]["description"].get<std::string>());
  }
  EXPECT_EQ(files, static_cast<std::size_t>(kSaves));  // no temporary file left behind
  // Each save sent its own description, so 20 different ones prove that no document was written
  // over another.
  EXPECT_EQ(descriptions.size(), static_cast<std::size_t>(kSaves));
}

// A re-index running beside saves never drops a saved document from the index:
// a file is complete before its row is written, and each save's row follows it.
TEST_F(PlasmidApi, ReindexBesideSavesKeepsEverySavedDocumentIndexed) {
  constexpr int kSaves = 12;
  std::vector<std::thread> threads;
  // The first 12 entries belong to the saves and the last 3 to the re-indexing requests running
  // among them.
  std::vector<int> statuses(kSaves + 3);
  for (int i = 0; i < kSaves + 3; ++i) {
    threads.emplace_back([&, i] {
      auto client = service_.client();
      statuses[i] = i < kSaves ? tavrel::testing::post_json(*client, "/api/plasmids/save",
                                                            R"({"tavrel": 1, "plasmid": {"name": "p"}})")
                                     .status
                               : tavrel::testing::post_json(*client, "/api/plasmids/index", "").status;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder())) files.insert(entry.path().filename().string());
  std::set<std::string> rows;
  for (const auto& row : stored_rows(tree_.db())) rows.insert(row.filepath);
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kSaves));
  // Comparing both sets catches a document without a row as well as a row without a document.
  EXPECT_EQ(rows, files);
}

TEST_F(PlasmidApi, AllNumberedNamesTakenAnswers500AndWritesNothing) {
  fs::create_directories(folder());
  fs::create_directories(folder() / "full.json");  // a folder of that name counts as taken
  // Together with the folder full.json this makes 1000 entries, which uses up the plain name and
  // all 999 numbers.
  for (int n = 1; n <= 999; ++n) write_file(folder() / ("full_" + std::to_string(n) + ".json"), "keep");
  const Answer answer = save(R"({"tavrel": 1, "plasmid": {"name": "full"}})");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(json(answer)["error"], "No free file name: full.json and full_1.json to full_999.json are all taken");
  EXPECT_EQ(read_file(folder() / "full_999.json"), "keep");
  // Still 1000 entries, so the refused save left neither a document nor a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1000);
  // The save fails while choosing a name, before an index is created.
  EXPECT_FALSE(fs::exists(tree_.db()));
}

TEST_F(PlasmidApi, DocumentsNestedTooDeeplyAreRefusedWithoutACrash) {
  const std::size_t depth = 100000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  // The first body nests deeply in an ordinary member. The second does so in the name, whose text
  // is needed for the file name, so both uses of the document must withstand the depth.
  for (const std::string& body : {R"({"tavrel": 1, "deep": )" + nested + "}",
                                  R"({"tavrel": 1, "plasmid": {"name": )" + nested + "}}"}) {
    const Answer answer = save(body);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(json(answer)["error"], "An error occurred");
  }
  EXPECT_TRUE(!fs::exists(folder()) || fs::is_empty(folder()));
}

// A write that fails half-way (here: the file size limit, as a full disk would)
// removes the claimed name and the temporary file, and the name is free again.
TEST(PlasmidSave, FailedWriteLeavesNoFileBehind) {
  testing::PlasmidTree tree;
  Document document = Document::parse(R"({"tavrel": 1, "plasmid": {"name": "big"}})");
  document["sequence"] = std::string(1 << 20, 'A');
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error that the save can handle.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous_limit{};
  getrlimit(RLIMIT_FSIZE, &previous_limit);
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
  // restored without special rights.
  rlimit limit = previous_limit;
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_ANY_THROW(save_plasmid(tree.locations, document));
  // The limit and the signal handler apply to the whole process, so both are put back before
  // anything else is written, including the second save below.
  setrlimit(RLIMIT_FSIZE, &previous_limit);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_TRUE(fs::is_empty(tree.folder()));
  EXPECT_EQ(save_plasmid(tree.locations, document).filepath, "big.json");
  // The full 1 MiB sequence must be there, which shows that the second save did not continue from
  // the cut-off first one.
  EXPECT_EQ(Document::parse(read_file(tree.folder() / "big.json"))["sequence"].get_ref<const std::string&>().size(),
            std::size_t{1} << 20);
}

TEST_F(PlasmidApi, SaveReusesTheRowOfAFileRemovedOutsideTheService) {
  const Document first = saved(R"({"tavrel": 1, "plasmid": {"name": "p"}})");
  fs::remove(folder() / "p.json");
  const Document again = saved(R"({"tavrel": 1, "plasmid": {"name": "p", "description": "new"}})");
  EXPECT_EQ(again["filepath"], "p.json");
  // The row outlived its file. The name p.json is free again on disk, so the new save takes it and
  // updates that row in place; the id stays valid and no second row appears for the same file.
  EXPECT_EQ(again["id"], first["id"]);
  const auto rows = stored_rows(tree_.db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].description, "new");
}

TEST_F(PlasmidApi, UpdateWritesOverTheStoredDocumentAndKeepsItsIdAndFile) {
  const Document first = saved(R"({"tavrel": true, "plasmid": {"name": "pUC19"}, "sequence": "ACGT"})");
  const std::string path = "/api/plasmids/" + std::to_string(first["id"].get<std::int64_t>());
  // Sends each update to the row of the first save, whatever name the body carries.
  const auto put = [&](const std::string& body) {
    Answer answer;
    if (auto result = client_->Put(path.c_str(), body, "application/json")) {
      answer.status = result->status;
      answer.body = result->body;
    }
    return answer;
  };
  const Answer updated = put(R"({"tavrel": true, "plasmid": {"name": "pUC19 edited"}, "sequence": "ACGTTT"})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  // The id and the file name are unchanged although the header name is now "pUC19 edited".
  EXPECT_EQ(json(updated), Document::parse(R"({"ok": true, "id": )" + first["id"].dump() + R"(, "filepath": "pUC19.json"})"));
  EXPECT_EQ(stored("pUC19.json")["sequence"], "ACGTTT");
  EXPECT_EQ(stored("pUC19.json")["plasmid"]["name"], "pUC19 edited");  // a rename is kept
  // An update does not look for a free name as a save does, so no numbered file appears.
  EXPECT_FALSE(fs::exists(folder() / "pUC19_1.json"));
  const auto rows = stored_rows(tree_.db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sequence, "ACGTTT");
  EXPECT_EQ(rows[0].name, "pUC19 edited");
  // A header without a name takes the file's stem.
  ASSERT_EQ(put(R"({"tavrel": 1, "sequence": "GG"})").status, 200);
  EXPECT_EQ(stored("pUC19.json")["plasmid"]["name"], "pUC19");

  EXPECT_EQ(put(R"({"plasmid": {"name": "x"}})").body, R"({"error":"Invalid plasmid data"})");
  EXPECT_EQ(put("[1]").status, 500);
  // With the file gone but its row still there, an update answers 404 and must not create the file
  // again.
  fs::remove(folder() / "pUC19.json");
  const Answer gone = put(R"({"tavrel": 1})");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"error":"File not found"})");
  EXPECT_FALSE(fs::exists(folder() / "pUC19.json"));
  // An id without a row gives a different message from a row without a file.
  EXPECT_EQ(client_->Put("/api/plasmids/99999", R"({"tavrel": 1})", "application/json")->body,
            R"({"error":"Plasmid not found"})");
}

TEST_F(PlasmidApi, SearchMatchesTermsWithLikeAndOrdersByName) {
  saved(R"({"tavrel": 1, "plasmid": {"name": "xpuc19", "description": "high copy"}, "sequence": "ttACGTgg"})");
  saved(R"({"tavrel": 1, "plasmid": {"name": "Zeta", "description": "low copy"}, "sequence": "CCCC"})");
  saved(R"({"tavrel": 1, "plasmid": {"name": "alpha", "description": "100% synthetic"}, "sequence": "acg"})");
  saved(R"({"tavrel": 1, "plasmid": {"name": "Beta_2"}})");
  // The order goes by bytes, so capital letters come before small ones: Beta_2 and Zeta stand
  // ahead of alpha.
  EXPECT_EQ(names_found(""), (std::vector<std::string>{"Beta_2", "Zeta", "alpha", "xpuc19"}));
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Terms match anywhere in a field, ignoring case and surrounding spaces, and several fields must
  // match together. Spaces inside a sequence term are dropped, so "acg t" finds ttACGTgg. The
  // description "100% synthetic" has a space after the percent sign, so "%synth" can match it only
  // as a wildcard. "e_a" finds the "eta" in Beta_2 and Zeta. Blank terms filter nothing.
  const std::vector<Case> cases = {
      {"?name=pUC", {"xpuc19"}},
      {"?name=%20%20PUC19%20", {"xpuc19"}},
      {"?sequence=acg%20t", {"xpuc19"}},
      {"?sequence=ACG", {"alpha", "xpuc19"}},
      {"?description=copy&sequence=CC", {"Zeta"}},
      {"?description=copy&name=zeta", {"Zeta"}},
      {"?description=%25synth", {"alpha"}},       // "%" inside a term is a wildcard
      {"?name=a_2", {"Beta_2"}},                  // and so is "_"
      {"?name=e_a", {"Beta_2", "Zeta"}},
      {"?name=nothing", {}},
      {"?name=&description=&sequence=%20", {"Beta_2", "Zeta", "alpha", "xpuc19"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names_found(c.query), c.names) << c.query;
}

// The answer is written as text; it must be byte for byte what the JSON writer
// makes of the same items: escapes, letters beyond ASCII, and ill-formed UTF-8
// (replaced) in every text member.
TEST_F(PlasmidApi, SearchAnswerIsWhatTheJsonWriterWrites) {
  // C3 followed by "(" is a cut character, and FF and FE do not occur in UTF-8 at all, so these
  // two texts exercise the replacement of ill-formed bytes.
  const std::vector<std::string> texts = {"plain", "say \"hi\" \\ back", "tab\tline\ncontrol\x01\x1f\x7f",
                                          "é日本🧬", "cut \xC3(", "\xFF\xFE", ""};
  init_db(tree_.db());
  {
    // The rows are inserted directly, since a save would replace quotes and control characters in
    // the names. The inner block closes this connection before the service is asked.
    core::sqlite::Database db(tree_.db());
    auto insert = db.prepare(
        "INSERT INTO plasmids (filepath, name, description, sequence_length) VALUES (?1, ?2, ?3, ?4)");
    // The appended index keeps the file paths distinct. Each description is the next text in the
    // list, wrapping round at the end, and the lengths run from -3 to 3 to cover negative numbers
    // and zero.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      insert.bind(1, texts[i] + std::to_string(i) + ".json")
          .bind(2, "x" + texts[i])
          .bind(3, texts[(i + 1) % texts.size()])
          .bind(4, static_cast<std::int64_t>(i) - 3);
      insert.run();
      // A statement that has run must be reset before SQLite accepts new values for it.
      insert.reset();
    }
  }
  for (const std::string query : {"", "?name=x", "?name=%C3%A9"}) {
    http::Json items = http::Json::array();
    // The library is called with the decoded term, while the request carries it percent-encoded:
    // %C3%A9 is "é".
    const std::string name_term = query.empty() ? "" : query == "?name=x" ? "x" : "é";
    for (const SearchItem& item : search_plasmids(tree_.locations, name_term, "", "")) {
      items.push_back(http::Json{{"id", item.id}, {"filepath", item.filepath}, {"name", item.name},
                                 {"description", item.description}, {"sequence_length", item.sequence_length}});
    }
    // Without this check two empty results would agree and prove nothing.
    ASSERT_FALSE(items.empty()) << query;
    // The replace handler puts U+FFFD where bytes are ill-formed; the default one would throw.
    // Passing false keeps letters beyond ASCII as they are instead of escaping them.
    const std::string expected =
        http::Json{{"plasmids", items}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(get("/api/plasmids/search" + query).body, expected) << query;
  }
}

TEST_F(PlasmidApi, SearchItemsCarryRowFieldsAndCutDescriptions) {
  std::string description;
  for (int i = 0; i < 300; ++i) description += "é";
  const Document answer =
      saved(R"({"tavrel": 1, "plasmid": {"name": "long", "description": ")" + description + R"("}, "sequence": "AC GT"})");
  const Document items = json(get("/api/plasmids/search?name=long"))["plasmids"];
  ASSERT_EQ(items.size(), 1u);
  std::string cut;
  // The limit counts characters, not bytes: 200 of these two-byte letters are 400 bytes, and no
  // letter is split.
  for (int i = 0; i < 200; ++i) cut += "é";
  // The length is 4 because the space in "AC GT" is not counted, and the sequence itself is not
  // part of a search item.
  EXPECT_EQ(items[0], Document({{"id", answer["id"]}, {"filepath", "long.json"}, {"name", "long"},
                                {"description", cut}, {"sequence_length", 4}}));
}

TEST_F(PlasmidApi, OpenAndDeleteByRowId) {
  const Document answer = saved(R"({"tavrel": 1, "plasmid": {"name": "gone"}})");
  const std::string path = "/api/plasmids/" + std::to_string(answer["id"].get<std::int64_t>());
  EXPECT_EQ(get("/api/plasmids/999999").body, R"({"error":"Plasmid not found"})");
  // This number does not fit into 64 bits and must be answered as not found, not wrap round to
  // some other id.
  EXPECT_EQ(get("/api/plasmids/99999999999999999999").status, 404);
  EXPECT_EQ(remove("/api/plasmids/999999").status, 404);
  EXPECT_EQ(get("/api/plasmids/abc").status, 404);
  EXPECT_NE(get("/api/plasmids/abc").body, R"({"error":"Plasmid not found"})");  // no route, not the handler

  fs::remove(folder() / "gone.json");
  const Answer missing = get(path);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"File not found"})");
  EXPECT_EQ(stored_rows(tree_.db()).size(), 1u);  // the row stays
  // Deleting succeeds although the file is already gone. This is how a row left over from a file
  // removed by hand can be cleared.
  const Answer deleted = remove(path);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"ok":true})");
  EXPECT_TRUE(stored_rows(tree_.db()).empty());
  // The message has changed from a missing file to a missing plasmid, because the row is gone now
  // too.
  EXPECT_EQ(get(path).body, R"({"error":"Plasmid not found"})");

  const Document kept = saved(R"({"tavrel": 1, "plasmid": {"name": "kept"}})");
  ASSERT_TRUE(fs::exists(folder() / "kept.json"));
  EXPECT_EQ(remove("/api/plasmids/" + std::to_string(kept["id"].get<std::int64_t>())).status, 200);
  EXPECT_FALSE(fs::exists(folder() / "kept.json"));
}

// Marks a file immutable (so that even root cannot remove it) while alive.
class ImmutableFile {
 public:
  // Opening for reading is enough to change the flags. If opening or either call fails, set_ stays
  // false and active() tells the test to skip.
  explicit ImmutableFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    // Reads the present flags and adds only the immutable one, so the file's other flags survive.
    // The && stops at the first failure, and the comma expression changes the flags between the
    // two calls.
    set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  ~ImmutableFile() {
    int flags = 0;
    // Undone only if this object set the flag. A file left immutable could not be deleted
    // afterwards, neither by the service nor when the temporary folder is cleaned up.
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would clear the flag early and close the same descriptor twice.
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool active() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

TEST_F(PlasmidApi, DeleteWhoseFileCannotBeRemovedAnswers500AndKeepsTheRowDeleted) {
  const Document answer = saved(R"({"tavrel": 1, "plasmid": {"name": "stuck"}})");
  {
    // The block limits how long the file is immutable: the flag is cleared at its end, before the
    // re-index and the removal of the temporary tree.
    ImmutableFile immutable(folder() / "stuck.json");
    // Setting the flag needs file system support and a special privilege on Linux. Skipping
    // returns from the test, and the destructor still runs.
    if (!immutable.active()) GTEST_SKIP() << "this file system or user cannot mark files immutable";
    const Answer deleted = remove("/api/plasmids/" + std::to_string(answer["id"].get<std::int64_t>()));
    EXPECT_EQ(deleted.status, 500);
    EXPECT_EQ(json(deleted)["error"], "Could not delete file: Operation not permitted");
    // The row is gone even though the request failed, so after such an error the file exists
    // without being listed.
    EXPECT_TRUE(stored_rows(tree_.db()).empty());
    EXPECT_TRUE(fs::exists(folder() / "stuck.json"));
  }
  EXPECT_EQ(json(reindex())["indexed"], 1);  // the next re-index lists it again
}

TEST_F(PlasmidApi, OpeningAStoredFileThatIsNoUtf8JsonAnswersTheGenericError) {
  const Document answer = saved(R"({"tavrel": 1, "plasmid": {"name": "broken"}})");
  const std::string path = "/api/plasmids/" + std::to_string(answer["id"].get<std::int64_t>());
  // The first text has the shape of JSON but contains a byte that UTF-8 does not allow; the second
  // is valid UTF-8 but breaks off. Both replace the stored file behind the service's back, so the
  // row still leads to it.
  for (const char* bytes : {"{\"tavrel\": 1, \"name\": \"\xff\"}", "{\"tavrel\": 1,"}) {
    write_file(folder() / "broken.json", bytes);
    const Answer opened = get(path);
    EXPECT_EQ(opened.status, 500);
    EXPECT_EQ(opened.body, R"({"error":"An error occurred"})");
  }
}

// A row whose filepath is not a bare name (only a foreign edit of the index
// makes one) never reaches a file outside the plasmid folder.
TEST_F(PlasmidApi, RowsNeverReachOutsideThePlasmidFolder) {
  init_db(tree_.db());
  const fs::path outside = tree_.dir.path() / "outside.json";
  write_file(outside, R"({"tavrel": 1})");
  {
    core::sqlite::Database db(tree_.db());
    // One row holds an absolute path and the other climbs out with "..". Joining a folder with an
    // absolute path yields just that path, so a plain join would not keep the first row inside.
    db.prepare("INSERT INTO plasmids (id, filepath) VALUES (41, ?1), (42, '../outside.json')")
        .bind(1, outside.string())
        .run();
  }
  for (const char* id : {"41", "42"}) {
    // Opening reports the file as missing, as if it did not exist.
    EXPECT_EQ(get(std::string("/api/plasmids/") + id).body, R"({"error":"File not found"})");
    // Deleting still succeeds so that such a row can be removed, but the file it points to has to
    // survive.
    EXPECT_EQ(remove(std::string("/api/plasmids/") + id).status, 200);
  }
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(PlasmidApi, ReindexReportsCountsAndSkipsAndRenumbers) {
  const Document answer = saved(R"({"tavrel": 1, "plasmid": {"name": "a"}})");
  write_file(folder() / "blank.json", "  ");
  const Answer indexed = reindex();
  EXPECT_EQ(indexed.status, 200);
  EXPECT_EQ(indexed.body, R"({"ok":true,"indexed":1,"skipped":[{"filename":"blank.json","reason":"empty file"}]})");
  // Re-indexing gives the rows new ids. The old id finds nothing although document a is still
  // listed, so a caller must take fresh ids from a search afterwards.
  EXPECT_EQ(get("/api/plasmids/" + std::to_string(answer["id"].get<std::int64_t>())).status, 404);
  EXPECT_EQ(names_found(""), std::vector<std::string>{"a"});
}

TEST_F(PlasmidApi, FailedReindexAnswersTheGenericErrorAndKeepsTheLibrary) {
  saved(R"({"tavrel": 1, "plasmid": {"name": "a"}})");
  saved(R"({"tavrel": 1, "plasmid": {"name": "b"}})");
  // E9 is "é" in Latin-1 but not a complete character in UTF-8. Unlike a blank file, which is
  // skipped with a reason, such a file stops the whole re-index.
  write_file(folder() / "latin1.json", "{\"tavrel\": 1, \"n\": \"\xe9\"}");
  const Answer failed = reindex();
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error":"An error occurred"})");
  // Both rows are still there, so the old ones are not given up before the folder has been read
  // successfully.
  EXPECT_EQ(names_found(""), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PlasmidApi, RemovedDatabaseIsCreatedAfreshOnUse) {
  saved(R"({"tavrel": 1, "plasmid": {"name": "a"}})");
  fs::remove(tree_.db());
  // A missing index is created empty and is not filled by the search, although a.json still lies
  // in the folder. Only the re-index below brings the document back; a damaged index, by contrast,
  // is rebuilt at once.
  EXPECT_EQ(names_found(""), std::vector<std::string>{});
  EXPECT_EQ(json(reindex())["indexed"], 1);
  EXPECT_EQ(names_found(""), std::vector<std::string>{"a"});
}

// A document whose row cannot be written is removed again: the failure answered
// is the whole truth, and a retry makes no duplicate.
TEST_F(PlasmidApi, SaveWhoseRowCannotBeWrittenLeavesNoFile) {
  fs::create_directories(tree_.db());  // no database can be opened there
  const Answer answer = save(R"({"tavrel": 1, "plasmid": {"name": "pUC19"}})");
  EXPECT_EQ(answer.status, 500);
  // is_empty throws when the folder does not exist, so this also requires that the save got as far
  // as creating it.
  EXPECT_TRUE(fs::is_empty(folder()));
}

// The index is derived from the folder: a damaged one is moved aside and
// rebuilt on the first request that finds it so, whatever the request.
TEST_F(PlasmidApi, DamagedIndexIsMovedAsideAndRebuiltFromTheFolder) {
  saved(R"({"tavrel": 1, "plasmid": {"name": "kept"}})");
  // Each kind of request gets its own round and must be the first to meet a freshly damaged index.
  const std::vector<std::string> requests = {"search", "open", "save", "delete", "reindex"};
  for (const std::string& request : requests) {
    write_file(tree_.db(), std::string(8192, 'x'));  // not a database
    // The side files belong to the database just overwritten, so they are removed to leave the
    // damaged file on its own.
    fs::remove(tree_.db().string() + "-wal");
    fs::remove(tree_.db().string() + "-shm");
    Answer answer;
    if (request == "search") answer = get("/api/plasmids/search?name=kept");
    if (request == "open") answer = get("/api/plasmids/1");
    if (request == "save") answer = save(R"({"tavrel": 1, "plasmid": {"name": "more"}})");
    if (request == "delete") answer = remove("/api/plasmids/999999");
    if (request == "reindex") answer = reindex();
    // The rebuild may have given rows other ids, so a 404 is acceptable for open and delete; only
    // a server error counts as a failure.
    EXPECT_NE(answer.status, 500) << request << ": " << answer.body;
    EXPECT_EQ(names_found("?name=kept"), std::vector<std::string>{"kept"}) << request;
  }
  std::size_t moved = 0;
  for (const auto& entry : fs::directory_iterator(tree_.db().parent_path())) {
    if (entry.path().filename().string().starts_with("plasmids.db.damaged-")) {
      ++moved;
      // The damaged file is kept unchanged under its new name.
      EXPECT_EQ(read_file(entry.path()), std::string(8192, 'x'));
    }
  }
  // One file per round, so the names given to damaged files must differ even when the rounds
  // follow one another quickly.
  EXPECT_EQ(moved, requests.size());
}

// Reading the folder happens outside the write lock: a save beside a long
// re-index waits only for the short swap of the rows, never for the reading.
TEST_F(PlasmidApi, SavesBesideALongReindexDoNotWaitForTheFolderToBeRead) {
  fs::create_directories(folder());
  Document features = Document::array();
  // The 20000 features make each file about 1 MB, and the 60 copies about 60 MB, which keeps the
  // re-index busy long enough to measure.
  for (int i = 0; i < 20000; ++i) features.push_back({{"name", "f"}, {"start", i}, {"end", i + 9}, {"strand", "+"}});
  const std::string bulky = Document{{"tavrel", 1}, {"plasmid", {{"name", "bulk"}}}, {"features", features}}.dump();
  for (int i = 0; i < 60; ++i) write_file(folder() / ("bulk" + std::to_string(i) + ".json"), bulky);
  const auto started = std::chrono::steady_clock::now();
  // Written by the re-indexing thread while this one polls it, hence atomic.
  std::atomic<bool> done = false;
  std::thread reindexing([&] {
    auto client = service_.client();
    // EXPECT, not ASSERT: a failing ASSERT would return before done is set, and the loop below
    // would run on for good.
    EXPECT_EQ(tavrel::testing::post_json(*client, "/api/plasmids/index", "").status, 200);
    done = true;
  });
  std::vector<double> waits;
  // Saves one document after another while the re-index runs, and records how long each took.
  while (!done) {
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(save(R"({"tavrel": 1, "plasmid": {"name": "beside"}})").status, 200);
    waits.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
  }
  reindexing.join();
  const double reindex_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // If the re-index were very quick, half its time would be too short a limit to tell a blocked
  // save from an ordinary one.
  ASSERT_GT(reindex_seconds, 0.3) << "the folder must take a while to read";
  // A save that had to wait for the reading would take nearly as long as the re-index. With a
  // re-index of 2 s, for example, the slowest save must stay below 1 s.
  EXPECT_LT(*std::max_element(waits.begin(), waits.end()), reindex_seconds / 2);
  // Every save made meanwhile has its row.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder())) files.insert(entry.path().filename().string());
  std::set<std::string> rows;
  for (const auto& row : stored_rows(tree_.db())) rows.insert(row.filepath);
  // Holds for saves that finished during the reading too, so swapping in the new rows may not drop
  // documents the reading had missed.
  EXPECT_EQ(rows, files);
}

}  // namespace
}  // namespace tavrel::plasmids
