// The plasmid store: schema, row derivation, acceptance, folder indexing and
// the service's connection, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "plasmid_fixture.hpp"
#include "plasmids/folder_document.hpp"
#include "plasmids/store.hpp"

namespace tavrel::plasmids {
namespace {
namespace fs = std::filesystem;
using testing::PlasmidTree;
using testing::stored_rows;
using testing::write_file;

// Keyed by file name, so the order of the skip entries is lost here;
// SkipEntriesFollowTheFolderListing checks the order instead.
std::map<std::string, std::string> reasons(const IndexResult& result) {
  std::map<std::string, std::string> by_name;
  for (const SkipEntry& entry : result.skipped) by_name[entry.filename] = entry.reason;
  return by_name;
}

// The second init_db call runs against a database that already has the table and its indexes. It
// must neither throw nor add anything.
TEST(PlasmidStore, InitDbCreatesTableAndIndexesIdempotently) {
  PlasmidTree tree;
  init_db(tree.db());
  init_db(tree.db());
  core::sqlite::Database db(tree.db());
  // Indexes that SQLite makes for itself are named sqlite_autoindex_..., so the prefix leaves them
  // out of the comparison.
  auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
  std::vector<std::string> indexes;
  while (names.step()) indexes.push_back(names.column_text(0));
  EXPECT_EQ(indexes, (std::vector<std::string>{"idx_plasmids_filepath", "idx_plasmids_listing", "idx_plasmids_name"}));
  // dflt_value holds the default as SQL text, so an empty string default reads as two quotes
  // (name='') and a number as its digits. A column without a default gives NULL, which appears
  // here as nothing after the equals sign. Ordering by cid gives the order of declaration, so
  // moving a column fails the test too.
  auto columns = db.prepare("SELECT name, dflt_value FROM pragma_table_info('plasmids') ORDER BY cid");
  std::vector<std::string> described;
  while (columns.step()) described.push_back(columns.column_text(0) + "=" + columns.column_text(1));
  EXPECT_EQ(described, (std::vector<std::string>{"id=", "filepath=", "name=''", "description=''", "sequence=''",
                                                 "sequence_length=0", "updated_at="}));
}

TEST(PlasmidStore, InitDbFailsWhereTheDatabaseCannotBeCreated) {
  PlasmidTree tree;
  // SQLite creates a missing database file but not a missing parent folder, so opening fails.
  EXPECT_THROW(init_db(tree.dir.path() / "missing" / "plasmids.db"), core::sqlite::Error);
}

// The length belongs to the cleaned sequence, not to the text in the document. For example, ["acg
// t", "gg"] is joined, loses its space and is put in upper case, giving ACGTGG with length 6.
TEST(PlasmidStore, RowDerivationReadsHeaderAndCleansOnlySpacesAndLineFeeds) {
  struct Case {
    const char* document;
    const char* name;
    const char* description;
    const char* sequence;
    std::int64_t length;
  };
  const Case cases[] = {
      {R"({"tavrel": true})", "", "", "", 0},
      {R"({"plasmid": {"name": "  pUC19\u00a0", "description": "\tcloning vector\n"}, "sequence": ["acg t", "gg"]})",
       "pUC19", "cloning vector", "ACGTGG", 6},
      {R"({"sequence": "ac\r\ngt"})", "", "", "AC\rGT", 5},
      {R"({"sequence": "a1-\tn\u00df"})", "", "", "A1-\tNSS", 7},
      {R"({"plasmid": {"name": 42, "description": null}, "sequence": ["ac", 7, true]})", "42", "", "AC7TRUE", 7},
      {R"({"plasmid": null, "sequence": 0})", "", "", "", 0},
  };
  for (const Case& c : cases) {
    const PlasmidRow row = derive_row("x.json", Document::parse(c.document));
    EXPECT_EQ(row.filepath, "x.json");
    EXPECT_EQ(row.name, c.name) << c.document;
    EXPECT_EQ(row.description, c.description) << c.document;
    EXPECT_EQ(row.sequence, c.sequence) << c.document;
    EXPECT_EQ(row.sequence_length, c.length) << c.document;
  }
  // A null header is read as an absent one, but a header of another type, here a string, is an
  // error even when the marker is set.
  EXPECT_THROW(derive_row("x.json", Document::parse(R"({"tavrel": 1, "plasmid": "pUC19"})")), std::invalid_argument);
}

TEST(PlasmidStore, AcceptanceRule) {
  struct Case {
    const char* document;
    bool accepted;
  };
  // A truthy "tavrel" is enough by itself. Without one, the cases ask for a header that is not
  // empty together with either a sequenceLength other than 0 or a sequence other than null. An
  // empty string or 0 as the sequence therefore passes, while a sequence beside an empty or absent
  // header does not.
  const Case cases[] = {
      {R"({"tavrel": true})", true},
      {R"({"tavrel": "yes", "plasmid": {}})", true},
      {R"({"tavrel": false, "plasmid": {"name": "a"}})", false},
      {R"({"plasmid": {"name": "a"}})", false},
      {R"({"plasmid": {"sequenceLength": 0}, "sequence": null})", false},
      {R"({"plasmid": {"name": "a", "sequenceLength": 4000}})", true},
      {R"({"plasmid": {"name": "a"}, "sequence": ""})", true},
      {R"({"plasmid": {"name": "a"}, "sequence": 0})", true},
      {R"({"plasmid": {}, "sequence": "ACGT"})", false},
      {R"({"sequence": "ACGT"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plasmid_document(Document::parse(c.document)), c.accepted) << c.document;
  // A header that is a list throws instead of answering false, so a caller must be ready for both
  // outcomes.
  EXPECT_THROW(is_plasmid_document(Document::parse(R"({"plasmid": [1]})")), std::invalid_argument);
}

// The file path identifies the row: indexing a.json again updates the row in place. Each
// connection is closed by its block before stored_rows reads the database.
TEST(PlasmidStore, UpsertKeepsTheIdAndTakesTheLaterValues) {
  PlasmidTree tree;
  init_db(tree.db());
  {
    core::sqlite::Database db(tree.db());
    index_plasmid_file(db, "a.json", Document::parse(R"({"tavrel": 1, "plasmid": {"name": "first"}})"));
  }
  const auto before = stored_rows(tree.db());
  // Without the pause both writes could carry the same time, and the strict comparison of
  // updated_at below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    core::sqlite::Database db(tree.db());
    index_plasmid_file(db, "a.json", Document::parse(R"({"tavrel": 1, "plasmid": {"name": "second"}})"));
  }
  const auto after = stored_rows(tree.db());
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(after[0].name, "second");
  EXPECT_GT(after[0].updated_at, before[0].updated_at);
}

TEST(FolderIndexing, IndexesDocumentsAndGivesAReasonForEveryOtherJsonFile) {
  PlasmidTree tree;
  // A folder is no plasmid file even when its name ends in .json; it is passed over without a skip
  // entry.
  fs::create_directories(tree.folder() / "sub.json");
  write_file(tree.folder() / "marker.json", R"({"tavrel": true, "plasmid": {"name": "M"}})");
  write_file(tree.folder() / "UPPER.JSON", R"({"plasmid": {"name": "U"}, "sequence": ""})");
  write_file(tree.folder() / "notes.txt", "not a plasmid");
  write_file(tree.folder() / "old.json.bak", "{");
  write_file(tree.folder() / "legacy.tavrel.json", R"({"plasmid": {"name": "L", "sequenceLength": 4000}})");
  // A file holding nothing but line feeds is reported as empty, not as invalid JSON.
  write_file(tree.folder() / "blank.json", "\n\n\n");
  write_file(tree.folder() / "array.json", "[1, 2]");
  write_file(tree.folder() / "cut.json", R"({"tavrel": true, "plasmid": {"na)");
  write_file(tree.folder() / "foreign.json", R"({"plasmid": {"name": "only a name"}})");
  write_file(tree.folder() / "nullseq.json", R"({"plasmid": {"sequenceLength": 0}, "sequence": null})");
  // A link is followed to its target and indexed under its own name, so the same document gives
  // two rows. The dangling link below has no target to read and is left out without a reason.
  fs::create_symlink(tree.folder() / "marker.json", tree.folder() / "link.json");
  fs::create_symlink(tree.folder() / "gone", tree.folder() / "dangling.json");

  const IndexResult result = index_plasmids_folder(tree.db(), tree.folder());
  // The four are UPPER.JSON, whose extension matches in capitals too, legacy.tavrel.json,
  // marker.json and the link to it.
  EXPECT_EQ(result.indexed, 4);
  EXPECT_EQ(reasons(result), (std::map<std::string, std::string>{{"blank.json", "empty file"},
                                                                 {"array.json", "invalid structure"},
                                                                 {"cut.json", "invalid JSON"},
                                                                 {"foreign.json", "not a Tavrel plasmid"},
                                                                 {"nullseq.json", "not a Tavrel plasmid"}}));
  std::vector<std::string> indexed;
  for (const auto& row : stored_rows(tree.db())) indexed.push_back(row.filepath + ":" + row.name);
  // The expected rows stand in byte order of their file names, where capitals come before small
  // letters.
  EXPECT_EQ(indexed, (std::vector<std::string>{"UPPER.JSON:U", "legacy.tavrel.json:L", "link.json:M",
                                               "marker.json:M"}));
}

// The order of a directory listing is unspecified, so the expected names come from a listing of
// the same unchanged folder and neither side is sorted.
TEST(FolderIndexing, SkipEntriesFollowTheFolderListing) {
  PlasmidTree tree;
  fs::create_directories(tree.folder());
  for (int i = 0; i < 5; ++i) write_file(tree.folder() / ("e" + std::to_string(i) + ".json"), " ");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(tree.folder())) listed.push_back(entry.path().filename().string());
  std::vector<std::string> skipped;
  for (const SkipEntry& entry : index_plasmids_folder(tree.db(), tree.folder()).skipped) {
    skipped.push_back(entry.filename);
  }
  EXPECT_EQ(skipped, listed);
}

// What reading the folder's files one by one in listing order gives: the rows'
// file names and names, and every reason, in order.
std::vector<std::string> read_in_turn(const fs::path& folder) {
  FolderDocumentReader reader;
  std::vector<std::string> outcome;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file follows links and drops folders such as dir.json. The suffix test is
    // case-sensitive, which is enough for the names written by the test that uses this.
    if (!name.ends_with(".json") || !fs::is_regular_file(entry.path())) continue;
    // An exception from the reader is not caught here. It leaves the loop at the first file that
    // stops it, and the caller uses that to learn which error comes first.
    const FolderDocument document = reader.read(entry.path(), name);
    outcome.push_back(name + (document.row ? ":" + document.row->name : " skipped: " + document.reason));
  }
  return outcome;
}

// Lines take the same form as those of read_in_turn so that the two can be compared, but all rows
// come first and all skipped files after them.
std::vector<std::string> scanned(const FolderScan& scan) {
  std::vector<std::string> outcome;
  for (const auto& row : scan.rows) outcome.push_back(row.filepath + ":" + row.name);
  for (const auto& entry : scan.result.skipped) outcome.push_back(entry.filename + " skipped: " + entry.reason);
  return outcome;
}

// A large folder is read on several threads; what it gives, and where a file
// stops it, is what reading the files in turn gives.
TEST(FolderIndexing, LargeFoldersGiveWhatReadingInTurnGives) {
  PlasmidTree tree;
  fs::create_directories(tree.folder() / "dir.json");
  for (int i = 0; i < 2500; ++i) {
    const std::string number = std::to_string(i);
    // The raw string ends inside the name, after the n, and the number and closing characters
    // follow: for 5 the document is {"tavrel": 1, "plasmid": {"name": "n5"}}.
    const std::string document = R"({"tavrel": 1, "plasmid": {"name": "n)" + number + "\"}}";
    write_file(tree.folder() / ("p" + number + ".json"),
               i % 7 == 0 ? " " : i % 11 == 0 ? R"({"tavrel": 1, "pla)" : document);
  }
  const FolderScan scan = scan_plasmids_folder(tree.folder());
  std::vector<std::string> expected = read_in_turn(tree.folder());
  // The partition brings the lines into the order scanned gives, rows before skipped files. It has
  // to be the stable one, since listing order within each group is part of what is checked.
  std::stable_partition(expected.begin(), expected.end(),
                        [](const std::string& line) { return line.find(" skipped: ") == std::string::npos; });
  EXPECT_EQ(scanned(scan), expected);
  // From 0 to 2499 there are 358 multiples of 7, which are blank. Of the 228 multiples of 11, 33
  // are also multiples of 7 and already counted, leaving 195 cut-off files. That makes 1947 rows.
  EXPECT_EQ(scan.result.indexed, 2500 - 358 - 195);

  // Of two files that stop the scan, the one listed first decides what is thrown.
  write_file(tree.folder() / "latin1.json", "{\"tavrel\": true, \"plasmid\": {\"name\": \"Gr\xf6\xdf" "e\"}}");
  write_file(tree.folder() / "header.json", R"({"tavrel": true, "plasmid": "pUC19"})");
  // Which of the two files is listed first depends on the file system, so the expected message is
  // taken from reading in turn rather than written out.
  std::string first_stop;
  try {
    read_in_turn(tree.folder());
  } catch (const std::exception& stop) {
    first_stop = stop.what();
  }
  // Without a message here the sequential reading was not stopped, and there would be nothing to
  // compare the scan with.
  ASSERT_FALSE(first_stop.empty());
  try {
    scan_plasmids_folder(tree.folder());
    ADD_FAILURE() << "the scan was not stopped";
  } catch (const std::exception& stop) {
    EXPECT_EQ(stop.what(), first_stop);
  }
}

TEST(FolderIndexing, EveryReindexGivesNewIds) {
  PlasmidTree tree;
  fs::create_directories(tree.folder());
  for (const char* name : {"a.json", "b.json", "c.json"}) write_file(tree.folder() / name, R"({"tavrel": 1})");
  index_plasmids_folder(tree.db(), tree.folder());
  std::vector<std::int64_t> first;
  for (const auto& row : stored_rows(tree.db())) first.push_back(row.id);
  index_plasmids_folder(tree.db(), tree.folder());
  const auto second = stored_rows(tree.db());
  ASSERT_EQ(second.size(), 3u);
  // Every new id must exceed the largest old one, so an id from an earlier index cannot come to
  // mean another file.
  for (const auto& row : second) EXPECT_GT(row.id, *std::max_element(first.begin(), first.end()));
}

TEST(FolderIndexing, MissingFolderEmptiesTheIndex) {
  PlasmidTree tree;
  fs::create_directories(tree.folder());
  write_file(tree.folder() / "a.json", R"({"tavrel": 1})");
  index_plasmids_folder(tree.db(), tree.folder());
  // Makes sure there is a row to lose, as the empty index at the end would otherwise prove
  // nothing.
  ASSERT_EQ(stored_rows(tree.db()).size(), 1u);
  fs::remove_all(tree.folder());
  const IndexResult result = index_plasmids_folder(tree.db(), tree.folder());
  EXPECT_EQ(result.indexed, 0);
  EXPECT_TRUE(result.skipped.empty());
  EXPECT_TRUE(stored_rows(tree.db()).empty());
}

// A failure that stops the scan leaves the previous index in place (and the files untouched).
TEST(FolderIndexing, StoppedScanKeepsThePreviousIndex) {
  // The first file is not valid UTF-8, the second has a string for a header. The literal is split
  // after \xdf because a hex escape takes in every hex digit that follows, and e is one.
  const std::pair<const char*, std::string> stoppers[] = {
      {"latin1.json", "{\"tavrel\": true, \"plasmid\": {\"name\": \"Gr\xf6\xdf" "e\"}}"},
      {"header.json", R"({"tavrel": true, "plasmid": "pUC19"})"},
  };
  for (const auto& [name, bytes] : stoppers) {
    PlasmidTree tree;
    fs::create_directories(tree.folder());
    write_file(tree.folder() / "good.json", R"({"tavrel": 1, "plasmid": {"name": "good"}})");
    index_plasmids_folder(tree.db(), tree.folder());
    const auto before = stored_rows(tree.db());
    ASSERT_EQ(before.size(), 1u);

    write_file(tree.folder() / name, bytes);
    // This file is acceptable by itself. It must still not reach the index, because a stopped scan
    // stores nothing.
    write_file(tree.folder() / "another.json", R"({"tavrel": 1})");
    EXPECT_ANY_THROW(index_plasmids_folder(tree.db(), tree.folder())) << name;
    const auto after = stored_rows(tree.db());
    ASSERT_EQ(after.size(), 1u) << name;
    // An unchanged id shows that the old row was never replaced: a completed reindex gives new ids
    // even to unchanged files.
    EXPECT_EQ(after[0].id, before[0].id);
    EXPECT_EQ(testing::read_file(tree.folder() / name), bytes);
  }
}

TEST(FolderIndexing, FailsWhenTheIndexCannotBeOpened) {
  PlasmidTree tree;
  fs::create_directories(tree.folder());
  // The plasmid folder exists, so the error can only come from the database, whose parent folder
  // is missing.
  EXPECT_THROW(index_plasmids_folder(tree.dir.path() / "no" / "plasmids.db", tree.folder()), core::sqlite::Error);
}

TEST(PlasmidsDb, ConnectsThroughTheConfiguredLocations) {
  PlasmidTree tree;
  const PlasmidsDb access = get_plasmids_db(tree.locations);
  EXPECT_EQ(access.folder, tree.folder());
  EXPECT_TRUE(fs::exists(tree.db()));
  // Running a query shows that the returned connection is open and that the table exists, since
  // preparing it would fail otherwise.
  access.db->prepare("SELECT count(*) FROM plasmids").run();
}

// When init_db fails on the configured index, the second route names the
// database from the writable data directory and creates the table alone.
TEST(PlasmidsDb, SecondRouteCreatesTheTableWithoutIndexes) {
  PlasmidTree tree;
  core::Locations locations = tree.locations;
  // The parent folder does not exist, so init_db cannot create the database there.
  locations.plasmids_db = tree.dir.path() / "unreachable" / "plasmids.db";
  const PlasmidsDb access = get_plasmids_db(locations);
  EXPECT_EQ(access.folder, tree.dir.path() / "Plasmid");
  EXPECT_TRUE(fs::is_directory(access.folder));
  // Both counts come back in one row: the table first, expected once, then the named indexes, of
  // which this route makes none.
  auto count = access.db->prepare(
      "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'plasmids'),"
      " (SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%')");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column_int(0), 1);
  EXPECT_EQ(count.column_int(1), 0);
  EXPECT_TRUE(fs::exists(tree.dir.path() / "plasmids.db"));
}

TEST(PlasmidsDir, CreatesTheFolderWithParentsAndNeverFails) {
  PlasmidTree tree;
  core::Locations locations = tree.locations;
  locations.plasmids_dir = tree.dir.path() / "a" / "b" / "Plasmid";
  EXPECT_EQ(get_plasmids_dir(locations), locations.plasmids_dir);
  EXPECT_TRUE(fs::is_directory(locations.plasmids_dir));
  // A regular file stands where a parent folder would be needed, so the folder cannot be created.
  // The configured path is returned all the same, which means that getting a path back does not
  // prove the folder exists.
  write_file(tree.dir.path() / "file", "x");
  locations.plasmids_dir = tree.dir.path() / "file" / "Plasmid";
  EXPECT_EQ(get_plasmids_dir(locations), locations.plasmids_dir);
}

}  // namespace
}  // namespace tavrel::plasmids
