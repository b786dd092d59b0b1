/*
 * Lists, names, checks, adds and deletes the primers of the store. Listing and name suggestion
 * share one path: rows are read from the database, the order is read from the primer list in CSV
 * form, and both meet in a sort key by which the rows are stably sorted. A new primer is meant to
 * pass through cleaning, then the check, then the insert, since the insert itself checks nothing.
 * Each function that touches the database obtains it from the store anew.
 */
#include "primers/catalogue.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/csv.hpp"
#include "core/text.hpp"

namespace tavrel::primers {
namespace {

namespace sqlite = core::sqlite;

// Length of the longest well-formed UTF-8 prefix of `text`.
std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves i past the bytes it reads even when they are malformed, so the start of the
    // character is kept to cut in front of it.
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return text.size();
}

// The records of a primer list that decode; when decoding fails part-way, the
// record cut by the failure is dropped with everything after it.
std::vector<core::CsvRecord> readable_records(const std::filesystem::path& csv_path) {
  std::ifstream in(csv_path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view view(text);
  // A byte order mark left in place would become part of the first record's name.
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  const std::size_t valid = valid_utf8_prefix(view);
  if (in.bad()) return {};
  std::vector<core::CsvRecord> records = core::parse_csv(view.substr(0, valid));
  const bool cut = valid < view.size();
  // A cut directly after a line break leaves the last record whole, so it stays. In
  // "A1,ACG\nB2,AC" followed by a bad byte, the record of B2 is incomplete and is dropped, while
  // A1 is kept.
  const bool ends_at_line_break = valid > 0 && (view[valid - 1] == '\n' || view[valid - 1] == '\r');
  if (cut && !ends_at_line_break && !records.empty()) records.pop_back();
  return records;
}

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// Accepts the decimal digits of every script, not only 0 to 9; increment_decimal turns them into
// ASCII digits.
bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

// The suggestion for one hyphen-free name, or nullopt when it is not letters then digits.
std::optional<std::string> suggestion_for(std::string_view name) {
  const std::u32string code_points = core::decode_utf8(name);
  std::size_t letters = 0;
  while (letters < code_points.size() && is_ascii_letter(code_points[letters])) ++letters;
  // Both parts must be present: "AB12" goes on and gives "AB13", while "AB" and "12" give nothing.
  if (letters == 0 || letters == code_points.size()) return std::nullopt;
  const std::u32string_view digits = std::u32string_view(code_points).substr(letters);
  if (!std::all_of(digits.begin(), digits.end(), is_decimal_digit)) return std::nullopt;
  // ASCII letters are one byte each, so the first `letters` bytes are the prefix.
  return std::string(name.substr(0, letters)) + increment_decimal(digits);
}

// Items paired with their sort keys, in key order; equal keys keep their order.
template <typename Item, typename NameOf>
std::vector<std::pair<PrimerSortKey, Item>> sort_by_primer_key(std::vector<Item> items, const RoOrder& order,
                                                               NameOf name_of) {
  std::vector<std::pair<PrimerSortKey, Item>> keyed;
  keyed.reserve(items.size());
  // std::move is only a cast here, so the name is still intact when the key is computed; the item
  // is moved from when the pair is built.
  for (Item& item : items) keyed.emplace_back(primer_sort_key(name_of(item), order), std::move(item));
  // Only the keys are compared, so Item needs no ordering of its own.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return keyed;
}

// Keeps a NULL column distinct from a stored 0.
std::optional<std::int64_t> optional_int(const sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_int(column);
}

}  // namespace

RoOrder get_primer_ro_order(const std::filesystem::path& csv_path) {
  RoOrder order;
  std::error_code error;
  // Without the file the order is empty and every primer counts as unlisted. The error_code
  // overload reports a failed lookup as false instead of throwing.
  if (!std::filesystem::exists(csv_path, error)) return order;
  const std::vector<core::CsvRecord> records = readable_records(csv_path);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Skipped records still count towards the position: a name in the third record gets number 3
    // even when the second has one field.
    if (records[i].size() < 2) continue;
    std::string name = clean_primer_name(records[i][0]);
    if (name.empty()) continue;
    order[std::move(name)] = static_cast<std::int64_t>(i) + 1;  // the last record of a name wins
  }
  return order;
}

// Listed primers get group 0 with their record number, the others group 1 with a shared
// placeholder number. The normalised name completes the key in both cases.
PrimerSortKey primer_sort_key(std::string_view stored_name, const RoOrder& order) {
  std::string name = normalize_primer_name(stored_name);
  const auto found = order.find(name);
  if (found == order.end()) return {1, kUnlistedRoNumber, std::move(name)};
  return {0, found->second, std::move(name)};
}

std::vector<ListedPrimer> list_primers(const PrimerStore& store, std::string_view query) {
  // A query of nothing but white space becomes empty here and lists the whole table.
  const std::string q(core::trim_unicode(query));
  std::vector<ListedPrimer> primers;
  {
    const auto db = store.get_primers_db();
    sqlite::Statement rows =
        q.empty() ? db->prepare("SELECT id, name, sequence, description, csv_row FROM primers")
                  : db->prepare(
                        "SELECT id, name, sequence, description, csv_row FROM primers "
                        "WHERE name LIKE ?1 OR sequence LIKE ?1 OR description LIKE ?1");
    // The one bound value serves all three conditions through ?1. It is matched anywhere in the
    // text, and a % or _ within the query keeps its LIKE meaning.
    if (!q.empty()) rows.bind(1, "%" + q + "%");
    while (rows.step()) {
      primers.push_back({rows.column_int(0), rows.column_text(1), rows.column_text(2), rows.column_text(3),
                         optional_int(rows, 4), std::nullopt});
    }
  }
  auto keyed = sort_by_primer_key(std::move(primers), get_primer_ro_order(store.csv_path()),
                                  [](const ListedPrimer& primer) -> const std::string& { return primer.name; });
  primers.clear();
  for (auto& [key, primer] : keyed) {
    // Unlisted primers keep an empty ro_number, so the placeholder from their sort key does not
    // reach the caller.
    if (key.group == 0) primer.ro_number = key.ro_number;
    primers.push_back(std::move(primer));
  }
  return primers;
}

// Works on text, so a long run of digits cannot overflow an integer. Leading zeros are lost:
// "0199" becomes "199" and then "200", while "99" grows to "100".
std::string increment_decimal(std::u32string_view digits) {
  std::string number;
  number.reserve(digits.size() + 1);
  for (char32_t digit : digits) {
    const int value = u_charDigitValue(static_cast<UChar32>(digit));
    if (number.empty() && value == 0) continue;  // leading zeros
    number.push_back(static_cast<char>('0' + value));
  }
  // Add one from the last digit leftwards; a carry past the first digit grows the number.
  std::size_t i = number.size();
  while (i > 0 && number[i - 1] == '9') number[--i] = '0';
  // Reached when all digits were 9, and also when only zeros were given: "000" leaves an empty
  // number and yields "1".
  if (i == 0) {
    number.insert(number.begin(), '1');
  } else {
    ++number[i - 1];
  }
  return number;
}

// Walks from the end, so the last name in sort order that is letters followed by digits decides.
// Names of another shape are passed over, and the default is returned when none fits or the list
// is empty.
std::string suggest_name_from_sorted(const std::vector<std::string>& sorted_names) {
  for (auto name = sorted_names.rbegin(); name != sorted_names.rend(); ++name) {
    if (auto suggestion = suggestion_for(normalize_primer_name(*name))) return *suggestion;
  }
  return kDefaultPrimerName;
}

std::string suggest_primer_name(const PrimerStore& store) {
  std::vector<std::string> names;
  {
    // The inner block releases the statement and the database before the CSV file is read.
    const auto db = store.get_primers_db();
    sqlite::Statement rows = db->prepare("SELECT name FROM primers");
    while (rows.step()) names.push_back(rows.column_text(0));
  }
  auto keyed = sort_by_primer_key(std::move(names), get_primer_ro_order(store.csv_path()),
                                  [](const std::string& name) -> const std::string& { return name; });
  names.clear();
  for (auto& entry : keyed) names.push_back(std::move(entry.second));
  return suggest_name_from_sorted(names);
}

NewPrimer clean_new_primer(std::string_view name, std::string_view sequence, std::string_view description) {
  return {clean_primer_name(name), clean_primer_sequence(sequence), std::string(core::trim_unicode(description))};
}

// Expects the output of clean_new_primer, so a name that cleaning emptied is rejected as missing.
// Returns the message for the first rule broken, or nullopt when the primer is acceptable.
std::optional<std::string> check_new_primer(const NewPrimer& primer, std::size_t max_sequence_length) {
  if (primer.name.empty() || primer.sequence.empty()) return "Name and sequence are required";
  // Counts characters, not bytes, so a multi-byte letter uses up one place of the limit.
  if (core::count_code_points(primer.sequence) > max_sequence_length) return "Sequence too long";
  return std::nullopt;
}

std::int64_t add_primer(const PrimerStore& store, const NewPrimer& primer) {
  const auto db = store.get_primers_db();
  sqlite::Statement insert = db->prepare("INSERT INTO primers (name, sequence, description) VALUES (?, ?, ?)");
  insert.bind(1, primer.name).bind(2, primer.sequence).bind(3, primer.description);
  insert.run();
  // The row id belongs to the connection, so it must be read from the same db that ran the insert.
  return db->last_insert_rowid();
}

bool delete_primer(const PrimerStore& store, std::int64_t id) {
  const auto db = store.get_primers_db();
  sqlite::Statement remove = db->prepare("DELETE FROM primers WHERE id = ?");
  remove.bind(1, id);
  remove.run();
  // No changed row means that the id did not exist, which is reported as false and not as an
  // error.
  return db->changes() > 0;
}

}  // namespace tavrel::primers
