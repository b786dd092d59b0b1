#pragma once
// The primer catalogue: listing in primer-list order (RO order), search, the
// suggested next name, additions and deletions. No HTTP here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "primers/primer_store.hpp"

namespace tavrel::primers {

inline constexpr std::int64_t kUnlistedRoNumber = 999999;
inline constexpr const char* kDefaultPrimerName = "KX1";

// Hyphen-free name -> record number of the last record carrying it in the
// primer list. Empty when the list is missing; a list that fails to decode
// part-way gives the records before the failure.
using RoOrder = std::unordered_map<std::string, std::int64_t>;
RoOrder get_primer_ro_order(const std::filesystem::path& csv_path);

// (0, RO number, n) for names of the primer list, (1, 999999, n) otherwise,
// n being the hyphen-free name. Text compares by code point.
struct PrimerSortKey {
  int group = 1;
  std::int64_t ro_number = kUnlistedRoNumber;
  std::string name;
  auto operator<=>(const PrimerSortKey&) const = default;
};
PrimerSortKey primer_sort_key(std::string_view stored_name, const RoOrder& order);

struct ListedPrimer {
  std::int64_t id = 0;
  std::string name;
  std::string sequence;
  std::string description;  // a null description reads as ""
  std::optional<std::int64_t> csv_row;
  std::optional<std::int64_t> ro_number;
};

// Every primer whose name, sequence or description matches the SQL LIKE
// pattern "%<query>%" (all primers when the trimmed query is empty), sorted by
// the primer sort key; rows with equal keys stay in database order.
std::vector<ListedPrimer> list_primers(const PrimerStore& store, std::string_view query);

// The suggestion rule over names already sorted by the primer sort key: the
// last name made of ASCII letters and then decimal digits, its number plus one
// (any length); "KX1" when none qualifies.
std::string suggest_name_from_sorted(const std::vector<std::string>& sorted_names);
std::string suggest_primer_name(const PrimerStore& store);

// Decimal digits (any Unicode decimal digits, read by value) plus one, in
// ASCII decimal without leading zeros: "0099" -> "100".
std::string increment_decimal(std::u32string_view digits);

struct NewPrimer {
  std::string name;
  std::string sequence;
  std::string description;
};

// Cleans posted values the way the store cleans the primer list's fields.
NewPrimer clean_new_primer(std::string_view name, std::string_view sequence, std::string_view description);

// The refusal message for a cleaned primer, or nullopt when it may be added.
// The length counts code points of the cleaned sequence.
std::optional<std::string> check_new_primer(const NewPrimer& primer, std::size_t max_sequence_length);

// Inserts the primer with a null `csv_row`; returns its id. Throws on failure.
std::int64_t add_primer(const PrimerStore& store, const NewPrimer& primer);

// False when no row has that id. Throws on failure.
bool delete_primer(const PrimerStore& store, std::int64_t id);

}  // namespace tavrel::primers
