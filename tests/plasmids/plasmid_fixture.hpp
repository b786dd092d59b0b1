#pragma once
// Shared helpers of the plasmid tests: a source-mode folder, document files and
// the index rows as stored.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/locations.hpp"
#include "core/sqlite.hpp"
#include "plasmids/store.hpp"
#include "support/test_service.hpp"

namespace tavrel::plasmids::testing {

// A row as stored: the derived columns and the id the index gave it.
struct StoredRow : PlasmidRow {
  std::int64_t id = 0;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every row of `plasmids`, ordered by filepath.
inline std::vector<StoredRow> stored_rows(const std::filesystem::path& db_path) {
  core::sqlite::Database db(db_path);
  auto select = db.prepare(
      "SELECT id, filepath, name, description, sequence, sequence_length, updated_at FROM plasmids"
      " ORDER BY filepath");
  std::vector<StoredRow> rows;
  while (select.step()) {
    StoredRow row;
    row.id = select.column_int(0);
    row.filepath = select.column_text(1);
    row.name = select.column_text(2);
    row.description = select.column_text(3);
    row.sequence = select.column_text(4);
    row.sequence_length = select.column_int(5);
    row.updated_at = select.column_double(6);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A source-mode tree in a fresh temporary folder (no resources needed).
struct PlasmidTree {
  tavrel::testing::TempDir dir;
  core::Locations locations = core::source_mode_locations(dir.path());
  std::filesystem::path folder() const { return locations.plasmids_dir; }
  std::filesystem::path db() const { return locations.plasmids_db; }
};

}  // namespace tavrel::plasmids::testing
