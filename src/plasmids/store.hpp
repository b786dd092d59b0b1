#pragma once
// The plasmid store: the plasmid folder and its search index, the table
// `plasmids` in plasmids.db. The index is derived from the documents; a re-index
// empties it and fills it again from the folder. The store never writes or
// deletes documents.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/locations.hpp"
#include "core/sqlite.hpp"
#include "plasmids/document.hpp"

namespace tavrel::plasmids {

// The index row of one document, as the row derivation gives it.
struct PlasmidRow {
  std::string filepath;
  std::string name;
  std::string description;
  std::string sequence;
  std::int64_t sequence_length = 0;
  double updated_at = 0.0;
};

// A file that folder indexing passed over, with its reason ("empty file",
// "invalid structure", "not a Tavrel plasmid", "invalid JSON", "could not read file").
struct SkipEntry {
  std::string filename;
  std::string reason;
};

struct IndexResult {
  std::int64_t indexed = 0;
  std::vector<SkipEntry> skipped;  // in the order of the folder listing
};

// An open connection to the index together with the plasmid folder.
struct PlasmidsDb {
  std::unique_ptr<core::sqlite::Database> db;
  std::filesystem::path folder;
};

// Returns the plasmid folder after creating it (with its parents) where it is
// missing; a failure to create it is ignored.
std::filesystem::path get_plasmids_dir(const core::Locations& locations);

// Ensures the table `plasmids` and its two indexes exist in `db_path` (creating
// the file if needed). Throws core::sqlite::Error on failure.
void init_db(const std::filesystem::path& db_path);

// The sequence text of a document: its `sequence` member when set (an array
// joined in order without separator), else "".
std::string sequence_text(const Document& document);

// Row derivation. Throws std::invalid_argument when the header is set but is no object.
PlasmidRow derive_row(std::string_view filepath, const Document& document);
// Its second half: the row from the header's `name` and `description` read as
// text (untrimmed; "" when not set) and the document's sequence text.
PlasmidRow row_from_texts(std::string_view filepath, std::string_view name, std::string_view description,
                          std::string_view sequence_text);

// Upserts the document's row on `db` by its filepath (the id of an existing row
// stays). Does not commit.
void index_plasmid_file(core::sqlite::Database& db, std::string_view filepath, const Document& document);
void upsert_row(core::sqlite::Database& db, const PlasmidRow& row);

// Acceptance rule: a set marker `tavrel`, or a set header with a non-null
// `sequence` or a set header `sequenceLength`. Throws std::invalid_argument
// when it must read a header that is set but no object.
bool is_plasmid_document(const Document& document);

// The rows of the documents in `folder` and what was passed over, read without
// touching the index. Throws where folder indexing stops (a file that is not
// UTF-8, a header that is no object, a folder that cannot be listed).
struct FolderScan {
  IndexResult result;
  std::vector<PlasmidRow> rows;
};
FolderScan scan_plasmids_folder(const std::filesystem::path& folder);

// Rebuilds the index in `db_path` from the documents in `folder`. The folder is
// scanned first, outside any transaction; the emptying and the refill are then
// one short transaction. A scan stopped by a failure throws and leaves the
// previous index as it was. Rows upserted while the scan ran are kept. A
// missing folder empties the index and yields 0.
IndexResult index_plasmids_folder(const std::filesystem::path& db_path, const std::filesystem::path& folder);

// Temporary files of saves begin with this; indexing never takes them up, and
// start-up removes those that a crash left behind.
inline constexpr const char* kSaveTemporaryPrefix = ".tavrel-save-";

// Why the index at `db_path` is damaged (no database, malformed), or nullopt
// when it opens and reads. `thorough` checks every page, not only the schema.
std::optional<std::string> index_damage(const std::filesystem::path& db_path, bool thorough);

struct IndexRepair {
  std::filesystem::path moved_to;  // "<db_path>.damaged-<time>"
  std::string reason;
  IndexResult rebuilt;
};

// When the index is (still) damaged, moves it aside with its journal files and
// rebuilds it from `folder`. One repair at a time; nullopt when the index was
// sound after all (or another caller has just repaired it).
std::optional<IndexRepair> repair_damaged_index(const std::filesystem::path& db_path,
                                                const std::filesystem::path& folder);

// Runs `work`; when it fails because the index is damaged, repairs the index
// and runs `work` once more. The index is derived from the folder alone, so
// nothing but row ids is lost.
template <typename Work>
auto with_index_repair(const core::Locations& locations, Work&& work) {
  try {
    return work();
  } catch (const core::sqlite::Error& error) {
    if (!error.is_damaged_database()) throw;
  }
  repair_damaged_index(locations.plasmids_db, get_plasmids_dir(locations));
  return work();
}

struct ReindexOutcome {
  IndexResult result;
  std::optional<IndexRepair> repair;  // set when a damaged index was moved aside first
};

// The re-index of the endpoint and the command: the folder ensured, a damaged
// index moved aside, then folder indexing.
ReindexOutcome reindex(const core::Locations& locations);

// Start-up: removes the temporary files of saves cut short by a crash, repairs
// a damaged index, and indexes the documents that have no row yet (a crash
// between a file and its row); existing rows are left as they are. Returns the
// number of documents indexed.
std::int64_t recover_plasmid_folder(const core::Locations& locations);

// The service's connection to the index: init_db and the configured locations,
// or, when that fails, the same locations again with the table alone created.
// Throws when the second route fails too.
PlasmidsDb get_plasmids_db(const core::Locations& locations);

}  // namespace tavrel::plasmids
