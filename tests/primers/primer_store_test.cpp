/*
 * Runs the primer store against a real SQLite file in a fresh folder, covering seeding,
 * re-indexing, migration, concurrent first use and the command-line program. The usual path is to
 * write a list, call the store, then read the rows back over a separate connection. Each call of
 * store() makes a new object, so what one call leaves for the next is in the files, not in memory.
 * The printed lines gather in one shared stream, and take_lines empties it so that the next check
 * sees only new ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>

#include "core/csv.hpp"
#include "primers/primer_store.hpp"
#include "primer_fixture.hpp"

namespace tavrel::testing {
namespace {

using primers::PrimerStore;

// Sorted by name, so the result can be compared with a fixed list whatever order the indexes were
// made in.
std::vector<std::string> index_names(const std::filesystem::path& db_path) {
  core::sqlite::Database db(db_path);
  auto statement = db.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'primers' ORDER BY name");
  std::vector<std::string> names;
  while (statement.step()) names.push_back(statement.column_text(0));
  return names;
}

using PrimerStoreTest = PrimerStoreFixture;

TEST_F(PrimerStoreTest, NoPrimerListCreatesEmptyTableAndSaysSoEachTime) {
  store().init_db();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(index_names(db_path()), (std::vector<std::string>{"idx_primers_name", "idx_primers_sequence"}));
  const std::string line = "CSV not found: " + csv_path().string();
  EXPECT_EQ(take_lines(), std::vector<std::string>{line});
  // The table is still empty, so opening the store tries to seed it again and repeats the message.
  store().get_primers_db();
  EXPECT_EQ(take_lines(), std::vector<std::string>{line});
}

TEST_F(PrimerStoreTest, SeedingNumbersEveryRecordIncludingBlankLines) {
  write_csv("KX1,ACGT\n\nKX2,ACGG\n");
  store().init_db();
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, "KX1");
  EXPECT_EQ(stored[0].csv_row, 1);
  EXPECT_EQ(stored[1].name, "KX2");
  // The blank line counts as record 2, so csv_row keeps pointing to the record's place in the
  // list.
  EXPECT_EQ(stored[1].csv_row, 3);
  EXPECT_EQ(take_lines(), std::vector<std::string>{"Loaded 2 primers from " + csv_path().string()});
  store().init_db();  // a filled table is left alone and nothing is written
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_TRUE(take_lines().empty());
}

TEST(PrimerFieldRules, CleanOrSkipRecords) {
  // An empty stored value means that the record is skipped.
  struct Case {
    const char* csv;
    std::optional<std::array<const char*, 3>> stored;  // name, sequence, description
  };
  // A record needs a name and a sequence that are still non-empty after cleaning. Fields are
  // trimmed, hyphens leave the name and spaces leave the sequence, so "KX-12" becomes "KX12" and
  // "acg t" becomes "ACGT". Fields after the third are ignored.
  const Case cases[] = {
      {"  KX-12 , acg t ,  Forward  ", std::array{"KX12", "ACGT", "Forward"}},
      {"KX1,ACGT,\"fwd, T7\"", std::array{"KX1", "ACGT", "fwd, T7"}},
      {"KX1,ACGT,desc,extra", std::array{"KX1", "ACGT", "desc"}},
      {"KX1,ACGT", std::array{"KX1", "ACGT", ""}},
      {"KX1,a\tc", std::array{"KX1", "A\tC", ""}},  // only U+0020 is removed inside
      {"\xC2\xA0KX1\xE3\x80\x80,ACGT", std::array{"KX1", "ACGT", ""}},  // Unicode white space trimmed
      {"KX1,stra\xC3\x9F" "e", std::array{"KX1", "STRASSE", ""}},  // full Unicode upper-casing
      {"KX1", std::nullopt},
      {"KX1,", std::nullopt},
      {"KX1,   ", std::nullopt},
      {"---,ACGT", std::nullopt},
      {" ,ACGT", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto records = core::parse_csv(c.csv);
    ASSERT_EQ(records.size(), 1u) << c.csv;
    // 7 is an arbitrary record number that must come back unchanged.
    const auto primer = primers::apply_field_rules(records[0], 7);
    // Once both sides are known to agree on presence, c.stored can be dereferenced below for the
    // cases that aren't skipped.
    ASSERT_EQ(primer.has_value(), c.stored.has_value()) << c.csv;
    if (!primer) continue;
    EXPECT_EQ(primer->name, (*c.stored)[0]) << c.csv;
    EXPECT_EQ(primer->sequence, (*c.stored)[1]) << c.csv;
    EXPECT_EQ(primer->description, (*c.stored)[2]) << c.csv;
    EXPECT_EQ(primer->record_number, 7);
  }
}

TEST_F(PrimerStoreTest, SkippedRecordsKeepTheirNumbers) {
  write_csv("KX1\nKX2,\nKX3,ACGT,d,e\r\n\"KX4\",\"AC\nGT\"\nKX5,TTTT\n");
  store().init_db();
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].csv_row, 3);
  EXPECT_EQ(stored[0].description, "d");
  // Only spaces are removed inside a sequence, so the line break stays.
  EXPECT_EQ(stored[1].sequence, "AC\nGT");
  EXPECT_EQ(stored[1].csv_row, 4);
  EXPECT_EQ(stored[2].csv_row, 5);
}

TEST_F(PrimerStoreTest, DuplicateNamesSeedTwiceButReindexTakesOnlyTheFirst) {
  write_csv("KX1,ACGTAC,first\nKX1,GGGGGG,second\nKX2,TTTTTT\n");
  store().init_db();
  EXPECT_EQ(rows().size(), 3u);
  const auto unchanged = store().reindex_from_csv();
  EXPECT_EQ(unchanged.added, 0);
  EXPECT_FALSE(unchanged.error);
  EXPECT_EQ(rows().size(), 3u);

  {
    // The inner block closes this connection before the store opens the database again.
    core::sqlite::Database db(db_path());
    db.execute("DELETE FROM primers WHERE name = 'KX1'");
  }
  // Both KX1 rows are gone, so the first record is added. Its name then counts as present, and the
  // second KX1 record is passed over.
  const auto result = store().reindex_from_csv();
  EXPECT_EQ(result.added, 1);
  EXPECT_FALSE(result.error);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  // The row added last has the highest id and so comes after KX2, while its csv_row is still 1,
  // its place in the list.
  EXPECT_EQ(stored[1].name, "KX1");
  EXPECT_EQ(stored[1].description, "first");
  EXPECT_EQ(stored[1].csv_row, 1);
}

TEST_F(PrimerStoreTest, ReindexComparesHyphenFreeNamesAndCreatesAMissingTable) {
  write_csv("KX-1,ACGTAC\nKX2,TTTTTT\n");
  const auto created = store().reindex_from_csv();  // no database yet: the table is made, not indexed
  EXPECT_EQ(created.added, 2);
  // The re-index makes only the table; the two indexes come from init_db.
  EXPECT_TRUE(index_names(db_path()).empty());
  EXPECT_EQ(rows()[0].name, "KX1");
  // The list still says KX-1 and the table KX1. Comparing the names uncleaned would add this
  // primer on every run.
  EXPECT_EQ(store().reindex_from_csv().added, 0);
}

TEST_F(PrimerStoreTest, ReindexWithoutPrimerListReportsIt) {
  const auto result = store().reindex_from_csv();
  EXPECT_EQ(result.added, 0);
  EXPECT_EQ(result.error, "CSV not found: " + csv_path().string());
  // The list is looked for before the database is opened, as opening would have created the file.
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

TEST_F(PrimerStoreTest, ReindexOfUndecodableListKeepsNothingOfTheRun) {
  write_csv("KX1,ACGTAC\n");
  store().init_db();
  // KX2 is valid and stands before the undecodable bytes, so it would be left behind if the run
  // weren't undone as a whole.
  write_csv("KX1,ACGTAC\nKX2,TTTTTT\nKX3,\xFF\xFE\n");
  const auto result = store().reindex_from_csv();
  EXPECT_EQ(result.added, 0);
  ASSERT_TRUE(result.error);
  EXPECT_NE(result.error->find(csv_path().string()), std::string::npos);
  EXPECT_EQ(rows().size(), 1u);

  std::filesystem::remove(db_path());  // without a database the table is still made, and stays empty
  const auto fresh = store().reindex_from_csv();
  EXPECT_EQ(fresh.added, 0);
  EXPECT_TRUE(fresh.error);
  // Reading the rows needs the table, so this also shows that it was made.
  EXPECT_TRUE(rows().empty());
}

TEST_F(PrimerStoreTest, UndecodableListFailsInitWithoutSeedingAndStoreStillOpens) {
  // 0xC3 opens a two-byte UTF-8 character, and "(" can't be its second byte.
  write_csv("KX1,ACGTAC\n\xC3(\n");
  EXPECT_THROW(store().init_db(), core::sqlite::Error);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(take_lines().empty());
  // The same list makes init_db throw, but get_primers_db must get past it so that the store stays
  // usable.
  EXPECT_NO_THROW(store().get_primers_db());
}

TEST_F(PrimerStoreTest, TableEmptiedByDeletionsIsSeededAgainWithNewIds) {
  write_csv("KX1,ACGTAC\nKX2,TTTTTT\n");
  store().init_db();
  {
    core::sqlite::Database db(db_path());
    db.execute("DELETE FROM primers");
  }
  store().get_primers_db();
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  // Deleting rows doesn't reset the id counter: 1 and 2 were used, so the new rows get 3 and 4.
  EXPECT_EQ(stored[0].id, 3);
  EXPECT_EQ(stored[1].id, 4);
}

TEST_F(PrimerStoreTest, MigratesTableMadeBeforeCsvRowExisted) {
  write_csv("KX9,ACGTAC\n");
  // KX3 takes id 2 and is deleted again, which leaves a gap: the remaining rows have the ids 1 and
  // 3.
  run_sqlite_shell(
      "CREATE TABLE primers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
      "sequence TEXT NOT NULL, description TEXT DEFAULT '');\n"
      "INSERT INTO primers (name, sequence, description) VALUES ('KX-1-2', 'ACGTAC', 'old');\n"
      "INSERT INTO primers (name, sequence, description) VALUES ('KX3', 'GGGGGG', NULL);\n"
      "DELETE FROM primers WHERE name = 'KX3';\n"
      "INSERT INTO primers (name, sequence) VALUES ('KX4', 'TTTTTT');\n");
  store().init_db();
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);  // a filled table is not seeded
  EXPECT_EQ(stored[0].name, "KX12");
  EXPECT_EQ(stored[0].csv_row, 1);
  EXPECT_EQ(stored[0].description, "old");
  EXPECT_EQ(stored[1].id, 3);
  // The migration fills csv_row from the id. A running count would give 2 here.
  EXPECT_EQ(stored[1].csv_row, 3);
  EXPECT_EQ(index_names(db_path()), (std::vector<std::string>{"idx_primers_name", "idx_primers_sequence"}));
}

TEST_F(PrimerStoreTest, HyphensLeaveNamesOfCurrentTableOnEveryInit) {
  write_csv("KX9,ACGTAC\n");
  store().init_db();
  {
    core::sqlite::Database db(db_path());
    db.execute("INSERT INTO primers (name, sequence) VALUES ('KX-1-2', 'ACGTAC')");
  }
  store().init_db();
  EXPECT_EQ(rows().back().name, "KX12");
  // csv_row is filled only when the column is first added. A row put in later without one keeps
  // null, even though its name is cleaned.
  EXPECT_EQ(rows().back().csv_row, std::nullopt);
}

TEST_F(PrimerStoreTest, FailedMigrationLeavesTheOlderTableIntact) {
  // A trigger that refuses updates makes the migration fail after its ALTER TABLE.
  run_sqlite_shell(
      "CREATE TABLE primers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
      "sequence TEXT NOT NULL, description TEXT DEFAULT '');\n"
      "INSERT INTO primers (name, sequence) VALUES ('KX1', 'ACGTAC');\n"
      "CREATE TRIGGER no_updates BEFORE UPDATE ON primers BEGIN SELECT RAISE(ABORT, 'read only'); END;\n");
  EXPECT_THROW(store().init_db(), core::sqlite::Error);
  core::sqlite::Database db(db_path());
  auto columns = db.prepare("SELECT group_concat(name) FROM pragma_table_info('primers')");
  ASSERT_TRUE(columns.step());
  // The added column must be gone again. If it stayed, the next start would take the table for a
  // current one and never fill csv_row.
  EXPECT_EQ(columns.column_text(0), "id,name,sequence,description");
  auto count = db.prepare("SELECT COUNT(*) FROM primers");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.column_int(0), 1);
}

TEST_F(PrimerStoreTest, ConcurrentFirstInitialisationsSeedExactlyOnce) {
  std::string list;
  for (int i = 1; i <= 50; ++i) list += "KX" + std::to_string(i) + ",ACGTACGT\n";
  write_csv(list);
  constexpr int kCallers = 20;
  // Each caller writes to a stream of its own, because a string stream can't be shared between
  // threads without a lock. It also shows which caller did the loading.
  std::array<std::ostringstream, kCallers> outputs;
  // The elements are separate objects, so threads may set them side by side; a vector<bool> packs
  // its flags into shared bytes.
  std::array<bool, kCallers> failed{};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      // An exception that leaves a thread's function ends the whole program, so a failure is kept
      // as a flag and checked after the join.
      try {
        PrimerStore(db_path(), csv_path(), &outputs[static_cast<std::size_t>(i)]).init_db();
      } catch (...) {
        failed[static_cast<std::size_t>(i)] = true;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  int loaded_lines = 0;
  for (int i = 0; i < kCallers; ++i) {
    EXPECT_FALSE(failed[static_cast<std::size_t>(i)]);
    if (!outputs[static_cast<std::size_t>(i)].str().empty()) ++loaded_lines;
  }
  // Only the caller that filled the table reports it; the others find it filled and write nothing.
  EXPECT_EQ(loaded_lines, 1);
  EXPECT_EQ(rows().size(), 50u);
}

TEST_F(PrimerStoreTest, CommandInitialisesTheStoreBesideIt) {
  // Brings the program and the shipped primer list into the folder, since the command works on the
  // files beside it.
  copy_run_folder(dir_.path());
  const std::string command = "'" + (dir_.path() / "init_primers_db").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  // The output has been read to its end, so the command isn't held up by a full pipe; pclose waits
  // for it and returns its exit status.
  EXPECT_EQ(pclose(pipe), 0);
  const std::size_t listed = core::read_csv_file(csv_path()).records.size();
  EXPECT_EQ(out, "Loaded " + std::to_string(rows().size()) + " primers from " + csv_path().string() + "\n");
  // Holds only while every record of the shipped list is usable: a blank line or a record without
  // a sequence would count in the list but not in the table.
  EXPECT_EQ(rows().size(), listed);
}

}  // namespace
}  // namespace tavrel::testing
