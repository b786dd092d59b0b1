#include "plasmids/store.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "core/text.hpp"
#include "plasmids/folder_document.hpp"

namespace tavrel::plasmids {
namespace fs = std::filesystem;
using core::sqlite::Database;
using core::sqlite::Transaction;

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS plasmids ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " filepath TEXT NOT NULL UNIQUE,"
    " name TEXT DEFAULT '',"
    " description TEXT DEFAULT '',"
    " sequence TEXT DEFAULT '',"
    " sequence_length INTEGER DEFAULT 0,"
    " updated_at REAL)";
// idx_plasmids_listing holds every column that a search answers with, in name
// order: listing and searching by name or description never read the rows,
// whose sequences fill most of the file.
constexpr const char* kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_plasmids_name ON plasmids(name);"
    "CREATE INDEX IF NOT EXISTS idx_plasmids_filepath ON plasmids(filepath);"
    "CREATE INDEX IF NOT EXISTS idx_plasmids_listing ON plasmids(name, filepath, description, sequence_length)";
constexpr int kIndexCount = 3;

double seconds_since_epoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

// Counts the schema objects already present. A plain read, so that the check
// run before every request does not wait for a re-index that holds the write lock.
int existing_schema_objects(Database& db, bool with_indexes) {
  auto statement = db.prepare(
      "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = 'plasmids')"
      " OR (?1 AND type = 'index' AND name IN ('idx_plasmids_name', 'idx_plasmids_filepath', 'idx_plasmids_listing'))");
  statement.bind(1, static_cast<std::int64_t>(with_indexes ? 1 : 0));
  statement.step();
  return static_cast<int>(statement.column_int(0));
}

// Write-ahead logging: readers never wait for a writer, and a writer waits only
// for another writer. The mode is kept in the file once set.
// Switching needs the database to itself for a moment; when other connections
// hold it (several requests creating a new index at once), the switch is left
// to a later connection: the index works in either mode.
void use_write_ahead_log(Database& db) {
  {
    auto mode = db.prepare("PRAGMA journal_mode");
    if (mode.step() && core::to_lower_ascii(mode.column_text(0)) == "wal") return;
  }  // finished before the mode can change
  try {
    db.prepare("PRAGMA journal_mode=WAL").run();
  } catch (const core::sqlite::Error& failure) {
    if (failure.is_damaged_database()) throw;
  }
}

void ensure_schema(Database& db, bool with_indexes) {
  use_write_ahead_log(db);
  if (existing_schema_objects(db, with_indexes) == (with_indexes ? 1 + kIndexCount : 1)) return;
  Transaction transaction(db, /*immediate=*/true);
  db.execute(kCreateTable);
  if (with_indexes) db.execute(kCreateIndexes);
  transaction.commit();
}

bool ends_with_json(const std::string& name) {
  return core::to_lower_ascii(name).ends_with(".json");
}

}  // namespace

fs::path get_plasmids_dir(const core::Locations& locations) {
  std::error_code ignored;
  fs::create_directories(locations.plasmids_dir, ignored);
  return locations.plasmids_dir;
}

void init_db(const fs::path& db_path) {
  Database db(db_path);
  ensure_schema(db, /*with_indexes=*/true);
}

std::string sequence_text(const Document& document) {
  const Document& sequence = member(document, "sequence");
  if (!is_set(sequence)) return std::string();
  if (!sequence.is_array()) return value_text(sequence);
  std::string joined;
  for (const Document& piece : sequence) joined += value_text(piece);
  return joined;
}

namespace {

// The sequence upper-cased, its spaces and line feeds removed.
std::string clean_sequence(std::string_view text) {
  if (core::is_ascii(text)) {
    // One branch-free pass: every byte is written, and the position advances
    // past all but spaces and line feeds.
    std::string cleaned(text.size(), '\0');
    std::size_t length = 0;
    for (const char c : text) {
      cleaned[length] = static_cast<char>(c - ((static_cast<unsigned char>(c - 'a') < 26) << 5));
      length += static_cast<std::size_t>(c != ' ' && c != '\n');
    }
    cleaned.resize(length);
    return cleaned;
  }
  std::string cleaned = to_upper_unicode(text);
  // Bytes of spaces and line feeds never occur inside a longer UTF-8 character.
  std::erase_if(cleaned, [](char c) { return c == ' ' || c == '\n'; });
  return cleaned;
}

}  // namespace

PlasmidRow row_from_texts(std::string_view filepath, std::string_view name, std::string_view description,
                          std::string_view sequence_text) {
  PlasmidRow row;
  row.filepath = std::string(filepath);
  row.name = std::string(core::trim_unicode(name));
  row.description = std::string(core::trim_unicode(description));
  row.sequence = clean_sequence(sequence_text);
  row.sequence_length = static_cast<std::int64_t>(core::is_ascii(row.sequence) ? row.sequence.size()
                                                                          : core::count_code_points(row.sequence));
  row.updated_at = seconds_since_epoch();
  return row;
}

PlasmidRow derive_row(std::string_view filepath, const Document& document) {
  const Document& header = member(document, "plasmid");
  if (is_set(header) && !header.is_object()) {
    throw std::invalid_argument("the plasmid header of " + std::string(filepath) + " is not an object");
  }
  const auto header_text = [&](std::string_view key) {
    const Document& value = member(header, key);
    return is_set(value) ? value_text(value) : std::string();
  };
  return row_from_texts(filepath, header_text("name"), header_text("description"), sequence_text(document));
}

namespace {

// A row's INSERT, to be followed by what a row of the same file does.
constexpr std::string_view kInsertRow =
    "INSERT INTO plasmids (filepath, name, description, sequence, sequence_length, updated_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(filepath) ";

// Binds a row to ?1..?6 of kInsertRow.
core::sqlite::Statement& bind_row(core::sqlite::Statement& insert, const PlasmidRow& row) {
  return insert.bind(1, row.filepath)
      .bind(2, row.name)
      .bind(3, row.description)
      .bind(4, row.sequence)
      .bind(5, row.sequence_length)
      .bind(6, row.updated_at);
}

void insert_row(Database& db, const PlasmidRow& row, std::string_view on_conflict) {
  auto insert = db.prepare(std::string(kInsertRow) + std::string(on_conflict));
  bind_row(insert, row).run();
}

}  // namespace

void upsert_row(Database& db, const PlasmidRow& row) {
  insert_row(db, row,
             "DO UPDATE SET name = excluded.name, description = excluded.description,"
             " sequence = excluded.sequence, sequence_length = excluded.sequence_length,"
             " updated_at = excluded.updated_at");
}

void index_plasmid_file(Database& db, std::string_view filepath, const Document& document) {
  upsert_row(db, derive_row(filepath, document));
}

bool is_plasmid_document(const Document& document) {
  if (is_set(member(document, "tavrel"))) return true;
  const Document& header = member(document, "plasmid");
  if (!is_set(header)) return false;
  const auto sequence = document.find("sequence");
  if (sequence != document.end() && !sequence->is_null()) return true;
  if (!header.is_object()) throw std::invalid_argument("the plasmid header is not an object");
  return is_set(member(header, "sequenceLength"));
}

namespace {

// Documents are read and parsed independently of one another, so a large folder
// is read on a few threads; a small one is read on the calling thread alone.
constexpr std::size_t kDocumentsPerReadingThread = 512;
constexpr std::size_t kMaxReadingThreads = 4;
constexpr std::size_t kDocumentsPerTurn = 32;

struct ListedFile {
  fs::path path;
  std::string name;
};

// What reading one listed file gave: nothing for an entry that is no regular
// file, otherwise its document; or what stopped the scan there.
struct ReadFile {
  std::optional<FolderDocument> document;
  std::exception_ptr failure;
};

std::vector<ListedFile> listed_json_files(const fs::path& folder) {
  std::vector<ListedFile> listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (ends_with_json(name)) listed.push_back({entry.path(), std::move(name)});
  }
  return listed;
}

std::size_t reading_threads(std::size_t files) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(files / kDocumentsPerReadingThread, 1, std::min(cores, kMaxReadingThreads));
}

// Reads the listed files into `read`, slot by slot. A file that stops the scan
// stops it there: files listed after the first such file need not be read, as
// when the folder is read in turn.
class FolderReading {
 public:
  explicit FolderReading(const std::vector<ListedFile>& listed) : listed_(listed), read_(listed.size()) {}

  std::vector<ReadFile> run() {
    const std::size_t helpers = reading_threads(listed_.size()) - 1;
    {
      std::vector<std::jthread> threads;
      threads.reserve(helpers);
      for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back([this] { take_turns(); });
      take_turns();
    }
    return std::move(read_);
  }

 private:
  void take_turns() {
    FolderDocumentReader reader;
    for (;;) {
      const std::size_t first = next_.fetch_add(kDocumentsPerTurn);
      if (first >= listed_.size()) return;
      const std::size_t last = std::min(listed_.size(), first + kDocumentsPerTurn);
      for (std::size_t i = first; i < last && i < first_failure_.load(); ++i) read_one(reader, i);
    }
  }

  void read_one(FolderDocumentReader& reader, std::size_t i) {
    try {
      std::error_code error;
      if (!fs::is_regular_file(listed_[i].path, error)) return;
      read_[i].document = reader.read(listed_[i].path, listed_[i].name);
    } catch (...) {
      read_[i].failure = std::current_exception();
      std::size_t earlier = first_failure_.load();
      while (i < earlier && !first_failure_.compare_exchange_weak(earlier, i)) {
      }
    }
  }

  const std::vector<ListedFile>& listed_;
  std::vector<ReadFile> read_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failure_{std::numeric_limits<std::size_t>::max()};
};

}  // namespace

FolderScan scan_plasmids_folder(const fs::path& folder) {
  FolderScan scan;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return scan;
  const std::vector<ListedFile> listed = listed_json_files(folder);
  std::vector<ReadFile> read = FolderReading(listed).run();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i].failure) std::rethrow_exception(read[i].failure);
    if (!read[i].document) continue;
    FolderDocument& document = *read[i].document;
    if (!document.row) {
      scan.result.skipped.push_back({listed[i].name, std::move(document.reason)});
      continue;
    }
    scan.rows.push_back(std::move(*document.row));
    ++scan.result.indexed;
  }
  return scan;
}

namespace {

// Bounds of one batch of the swap: the write lock is held for one batch at a
// time, so a save or another writer waits for a batch, never for the whole swap.
constexpr std::size_t kSwapBatchBytes = 4u << 20;
constexpr std::size_t kSwapBatchRows = 2000;
// The pause between batches in which a waiting writer takes the lock.
constexpr auto kSwapPause = std::chrono::milliseconds(2);

std::size_t row_bytes(const PlasmidRow& row) {
  return row.filepath.size() + row.name.size() + row.description.size() + row.sequence.size() + 64;
}

// Replaces the index's rows by the scanned ones, batch by batch. Each document
// keeps exactly one row throughout: its old row gives way to its new one in the
// same transaction, so searches meanwhile find every document once. A row saved
// since `scan_start` is newer than what the scan read and stays as it is.
// Rows of documents that vanished or are passed over now go last.
class RowSwap {
 public:
  RowSwap(Database& db, double scan_start)
      : db_(db),
        scan_start_(scan_start),
        remove_old_(db.prepare("DELETE FROM plasmids WHERE filepath = ?1 AND (updated_at IS NULL OR updated_at < ?2)")),
        insert_(db.prepare(std::string(kInsertRow) + "DO NOTHING")) {}

  void replace(const std::vector<PlasmidRow>& rows) {
    for (std::size_t first = 0; first < rows.size();) {
      std::size_t last = first;
      std::size_t bytes = 0;
      while (last < rows.size() && last - first < kSwapBatchRows && (last == first || bytes < kSwapBatchBytes)) {
        bytes += row_bytes(rows[last++]);
      }
      in_batch([&] {
        for (std::size_t i = first; i < last; ++i) replace_row(rows[i]);
      });
      first = last;
    }
  }

  // Removes the rows that existed before the swap and were neither replaced
  // nor saved since the scan began.
  void remove_the_rest() {
    std::vector<std::int64_t> leftover;
    {
      // SQLite reads the ids from an index, never the rows with their sequences.
      auto ids = db_.prepare("SELECT id FROM plasmids");
      while (ids.step()) {
        if (!written_.contains(ids.column_int(0))) leftover.push_back(ids.column_int(0));
      }
    }
    auto remove = db_.prepare("DELETE FROM plasmids WHERE id = ?1 AND (updated_at IS NULL OR updated_at < ?2)");
    for (std::size_t first = 0; first < leftover.size(); first += kSwapBatchRows) {
      in_batch([&] {
        for (std::size_t i = first; i < std::min(leftover.size(), first + kSwapBatchRows); ++i) {
          remove.bind(1, leftover[i]).bind(2, scan_start_).run();
          remove.reset();
        }
      });
    }
  }

 private:
  template <typename Work>
  void in_batch(Work&& work) {
    if (batches_++ > 0) std::this_thread::sleep_for(kSwapPause);
    Transaction transaction(db_, /*immediate=*/true);
    work();
    transaction.commit();
  }

  void replace_row(const PlasmidRow& row) {
    remove_old_.bind(1, row.filepath).bind(2, scan_start_).run();
    remove_old_.reset();
    bind_row(insert_, row).run();
    insert_.reset();
    if (db_.changes() > 0) written_.insert(db_.last_insert_rowid());
  }

  Database& db_;
  double scan_start_;
  core::sqlite::Statement remove_old_;
  core::sqlite::Statement insert_;
  std::unordered_set<std::int64_t> written_;
  std::size_t batches_ = 0;
};

}  // namespace

IndexResult index_plasmids_folder(const fs::path& db_path, const fs::path& folder) {
  init_db(db_path);
  // The folder is read and parsed before any write, so a scan stopped by a
  // failure leaves the index as it was.
  const double scan_start = seconds_since_epoch();
  FolderScan scan = scan_plasmids_folder(folder);
  Database db(db_path);
  // The index is derived data: its batches need not wait for the disk (a power
  // failure can cost this re-index, never the index's consistency).
  db.execute("PRAGMA synchronous=NORMAL");
  // Rows given way to are not zeroed first: their pages take the new rows at once.
  db.execute("PRAGMA secure_delete=FAST");
  RowSwap swap(db, scan_start);
  swap.replace(scan.rows);
  swap.remove_the_rest();
  return std::move(scan.result);
}

std::optional<std::string> index_damage(const fs::path& db_path, bool thorough) {
  std::error_code error;
  if (!fs::exists(db_path, error)) return std::nullopt;
  try {
    Database db(db_path);
    auto schema = db.prepare("SELECT count(*) FROM sqlite_master");
    schema.step();
    if (!thorough) return std::nullopt;
    auto check = db.prepare("PRAGMA quick_check");
    while (check.step()) {
      const std::string verdict = check.column_text(0);
      if (verdict != "ok") return verdict;
    }
    return std::nullopt;
  } catch (const core::sqlite::Error& failure) {
    if (failure.is_damaged_database()) return std::string(failure.what());
    throw;
  }
}

namespace {

std::string damaged_name_time() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

fs::path free_damaged_path(const fs::path& db_path) {
  const std::string base = db_path.string() + ".damaged-" + damaged_name_time();
  fs::path candidate = base;
  std::error_code error;
  for (int n = 1; fs::exists(fs::symlink_status(candidate, error)); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

std::optional<IndexRepair> repair_damaged_index(const fs::path& db_path, const fs::path& folder) {
  // The one lock of the index repair: two requests that find the index damaged
  // at once must not both move files aside.
  static std::mutex repair_lock;
  const std::lock_guard guard(repair_lock);
  std::optional<std::string> reason = index_damage(db_path, /*thorough=*/true);
  if (!reason) return std::nullopt;
  IndexRepair repair;
  repair.reason = std::move(*reason);
  repair.moved_to = free_damaged_path(db_path);
  fs::rename(db_path, repair.moved_to);
  for (const char* journal : {"-wal", "-shm", "-journal"}) {
    std::error_code error;
    const fs::path file = db_path.string() + journal;
    if (fs::exists(file, error)) fs::rename(file, repair.moved_to.string() + journal, error);
  }
  repair.rebuilt = index_plasmids_folder(db_path, folder);
  return repair;
}

ReindexOutcome reindex(const core::Locations& locations) {
  const fs::path folder = get_plasmids_dir(locations);
  ReindexOutcome outcome;
  if (index_damage(locations.plasmids_db, /*thorough=*/false)) {
    outcome.repair = repair_damaged_index(locations.plasmids_db, folder);
  }
  outcome.result = with_index_repair(locations, [&] { return index_plasmids_folder(locations.plasmids_db, folder); });
  return outcome;
}

namespace {

void remove_save_temporaries(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with(kSaveTemporaryPrefix)) continue;
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(it->path(), ignored))) fs::remove(it->path(), ignored);
  }
}

std::set<std::string> indexed_filepaths(Database& db) {
  std::set<std::string> filepaths;
  auto select = db.prepare("SELECT filepath FROM plasmids");
  while (select.step()) filepaths.insert(select.column_text(0));
  return filepaths;
}

// Rows for the folder's documents that the index does not hold; a file that
// cannot be read as a plasmid document is passed over here.
std::vector<PlasmidRow> unindexed_rows(const fs::path& folder, const std::set<std::string>& indexed) {
  std::vector<PlasmidRow> rows;
  FolderDocumentReader reader;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (!ends_with_json(name) || indexed.contains(name) || !fs::is_regular_file(it->path(), ignored)) continue;
    try {
      FolderDocument document = reader.read(it->path(), name);
      if (document.row) rows.push_back(std::move(*document.row));
    } catch (const std::exception&) {
      // Not UTF-8, or a header that is no object: left for the user's next re-index to report.
    }
  }
  return rows;
}

}  // namespace

std::int64_t recover_plasmid_folder(const core::Locations& locations) {
  const fs::path folder = get_plasmids_dir(locations);
  remove_save_temporaries(folder);
  if (index_damage(locations.plasmids_db, /*thorough=*/false)) {
    if (auto repair = repair_damaged_index(locations.plasmids_db, folder)) return repair->rebuilt.indexed;
  }
  init_db(locations.plasmids_db);
  Database db(locations.plasmids_db);
  const std::vector<PlasmidRow> rows = unindexed_rows(folder, indexed_filepaths(db));
  if (rows.empty()) return 0;
  Transaction transaction(db, /*immediate=*/true);
  for (const PlasmidRow& row : rows) insert_row(db, row, "DO NOTHING");
  transaction.commit();
  return static_cast<std::int64_t>(rows.size());
}

PlasmidsDb get_plasmids_db(const core::Locations& locations) {
  try {
    // The connection that ensures the schema is the one handed out.
    auto db = std::make_unique<Database>(locations.plasmids_db);
    ensure_schema(*db, /*with_indexes=*/true);
    return {std::move(db), locations.plasmids_dir};
  } catch (const std::exception&) {
    // Second route: the folder and database named from the two base directories.
  }
  const fs::path folder = locations.mode == core::RunMode::packaged
                              ? locations.plasmids_dir
                              : locations.writable_base / core::kPlasmidFolderName;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path db_path = locations.writable_base / "plasmids.db";
  {
    Database db(db_path);
    ensure_schema(db, /*with_indexes=*/false);
  }
  return {std::make_unique<Database>(db_path), folder};
}

}  // namespace tavrel::plasmids
