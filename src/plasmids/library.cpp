#include "plasmids/library.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/sqlite.hpp"
#include "core/text.hpp"
#include "plasmids/files.hpp"
#include "plasmids/store.hpp"

namespace tavrel::plasmids {
namespace fs = std::filesystem;
using core::sqlite::Database;
using core::sqlite::Transaction;

namespace {

constexpr std::int64_t kDefaultSequenceLength = 5000;

// Reads errno before anything else can change it.
[[noreturn]] void fail_with_errno(const char* what, const fs::path& path = fs::path()) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), path.empty() ? std::string(what) : what + (" " + path.string()));
}

// Removes a path when destroyed, unless released: a save that fails after
// claiming its name leaves neither the claim nor the temporary file behind.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(fs::path path) : path_(std::move(path)) {}
  ~RemoveUnlessKept() {
    if (!kept_) ::unlink(path_.c_str());
  }
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail_with_errno("write");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string random_suffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix.push_back(kLetters[source() % (sizeof kLetters - 1)]);
  return suffix;
}

// A document written in full under a name that indexing never takes up, flushed
// to disk, and removed when destroyed; a finished save has linked it to its
// own name by then.
class TemporaryDocument {
 public:
  explicit TemporaryDocument(const fs::path& folder) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      path_ = folder / (kSaveTemporaryPrefix + random_suffix());
      // 0666 before the umask, as for any file the user creates.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) fail_with_errno("cannot create a temporary file in", folder);
    }
    if (fd_ < 0) fail_with_errno("cannot create a temporary file in", folder);
  }
  ~TemporaryDocument() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  TemporaryDocument(const TemporaryDocument&) = delete;
  TemporaryDocument& operator=(const TemporaryDocument&) = delete;

  void replace_content(std::string_view text) {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) fail_with_errno("truncate", path_);
    write_all(fd_, text);
    if (::fsync(fd_) != 0) fail_with_errno("fsync", path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

bool exists_by_name(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Gives the complete temporary file the name `path` unless something of that
// name exists; false then. Where the folder takes no hard links, a rename that
// never replaces does the same.
bool claim_name(const TemporaryDocument& temporary, const fs::path& path) {
  if (::link(temporary.path().c_str(), path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) fail_with_errno("cannot create", path);
  if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  fail_with_errno("cannot create", path);
}

void sync_folder(const fs::path& folder) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
}

// Replaces the file at `path` with `text` in one step (a complete, flushed
// temporary file renamed over it), keeping its permission bits `mode`.
void write_over(const fs::path& path, mode_t mode, std::string_view text) {
  TemporaryDocument temporary(path.parent_path());
  temporary.replace_content(text);
  if (::chmod(temporary.path().c_str(), mode) != 0) fail_with_errno("chmod", temporary.path());
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) fail_with_errno("rename", path);
  sync_folder(path.parent_path());
}

struct SavedFile {
  std::string stem;  // the file name without ".json"
  fs::path path;
};

// Writes `document` under the first free name of stem.json, stem_1.json ...
// stem_999.json, its header `name` set to the chosen stem. A name appears only
// with the complete, flushed document behind it, so a crash leaves either the
// whole document or nothing under that name; concurrent saves never share one.
std::optional<SavedFile> write_under_free_name(const fs::path& folder, const std::string& stem, Document& document) {
  TemporaryDocument temporary(folder);
  Document& header = document["plasmid"];
  for (std::size_t n = 0; n <= kMaxNumberedName; ++n) {
    SavedFile saved{n == 0 ? stem : stem + "_" + std::to_string(n), fs::path()};
    saved.path = folder / (saved.stem + ".json");
    if (exists_by_name(saved.path)) continue;
    header["name"] = saved.stem;
    temporary.replace_content(write_document(document));
    if (!claim_name(temporary, saved.path)) continue;  // taken meanwhile by another save
    sync_folder(folder);
    return saved;
  }
  return std::nullopt;
}

std::int64_t upsert_row_now(const core::Locations& locations, const std::string& filepath, const Document& document);

std::int64_t upsert_saved_row(const core::Locations& locations, const std::string& filepath,
                              const Document& document) {
  return with_index_repair(locations, [&] { return upsert_row_now(locations, filepath, document); });
}

std::int64_t upsert_row_now(const core::Locations& locations, const std::string& filepath, const Document& document) {
  init_db(locations.plasmids_db);
  Database db(locations.plasmids_db);
  Transaction transaction(db, /*immediate=*/true);
  index_plasmid_file(db, filepath, document);
  auto select = db.prepare("SELECT id FROM plasmids WHERE filepath = ?1");
  select.bind(1, filepath);
  if (!select.step()) throw core::sqlite::Error("saved row not found");
  const std::int64_t id = select.column_int(0);
  transaction.commit();
  return id;
}

std::optional<std::int64_t> row_id(std::uint64_t plasmid_id) {
  if (plasmid_id > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(plasmid_id);
}

std::optional<std::string> lookup_filepath(Database& db, std::int64_t id) {
  auto select = db.prepare("SELECT filepath FROM plasmids WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return select.column_text(0);
}

// The document's file in the folder. A stored filepath that is not a bare file
// name (only a foreign edit of the index can make one) names no file, so the
// endpoints never reach outside the plasmid folder.
std::optional<fs::path> document_path(const fs::path& folder, const std::string& filepath) {
  const fs::path name(filepath);
  if (filepath.empty() || name.filename() != name || filepath == "." || filepath == "..") return std::nullopt;
  return folder / name;
}

bool is_regular(const std::optional<fs::path>& path) {
  std::error_code error;
  return path && fs::is_regular_file(*path, error);
}

std::string read_text_file(const fs::path& path) {
  std::optional<std::string> text = read_whole_file(path);
  if (!text) fail_with_errno("cannot read", path);
  return std::move(*text);
}

// The text cut to its first `count` code points; a text that needs no cut is
// handed back as it is.
std::string first_code_points(std::string text, std::size_t count) {
  // No more bytes than code points asked for: nothing to cut.
  if (text.size() <= count && (core::is_ascii(text) || core::is_valid_utf8(text))) return text;
  std::u32string code_points = core::decode_utf8(text);
  if (code_points.size() <= count && core::is_valid_utf8(text)) return text;
  if (code_points.size() > count) code_points.resize(count);
  return core::encode_utf8(code_points);
}

// Which kinds of bytes a text holds. Branch-free so that the compiler
// vectorises the scan over long sequences.
struct ByteKinds {
  bool lower_ascii = false;
  bool beyond_ascii = false;
};

ByteKinds byte_kinds(std::string_view text) {
  unsigned lower = 0;
  unsigned beyond = 0;
  for (const char c : text) {
    lower |= static_cast<unsigned>(static_cast<unsigned char>(c - 'a') < 26);
    beyond |= static_cast<unsigned char>(c) >> 7;
  }
  return {lower != 0, beyond != 0};
}

// LIKE compares decoded characters, and decodes ill-formed UTF-8 its own way
// and U+FFFE and U+FFFF as U+FFFD; a byte-wise search agrees with it only on
// well-formed text free of those two.
bool compares_as_bytes(std::string_view text) {
  return core::is_valid_utf8(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
         text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

// The term of like_contains as every row compares it: upper-cased once per
// statement, and marked where it holds characters that only LIKE can compare.
struct PreparedNeedle {
  std::string folded;
  bool decidable = true;
};

PreparedNeedle prepare_needle(std::string_view needle) {
  const ByteKinds kinds = byte_kinds(needle);
  return {kinds.lower_ascii ? core::to_upper_ascii(needle) : std::string(needle),
          !kinds.beyond_ascii || compares_as_bytes(needle)};
}

unsigned char fold_ascii(unsigned char c) { return static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26) << 5)); }

// Whether `needle` (upper-cased) occurs in `text` read with a to z as A to Z,
// compared in place. Its work grows with the product of the two lengths, so it
// is only used where both are short.
bool contains_folded(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  if (needle.empty()) return true;
  const auto* h = reinterpret_cast<const unsigned char*>(text.data());
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  for (std::size_t i = 0, last = text.size() - needle.size(); i <= last; ++i) {
    if (fold_ascii(h[i]) != n[0]) continue;
    std::size_t j = 1;
    while (j < needle.size() && fold_ascii(h[i + j]) == n[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// Names and short descriptions against short terms: compared in place, which
// on such texts is several times quicker than any call that sets up a search.
constexpr std::size_t kShortText = 128;
constexpr std::size_t kShortNeedle = 16;

// What `haystack LIKE '%needle%'` decides for a needle without "%", "_" or NUL:
// letters A to Z match regardless of case, and text ends at its first NUL as
// LIKE reads it. Stored sequences are upper-cased, so a long text is rarely copied.
// nullopt where only LIKE itself can decide (see compares_as_bytes).
std::optional<bool> like_contains(std::string_view haystack, const PreparedNeedle& needle) {
  if (!needle.decidable) return std::nullopt;
  if (haystack.size() <= kShortText && needle.folded.size() <= kShortNeedle) {
    std::size_t length = 0;
    unsigned beyond = 0;
    for (; length < haystack.size() && haystack[length] != '\0'; ++length) {
      beyond |= static_cast<unsigned char>(haystack[length]) >> 7;
    }
    haystack = haystack.substr(0, length);
    if (beyond != 0 && !compares_as_bytes(haystack)) return std::nullopt;
    return contains_folded(haystack, needle.folded);
  }
  if (const void* nul = std::memchr(haystack.data(), '\0', haystack.size())) {
    haystack = haystack.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - haystack.data()));
  }
  const auto contains = [&](std::string_view text) {
    return ::memmem(text.data(), text.size(), needle.folded.data(), needle.folded.size()) != nullptr;
  };
  const ByteKinds kinds = byte_kinds(haystack);
  if (kinds.beyond_ascii && !compares_as_bytes(haystack)) return std::nullopt;
  if (!kinds.lower_ascii) return contains(haystack);
  return contains(core::to_upper_ascii(haystack));
}

std::string_view sqlite_text(sqlite3_value* value) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// SQL function like_contains(text, needle): the LIKE containment above, with
// NULL for a NULL argument as LIKE gives, and NULL where LIKE must decide, so
// that the query falls back to it: so for a blob, which LIKE matches or not as
// SQLite was built (Debian's never matches one). The prepared needle is kept
// with the statement while the needle stays the same (a bound term does).
void like_contains_function(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL ||
      sqlite3_value_type(values[0]) == SQLITE_BLOB) {
    sqlite3_result_null(context);
    return;
  }
  const auto* kept = static_cast<const PreparedNeedle*>(sqlite3_get_auxdata(context, 1));
  std::unique_ptr<PreparedNeedle> prepared;
  if (kept == nullptr) {
    prepared = std::make_unique<PreparedNeedle>(prepare_needle(sqlite_text(values[1])));
    kept = prepared.get();
  }
  const std::optional<bool> contained = like_contains(sqlite_text(values[0]), *kept);
  if (!contained) {
    sqlite3_result_null(context);
  } else {
    sqlite3_result_int(context, *contained ? 1 : 0);
  }
  // Last, since SQLite may destroy the needle at once.
  if (prepared) {
    sqlite3_set_auxdata(context, 1, prepared.release(),
                        [](void* needle) { std::unique_ptr<PreparedNeedle>(static_cast<PreparedNeedle*>(needle)); });
  }
}

void register_like_contains(core::sqlite::Database& db) {
  if (sqlite3_create_function_v2(db.handle(), "like_contains", 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 like_contains_function, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw core::sqlite::Error(std::string("cannot register like_contains: ") + sqlite3_errmsg(db.handle()));
  }
}

}  // namespace

Document default_header(const Document& document) {
  const Document& sequence = member(document, "sequence");
  std::int64_t length = kDefaultSequenceLength;
  if (sequence.is_string() && is_set(sequence)) {
    length = static_cast<std::int64_t>(core::count_code_points(sequence.get_ref<const std::string&>()));
  } else if (sequence.is_array() && is_set(sequence)) {
    length = static_cast<std::int64_t>(core::count_code_points(sequence_text(document)));
  }
  Document header = Document::object();
  header["name"] = "plasmid";
  header["sequenceLength"] = length;
  header["topology"] = "circular";
  header["description"] = "";
  return header;
}

namespace {

// False for a document that saving refuses with "Invalid plasmid data"; throws
// for a set non-object and for one nested too deeply to be written.
bool is_savable(const Document& document) {
  if (!is_set(document) || (document.is_object() && !is_set(member(document, "tavrel")))) return false;
  if (!document.is_object()) throw std::invalid_argument("plasmid data is not an object");
  // Refused before any step that copies or writes the document recursively.
  if (is_nested_deeper_than(document, kMaxDocumentDepth)) throw std::invalid_argument("plasmid data is nested too deeply");
  return true;
}

// The document's header, the default one put in when it has none.
Document& ensure_header(Document& document) {
  if (!member(document, "plasmid").is_object()) {
    Document header = default_header(document);
    document["plasmid"] = std::move(header);  // keeps the old member's place, else goes last
  }
  return document["plasmid"];
}

}  // namespace

SaveOutcome save_plasmid(const core::Locations& locations, Document document) {
  if (!is_savable(document)) return {SaveOutcome::Status::invalid, 0, "", "Invalid plasmid data"};
  const fs::path folder = get_plasmids_dir(locations);
  Document& header = ensure_header(document);
  const Document& name = member(header, "name");
  const std::string stem = file_stem(is_set(name) ? value_text(name) : std::string("plasmid"));

  const std::optional<SavedFile> saved = write_under_free_name(folder, stem, document);
  if (!saved) {
    return {SaveOutcome::Status::no_free_name, 0, "",
            "No free file name: " + stem + ".json and " + stem + "_1.json to " + stem + "_" +
                std::to_string(kMaxNumberedName) + ".json are all taken"};
  }
  // A document without its row is removed again, so the failure answered is
  // the whole truth and a retry makes no duplicate.
  RemoveUnlessKept written(saved->path);
  const std::string filepath = saved->path.filename().string();
  const std::int64_t id = upsert_saved_row(locations, filepath, document);
  written.keep();
  return {SaveOutcome::Status::saved, id, filepath, ""};
}

UpdateOutcome update_plasmid(const core::Locations& locations, std::uint64_t plasmid_id, Document document) {
  if (!is_savable(document)) return {UpdateOutcome::Status::invalid, 0, ""};
  std::optional<std::string> filepath;
  fs::path folder;
  {
    PlasmidsDb access = get_plasmids_db(locations);
    folder = access.folder;
    if (const auto id = row_id(plasmid_id)) filepath = lookup_filepath(*access.db, *id);
  }
  if (!filepath) return {UpdateOutcome::Status::no_row, 0, ""};
  const std::optional<fs::path> path = document_path(folder, *filepath);
  struct stat status {};
  if (!is_regular(path) || ::stat(path->c_str(), &status) != 0) return {UpdateOutcome::Status::no_file, 0, ""};
  const bool had_header = member(document, "plasmid").is_object();
  Document& header = ensure_header(document);
  const std::string stem = path->stem().string();
  if (!had_header || !is_set(member(header, "name"))) header["name"] = stem;
  write_over(*path, static_cast<mode_t>(status.st_mode & 07777), write_document(document));
  return {UpdateOutcome::Status::updated, upsert_saved_row(locations, *filepath, document), *filepath};
}

namespace {

SearchItem search_item(const core::sqlite::Statement& row) {
  SearchItem item;
  item.id = row.column_int(0);
  item.filepath = row.column_text(1);
  item.name = row.column_text(2);
  item.description = first_code_points(row.column_text(3), kSearchDescriptionLength);
  item.sequence_length = row.column_int(4);
  return item;
}

}  // namespace

namespace {

struct SearchTerm {
  const char* column;
  std::string term;
};

// Conditions joined by AND, with the values of their parameters in order.
struct Conditions {
  std::string sql;
  std::vector<std::string> bound;
};

// The conditions that each column contains its non-empty term. Only fixed texts
// are joined; the terms themselves are bound. A term without wildcards takes the
// same containment through a fast substring search: LIKE tries every starting
// place character by character, which costs more than the rest of a search of
// names, and scans every stored sequence.
Conditions containment_conditions(std::span<const SearchTerm> terms) {
  Conditions conditions;
  for (const auto& [column, term] : terms) {
    if (term.empty()) continue;
    if (!conditions.sql.empty()) conditions.sql += " AND ";
    // A NUL would end LIKE's pattern early; such a term keeps LIKE itself.
    const bool plain = term.find_first_of(std::string_view("%_\0", 3)) == std::string::npos;
    if (plain) {
      // LIKE decides the rows that the fast search leaves undecided.
      conditions.sql += "coalesce(like_contains(" + std::string(column) + ", ?), " + column + " LIKE ?)";
      conditions.bound.push_back(term);
    } else {
      conditions.sql += std::string(column) + " LIKE ?";
    }
    conditions.bound.push_back("%" + term + "%");
  }
  return conditions;
}

constexpr const char* kSelectItems = "SELECT id, filepath, name, description, sequence_length FROM plasmids";

void bind_from(core::sqlite::Statement& statement, int first, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) statement.bind(first + static_cast<int>(i), values[i]);
}

std::vector<SearchItem> items_meeting(Database& db, const Conditions& conditions) {
  auto select = db.prepare(std::string(kSelectItems) + (conditions.sql.empty() ? "" : " WHERE " + conditions.sql) +
                           " ORDER BY name");
  bind_from(select, 1, conditions.bound);
  std::vector<SearchItem> items;
  while (select.step()) items.push_back(search_item(select));
  return items;
}

// Above this many matching names the listing is read in one pass; below it each
// name is looked up on its own, which is cheaper than reading every listing entry.
constexpr std::size_t kMaxLookedUpNames = 256;

// The distinct names that meet `name_condition`, in name order, read from the
// narrow name index; nullopt when there are more than kMaxLookedUpNames or one
// of them is not text (a lookup binds names as text).
std::optional<std::vector<std::string>> matching_names(Database& db, const Conditions& name_condition) {
  auto select = db.prepare("SELECT name, typeof(name) = 'text' FROM plasmids WHERE " + name_condition.sql +
                           " ORDER BY name");
  bind_from(select, 1, name_condition.bound);
  std::vector<std::string> names;
  while (select.step()) {
    if (select.column_int(1) == 0) return std::nullopt;
    std::string name = select.column_text(0);
    if (!names.empty() && names.back() == name) continue;
    if (names.size() == kMaxLookedUpNames) return std::nullopt;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<SearchItem> items_named(Database& db, const std::vector<std::string>& names, const Conditions& conditions) {
  auto select = db.prepare(std::string(kSelectItems) + " WHERE name = ? AND " + conditions.sql);
  std::vector<SearchItem> items;
  for (const std::string& name : names) {
    select.bind(1, name);
    bind_from(select, 2, conditions.bound);
    while (select.step()) items.push_back(search_item(select));
    select.reset();
  }
  return items;
}

// Every row that meets the conditions, ordered by name. With a name term the
// matching names are found first in the name index, whose entries are a
// fraction of the listing's; the conditions are still applied to every row.
std::vector<SearchItem> search_index(Database& db, std::span<const SearchTerm> terms) {
  const Conditions conditions = containment_conditions(terms);
  if (terms.front().term.empty()) return items_meeting(db, conditions);
  Transaction snapshot(db);  // both reads see the same rows
  const std::optional<std::vector<std::string>> names = matching_names(db, containment_conditions(terms.first(1)));
  std::vector<SearchItem> items = names ? items_named(db, *names, conditions) : items_meeting(db, conditions);
  snapshot.commit();
  return items;
}

}  // namespace

std::vector<SearchItem> search_plasmids(const core::Locations& locations, std::string_view name,
                                        std::string_view description, std::string_view sequence) {
  std::string sequence_term = to_upper_unicode(core::trim_unicode(sequence));
  std::erase(sequence_term, ' ');
  const SearchTerm terms[] = {
      {"name", std::string(core::trim_unicode(name))},
      {"description", std::string(core::trim_unicode(description))},
      {"sequence", sequence_term},
  };
  return with_index_repair(locations, [&] {
    PlasmidsDb access = get_plasmids_db(locations);
    register_like_contains(*access.db);
    return search_index(*access.db, terms);
  });
}

OpenOutcome open_plasmid(const core::Locations& locations, std::uint64_t plasmid_id) {
  std::optional<std::string> filepath;
  fs::path folder;
  with_index_repair(locations, [&] {
    PlasmidsDb access = get_plasmids_db(locations);
    folder = access.folder;
    if (const auto id = row_id(plasmid_id)) filepath = lookup_filepath(*access.db, *id);
  });
  if (!filepath) return {OpenOutcome::Status::no_row, ""};
  const std::optional<fs::path> path = document_path(folder, *filepath);
  if (!is_regular(path)) return {OpenOutcome::Status::no_file, ""};
  std::string text = read_text_file(*path);
  if (!core::is_valid_utf8(text)) throw std::runtime_error(*filepath + " is not valid UTF-8 text");
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (!Document::accept(text)) throw std::runtime_error(*filepath + " is not valid JSON");
  return {OpenOutcome::Status::found, std::move(text)};
}

DeleteOutcome delete_plasmid(const core::Locations& locations, std::uint64_t plasmid_id) {
  const auto id = row_id(plasmid_id);
  if (!id) return {DeleteOutcome::Status::no_row, ""};
  std::optional<std::string> filepath;
  fs::path folder;
  with_index_repair(locations, [&] {
    PlasmidsDb access = get_plasmids_db(locations);
    folder = access.folder;
    Transaction transaction(*access.db, /*immediate=*/true);
    filepath = lookup_filepath(*access.db, *id);
    if (!filepath) return;
    access.db->prepare("DELETE FROM plasmids WHERE id = ?1").bind(1, *id).run();
    transaction.commit();
  });
  if (!filepath) return {DeleteOutcome::Status::no_row, ""};
  const std::optional<fs::path> path = document_path(folder, *filepath);
  if (!is_regular(path)) return {DeleteOutcome::Status::deleted, ""};
  std::error_code error;
  fs::remove(*path, error);
  if (error) return {DeleteOutcome::Status::file_error, error.message()};
  return {DeleteOutcome::Status::deleted, ""};
}

}  // namespace tavrel::plasmids
