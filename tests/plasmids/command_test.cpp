// The built init_plasmids_db command, run from source-mode and packaged trees.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "plasmid_fixture.hpp"

namespace tavrel::plasmids {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::stored_rows;
using testing::write_file;

// What one run left behind: the exit status and the whole text of both output streams. The status
// stays -1 when no normal exit was seen.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command at `program` with an optional environment assignment.
CommandRun run_command(const fs::path& program, const std::string& environment = "") {
  // The output files lie beside the program, so its folder must be writable and two runs from one
  // folder must not overlap.
  const fs::path out = program.parent_path() / "command.out";
  const fs::path err = program.parent_path() / "command.err";
  // The single quotes keep a path with spaces together as one word. The environment assignment is
  // put in unquoted, so the caller has to quote its value.
  const std::string line = (environment.empty() ? "" : environment + " ") + "'" + program.string() + "' > '" +
                           out.string() + "' 2> '" + err.string() + "'";
  const int raw = std::system(line.c_str());
  CommandRun run;
  // The result of std::system is a wait status, not an exit code: on Linux an exit with 1 arrives
  // as 256, and WEXITSTATUS turns it back into 1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  // Removed once read, so the tests find only what the command itself created in the folder.
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Puts a copy of the command into the folder and returns its path. The copy keeps its permissions
// and so stays executable. Copying onto an existing file throws, so call this once per folder.
fs::path install_command(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path program = folder / "init_plasmids_db";
  fs::copy_file(tavrel::testing::run_dir() / "init_plasmids_db", program);
  return program;
}

TEST(IndexingCommand, CreatesFolderAndIndexBesideTheProgram) {
  tavrel::testing::TempDir dir;
  const fs::path program = install_command(dir.path() / "run");
  const CommandRun first = run_command(program);
  EXPECT_EQ(first.status, 0) << first.err;
  // Neither the folder nor the index existed before the run; an empty library counts as success
  // with 0 plasmids.
  EXPECT_EQ(first.out, "Indexed 0 plasmids from " + (dir.path() / "run" / "Plasmid").string() + "\n");
  EXPECT_TRUE(fs::is_directory(dir.path() / "run" / "Plasmid"));
  EXPECT_TRUE(fs::exists(dir.path() / "run" / "plasmids.db"));
}

TEST(IndexingCommand, ReportsCountAndEverySkippedFile) {
  tavrel::testing::TempDir dir;
  const fs::path program = install_command(dir.path() / "run");
  const fs::path folder = dir.path() / "run" / "Plasmid";
  fs::create_directories(folder);
  write_file(folder / "a.json", R"({"tavrel": true, "plasmid": {"name": "A"}})");
  // This file has no tavrel member, yet it counts towards the two indexed ones: a plasmid header
  // with a sequenceLength is enough.
  write_file(folder / "b.json", R"({"plasmid": {"name": "B", "sequenceLength": 10}})");
  write_file(folder / "blank.json", "\n");
  const CommandRun run = run_command(program);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Indexed 2 plasmids from " + folder.string() + "\n  Skipped blank.json: empty file\n");
  EXPECT_EQ(stored_rows(dir.path() / "run" / "plasmids.db").size(), 2u);
}

TEST(IndexingCommand, StopsWithAFailureStatusAndKeepsTheIndexOnANonUtf8File) {
  tavrel::testing::TempDir dir;
  const fs::path program = install_command(dir.path() / "run");
  const fs::path folder = dir.path() / "run" / "Plasmid";
  fs::create_directories(folder);
  write_file(folder / "a.json", R"({"tavrel": true})");
  // This first run builds an index with one row, which gives the failing run below something to
  // preserve.
  ASSERT_EQ(run_command(program).status, 0);
  // The byte C3 opens a two-byte character, but 28 is a plain "(" and cannot continue it, so the
  // text is not UTF-8.
  write_file(folder / "bad.json", "{\"tavrel\": true, \"x\": \"\xc3\x28\"}");
  const CommandRun run = run_command(program);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("bad.json"), std::string::npos);
  const auto rows = stored_rows(dir.path() / "run" / "plasmids.db");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].filepath, "a.json");
}

// Packaged mode: the folder beside the executable, the index in the per-user
// folder, or in the resource directory when that folder cannot be made.
TEST(IndexingCommand, PackagedModeLocations) {
  tavrel::testing::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  const fs::path program = install_command(prefix / "bin");
  fs::create_directories(prefix / "share" / "tavrel");
  // A plain file in the place of a directory makes creating a folder below it fail, even for root,
  // whom file permissions would not stop.
  write_file(dir.path() / "blocked", "a file where the folder would go");
  struct Case {
    std::string appdata;
    fs::path db;
  };
  const Case cases[] = {
      {(dir.path() / "appdata").string(), dir.path() / "appdata" / "Tavrel" / "plasmids.db"},
      {(dir.path() / "blocked").string(), prefix / "share" / "tavrel" / "plasmids.db"},
  };
  for (const Case& c : cases) {
    const CommandRun run = run_command(program, "APPDATA='" + c.appdata + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Indexed 0 plasmids from " + (prefix / "bin" / "Plasmid").string() + "\n");
    EXPECT_TRUE(fs::exists(c.db)) << c.db;
  }
  // Only the index falls back to the resource directory; the plasmid folder stays beside the
  // executable in both cases.
  EXPECT_FALSE(fs::exists(prefix / "share" / "tavrel" / "Plasmid"));
}

TEST(IndexingCommand, MovesADamagedIndexAsideAndSaysWhy) {
  tavrel::testing::TempDir dir;
  const fs::path program = install_command(dir.path() / "run");
  const fs::path folder = dir.path() / "run" / "Plasmid";
  fs::create_directories(folder);
  write_file(folder / "a.json", R"({"tavrel": true})");
  const fs::path db = dir.path() / "run" / "plasmids.db";
  // These bytes lack the header an SQLite file begins with, which leads to the "file is not a
  // database" reason checked below.
  write_file(db, std::string(4096, 'x'));
  const CommandRun run = run_command(program);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string moved_prefix = "Damaged index " + db.string() + " (";
  // The message is checked in pieces, because the suffix after ".damaged-" is not known to the
  // test.
  EXPECT_TRUE(run.out.starts_with(moved_prefix)) << run.out;
  EXPECT_NE(run.out.find("file is not a database"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(") moved to " + db.string() + ".damaged-"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("Indexed 1 plasmids from " + folder.string() + "\n")) << run.out;
  EXPECT_EQ(stored_rows(db).size(), 1u);
}

}  // namespace
}  // namespace tavrel::plasmids
