#include "primers/primer_store.hpp"


#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "core/text.hpp"

namespace tavrel::primers {
namespace {

namespace sqlite = core::sqlite;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS primers ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "sequence TEXT NOT NULL, "
    "description TEXT DEFAULT '', "
    "csv_row INTEGER)";

std::string without(std::string_view text, char removed) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != removed) out.push_back(c);
  }
  return out;
}

std::string upper_case(std::string_view text) { return core::to_upper_unicode(text); }

// The primer list's records, or an exception when the file cannot be read.
// The caller has checked that the file exists.
std::vector<core::CsvRecord> read_primer_list(const std::filesystem::path& csv_path) {
  core::CsvFile file = core::read_csv_file(csv_path);
  if (file.status == core::CsvFileStatus::missing) throw sqlite::Error(csv_not_found_message(csv_path));
  if (file.status == core::CsvFileStatus::unreadable) {
    throw sqlite::Error("Could not read the primer list (not valid UTF-8 or unreadable): " +
                        std::filesystem::absolute(csv_path).string());
  }
  return std::move(file.records);
}

std::int64_t count_rows(sqlite::Database& db) {
  sqlite::Statement count = db.prepare("SELECT COUNT(*) FROM primers");
  count.step();
  return count.column_int(0);
}

bool has_column(sqlite::Database& db, std::string_view column) {
  sqlite::Statement info = db.prepare("PRAGMA table_info(primers)");
  while (info.step()) {
    if (info.column_text(1) == column) return true;
  }
  return false;
}

void insert_record(sqlite::Statement& insert, const PrimerRecord& record) {
  insert.reset();
  insert.bind(1, record.name).bind(2, record.sequence).bind(3, record.description).bind(4, record.record_number);
  insert.run();
}

constexpr const char* kInsertRecord =
    "INSERT INTO primers (name, sequence, description, csv_row) VALUES (?, ?, ?, ?)";

}  // namespace

std::string normalize_primer_name(std::optional<std::string_view> name) {
  return name ? without(*name, '-') : std::string();
}

std::string clean_primer_name(std::string_view name) { return without(core::trim_unicode(name), '-'); }

std::string clean_primer_sequence(std::string_view sequence) {
  return without(upper_case(core::trim_unicode(sequence)), ' ');
}

std::optional<PrimerRecord> apply_field_rules(const core::CsvRecord& record, std::int64_t record_number) {
  if (record.size() < 2) return std::nullopt;
  PrimerRecord primer;
  primer.name = clean_primer_name(record[0]);
  primer.sequence = clean_primer_sequence(record[1]);
  if (record.size() > 2) primer.description = std::string(core::trim_unicode(record[2]));
  primer.record_number = record_number;
  if (primer.name.empty() || primer.sequence.empty()) return std::nullopt;
  return primer;
}

std::string csv_not_found_message(const std::filesystem::path& csv_path) {
  return "CSV not found: " + std::filesystem::absolute(csv_path).string();
}

PrimerStore::PrimerStore(std::filesystem::path db_path, std::filesystem::path csv_path, std::ostream* out)
    : db_path_(std::move(db_path)), csv_path_(std::move(csv_path)), out_(out != nullptr ? out : &std::cout) {}

void PrimerStore::write_line(const std::string& line) const {
  // One write per line, so lines of concurrent requests do not interleave.
  *out_ << (line + "\n") << std::flush;
}

void PrimerStore::init_db() const {
  sqlite::Database db(db_path_);
  // Every write below takes the write lock up front (BEGIN IMMEDIATE): a
  // transaction that reads first and then writes could fail at once with
  // "database is locked" instead of waiting for a concurrent writer.
  {
    sqlite::Transaction schema(db, true);
    db.execute(kCreateTable);
    db.execute("CREATE INDEX IF NOT EXISTS idx_primers_name ON primers(name)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_primers_sequence ON primers(sequence)");
    schema.commit();
  }
  if (!has_column(db, "csv_row")) {
    // One transaction: a failure leaves the older table exactly as it was. The
    // column is checked again under the lock, since a concurrent caller may
    // have added it meanwhile.
    sqlite::Transaction migration(db, true);
    if (!has_column(db, "csv_row")) {
      db.execute("ALTER TABLE primers ADD COLUMN csv_row INTEGER");
      db.execute("UPDATE primers SET csv_row = id WHERE csv_row IS NULL");
    }
    migration.commit();
  }
  {
    sqlite::Transaction hyphens(db, true);
    db.execute("UPDATE primers SET name = REPLACE(name, '-', '') WHERE instr(name, '-') > 0");
    hyphens.commit();
  }
  if (count_rows(db) > 0) return;
  seed_if_empty(db);
}

void PrimerStore::seed_if_empty(sqlite::Database& db) const {
  std::error_code error;
  if (!std::filesystem::exists(csv_path_, error)) {
    write_line(csv_not_found_message(csv_path_));
    return;
  }
  const std::vector<core::CsvRecord> records = read_primer_list(csv_path_);

  // The emptiness check is repeated under the write lock: concurrent first
  // requests all see an empty table, but only the first to get the lock seeds.
  sqlite::Transaction seeding(db, true);
  if (count_rows(db) > 0) return;
  sqlite::Statement insert = db.prepare(kInsertRecord);
  std::int64_t inserted = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto primer = apply_field_rules(records[i], static_cast<std::int64_t>(i) + 1);
    if (!primer) continue;
    insert_record(insert, *primer);
    ++inserted;
  }
  seeding.commit();
  write_line("Loaded " + std::to_string(inserted) + " primers from " +
             std::filesystem::absolute(csv_path_).string());
}

ReindexResult PrimerStore::reindex_from_csv() const {
  std::error_code exists_error;
  if (!std::filesystem::exists(csv_path_, exists_error)) return {0, csv_not_found_message(csv_path_)};
  try {
    sqlite::Database db(db_path_);
    {
      sqlite::Transaction schema(db, true);
      db.execute(kCreateTable);
      schema.commit();
    }
    // The names are collected under the write lock, so two concurrent
    // re-indexes cannot both add the same new primer.
    sqlite::Transaction adding(db, true);
    std::unordered_set<std::string> names;
    sqlite::Statement stored = db.prepare("SELECT name FROM primers");
    while (stored.step()) {
      names.insert(normalize_primer_name(stored.column_text(0)));  // a null name reads as ""
    }
    const std::vector<core::CsvRecord> records = read_primer_list(csv_path_);
    sqlite::Statement insert = db.prepare(kInsertRecord);
    std::int64_t added = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto primer = apply_field_rules(records[i], static_cast<std::int64_t>(i) + 1);
      if (!primer || !names.insert(primer->name).second) continue;
      insert_record(insert, *primer);
      ++added;
    }
    adding.commit();
    return {added, std::nullopt};
  } catch (const std::exception& failure) {
    return {0, std::string(failure.what())};
  } catch (...) {
    return {0, std::string("unknown failure")};
  }
}

std::unique_ptr<sqlite::Database> PrimerStore::get_primers_db() const {
  try {
    init_db();
  } catch (...) {
    // The request goes on with the table as it is; the next one retries.
  }
  return std::make_unique<sqlite::Database>(db_path_);
}

}  // namespace tavrel::primers
