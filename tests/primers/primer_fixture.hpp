#pragma once
// A primer store in a fresh folder with a primer list written by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/sqlite.hpp"
#include "primers/primer_store.hpp"
#include "support/test_service.hpp"

namespace tavrel::testing {

struct StoredRow {
  std::int64_t id = 0;
  std::string name;
  std::string sequence;
  std::optional<std::string> description;
  std::optional<std::int64_t> csv_row;
};

class PrimerStoreFixture : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return dir_.path() / "pcr_primers.db"; }
  std::filesystem::path csv_path() const { return dir_.path() / "PRIMERS.csv"; }
  primers::PrimerStore store() const { return primers::PrimerStore(db_path(), csv_path(), &output_); }

  void write_csv(const std::string& text) const {
    std::ofstream(csv_path(), std::ios::binary) << text;
  }

  // Runs SQL through the sqlite3 shell, the way an older program would have
  // left its database.
  void run_sqlite_shell(const std::string& sql) const {
    const std::filesystem::path script = dir_.path() / "fixture.sql";
    std::ofstream(script) << sql;
    const std::string command = "sqlite3 '" + db_path().string() + "' < '" + script.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::vector<StoredRow> rows() const {
    core::sqlite::Database db(db_path());
    auto statement = db.prepare("SELECT id, name, sequence, description, csv_row FROM primers ORDER BY id");
    std::vector<StoredRow> result;
    while (statement.step()) {
      StoredRow row{statement.column_int(0), statement.column_text(1), statement.column_text(2), std::nullopt,
                    std::nullopt};
      if (!statement.is_null(3)) row.description = statement.column_text(3);
      if (!statement.is_null(4)) row.csv_row = statement.column_int(4);
      result.push_back(row);
    }
    return result;
  }

  // Lines the store has written so far, then forgets them.
  std::vector<std::string> take_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(output_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    output_.str("");
    return lines;
  }

  TempDir dir_;
  mutable std::ostringstream output_;
};

}  // namespace tavrel::testing
