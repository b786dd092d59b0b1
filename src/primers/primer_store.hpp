#pragma once
// The primer collection's database (`pcr_primers.db`, table `primers`) and its
// seeding from the shipped primer list (`PRIMERS.csv`). No HTTP here.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/csv.hpp"
#include "core/sqlite.hpp"

namespace tavrel::primers {

// Every "-" removed; an absent name gives "". The form under which the
// collection compares primer names.
std::string normalize_primer_name(std::optional<std::string_view> name);

// Name as stored: trimmed (Unicode white space), then every "-" removed.
std::string clean_primer_name(std::string_view name);
// Sequence as stored: trimmed, upper-cased, then every U+0020 removed. Other
// characters stay; the letters are not tested.
std::string clean_primer_sequence(std::string_view sequence);

// One record of the primer list that passed the field rules.
struct PrimerRecord {
  std::string name;
  std::string sequence;
  std::string description;
  std::int64_t record_number = 0;  // 1-based, counting every record of the file
};

// The field rules shared by seeding and re-index; nullopt for a skipped record
// (fewer than two fields, or an empty name or sequence after cleaning).
std::optional<PrimerRecord> apply_field_rules(const core::CsvRecord& record, std::int64_t record_number);

struct ReindexResult {
  std::int64_t added = 0;
  std::optional<std::string> error;  // none on success
};

// The store bound to its two files. Copyable and cheap; every operation opens
// and closes its own connection.
class PrimerStore {
 public:
  // `out` receives the store's lines ("Loaded ...", "CSV not found: ..."); it
  // must outlive the store. Defaults to standard output.
  PrimerStore(std::filesystem::path db_path, std::filesystem::path csv_path, std::ostream* out = nullptr);

  const std::filesystem::path& db_path() const { return db_path_; }
  const std::filesystem::path& csv_path() const { return csv_path_; }

  // Creates the table and its indexes, migrates older forms (adds `csv_row`,
  // removes hyphens from names) and seeds an empty table from the primer list.
  // Writes at most one line. Throws on every failure but a missing primer list.
  void init_db() const;

  // Adds the primer list's records whose hyphen-free names are not stored yet.
  // Never throws: a failure gives {0, its text} and keeps none of the run's rows.
  ReindexResult reindex_from_csv() const;

  // Runs init_db, ignoring its failure, then opens the database. Throws only
  // when the database cannot be opened.
  std::unique_ptr<core::sqlite::Database> get_primers_db() const;

 private:
  void seed_if_empty(core::sqlite::Database& db) const;
  void write_line(const std::string& line) const;

  std::filesystem::path db_path_;
  std::filesystem::path csv_path_;
  std::ostream* out_;
};

// "CSV not found: <full path>".
std::string csv_not_found_message(const std::filesystem::path& csv_path);

}  // namespace tavrel::primers
