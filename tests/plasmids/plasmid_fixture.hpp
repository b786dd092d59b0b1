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
#include "support/test_service.hpp"

namespace tavrel::plasmids::testing {

struct StoredRow {
  std::int64_t id = 0;
  std::string filepath;
  std::string name;
  std::string description;
  std::string sequence;
  std::int64_t sequence_length = 0;
  double updated_at = 0.0;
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
    rows.push_back({select.column_int(0), select.column_text(1), select.column_text(2), select.column_text(3),
                    select.column_text(4), select.column_int(5), select.column_double(6)});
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
