/*
 * Reads enzyme rows from a CSV file, keeping those that are complete and consistent, and finds an
 * enzyme by name among them. A bad row is dropped without stopping the load. A file that cannot be
 * read gives an empty list, just like one with no usable rows.
 */
#include "analysis/enzyme_details.hpp"

#include <charconv>

#include "core/csv.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

constexpr std::size_t kColumns = 9;

// The whole trimmed cell must be one number in int range: "12a", "+5" and an empty cell all give
// nullopt.
std::optional<int> read_int(std::string_view cell) {
  cell = core::trim_ascii(cell);
  int value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (error != std::errc() || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return value;
}

// Empty parts are skipped, so "A; ;B" gives A and B, and a trailing semicolon adds nothing.
std::vector<std::string> split_suppliers(std::string_view cell) {
  std::vector<std::string> names;
  while (!cell.empty()) {
    const std::size_t semicolon = cell.find(';');
    const std::string_view name = core::trim_ascii(cell.substr(0, semicolon));
    if (!name.empty()) names.emplace_back(name);
    if (semicolon == std::string_view::npos) break;
    cell.remove_prefix(semicolon + 1);
  }
  return names;
}

std::optional<EnzymeDetails> read_row(const core::CsvRecord& record) {
  // Guards the fixed indexes 0 to 8 below; extra columns are ignored.
  if (record.size() < kColumns) return std::nullopt;
  EnzymeDetails enzyme;
  enzyme.name = std::string(core::trim_ascii(record[0]));
  enzyme.site = core::to_upper_ascii(core::trim_ascii(record[1]));
  const auto size = read_int(record[2]);
  const auto fst5 = read_int(record[3]);
  const auto fst3 = read_int(record[4]);
  const auto ovhg = read_int(record[5]);
  if (enzyme.name.empty() || enzyme.site.empty() || !size || !fst5 || !fst3 || !ovhg) return std::nullopt;
  enzyme.size = *size;
  enzyme.fst5 = *fst5;
  enzyme.fst3 = *fst3;
  enzyme.ovhg = *ovhg;
  // A row whose numbers contradict each other would put cuts in the wrong place.
  if (enzyme.size != static_cast<int>(enzyme.site.size())) return std::nullopt;
  // The overhang is the top cut minus the bottom cut: a top cut of 1 and a bottom cut of 5 require
  // -4, and then exactly four overhang bases below.
  if (enzyme.ovhg != enzyme.fst5 - enzyme.bottom_cut()) return std::nullopt;
  enzyme.ovhgseq = core::to_upper_ascii(core::trim_ascii(record[6]));
  if (enzyme.ovhgseq.size() != static_cast<std::size_t>(enzyme.ovhg < 0 ? -enzyme.ovhg : enzyme.ovhg)) {
    return std::nullopt;
  }
  enzyme.type_iis = core::trim_ascii(record[7]) == "true";
  enzyme.suppliers = split_suppliers(record[8]);
  return enzyme;
}

}  // namespace

std::vector<EnzymeDetails> load_enzyme_details(const std::filesystem::path& csv_path) {
  const core::CsvFile file = core::read_csv_file(csv_path);
  std::vector<EnzymeDetails> enzymes;
  if (file.status != core::CsvFileStatus::ok) return enzymes;
  for (const core::CsvRecord& record : file.records) {
    // The empty test must come first, since record[0] needs at least one cell.
    if (record.empty() || core::trim_ascii(record[0]).starts_with("#")) continue;
    if (auto enzyme = read_row(record)) enzymes.push_back(std::move(*enzyme));
  }
  return enzymes;
}

std::optional<EnzymeDetails> find_enzyme(const std::vector<EnzymeDetails>& enzymes, std::string_view name) {
  // Exact spelling is tried over the whole list first, so it beats an earlier entry that differs
  // only in case.
  for (const EnzymeDetails& enzyme : enzymes) {
    if (enzyme.name == name) return enzyme;
  }
  const std::string wanted = core::to_lower_ascii(name);
  for (const EnzymeDetails& enzyme : enzymes) {
    if (core::to_lower_ascii(enzyme.name) == wanted) return enzyme;
  }
  return std::nullopt;
}

}  // namespace tavrel::analysis
