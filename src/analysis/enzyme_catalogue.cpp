#include "analysis/enzyme_catalogue.hpp"

#include <charconv>
#include <map>

#include "core/csv.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

struct Details {
  std::string site;
  bool type_iis = false;
  std::vector<std::string> suppliers;
  std::optional<long long> fst5;
  std::optional<long long> fst3;
  std::optional<long long> ovhg;
  std::string ovhgseq;
};

std::optional<long long> integer_cell(std::string_view text) {
  text = core::trim_ascii(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> supplier_list(std::string_view cell) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= cell.size()) {
    const std::size_t to = std::min(cell.find(';', from), cell.size());
    const std::string_view name = core::trim_unicode(cell.substr(from, to - from));
    if (!name.empty()) names.emplace_back(name);
    from = to + 1;
  }
  return names;
}

// Rows by enzyme name; the first record that is no comment names the columns.
std::map<std::string, Details, std::less<>> read_details(const std::filesystem::path& path) {
  std::map<std::string, Details, std::less<>> details;
  const core::CsvFile file = core::read_csv_file(path);
  if (file.status != core::CsvFileStatus::ok) return details;
  std::map<std::string, std::size_t, std::less<>> columns;
  for (const core::CsvRecord& record : file.records) {
    if (record.empty() || core::trim_unicode(record[0]).starts_with("#")) continue;
    if (columns.empty()) {
      for (std::size_t i = 0; i < record.size(); ++i) columns.emplace(core::trim_unicode(record[i]), i);
      if (!columns.contains("name")) return details;
      continue;
    }
    const auto cell = [&](std::string_view column) -> std::string_view {
      const auto found = columns.find(column);
      return found != columns.end() && found->second < record.size() ? std::string_view(record[found->second])
                                                                      : std::string_view();
    };
    const std::string name(core::trim_unicode(cell("name")));
    if (name.empty()) continue;
    Details row;
    row.site = core::to_upper_ascii(core::trim_unicode(cell("site")));
    row.type_iis = core::trim_unicode(cell("type_iis")) == "true";
    row.suppliers = supplier_list(cell("suppliers"));
    row.fst5 = integer_cell(cell("fst5"));
    row.fst3 = integer_cell(cell("fst3"));
    row.ovhg = integer_cell(cell("ovhg"));
    row.ovhgseq = std::string(core::trim_unicode(cell("ovhgseq")));
    details.try_emplace(name, std::move(row));
  }
  return details;
}

// The site of a listed pattern: without the N padding that puts a cut outside it.
std::string unpadded_site(const std::string& pattern) {
  const std::size_t first = pattern.find_first_not_of('N');
  if (first == std::string::npos) return pattern;
  return pattern.substr(first, pattern.find_last_not_of('N') + 1 - first);
}

}  // namespace

std::vector<EnzymeInfo> load_enzyme_catalogue(const std::vector<RestrictionDefinition>& definitions,
                                              const std::filesystem::path& details_csv) {
  const auto details = read_details(details_csv);
  std::vector<EnzymeInfo> catalogue;
  std::map<std::string_view, std::size_t> index;
  for (const RestrictionDefinition& definition : definitions) {
    const auto [found, inserted] = index.try_emplace(definition.name, catalogue.size());
    if (!inserted) {
      // Listed once more in the other orientation: not its own reverse complement.
      EnzymeInfo& info = catalogue[found->second];
      if (!details.contains(info.name) && unpadded_site(definition.pattern).size() != definition.pattern.size()) {
        info.type_iis = true;
      }
      continue;
    }
    EnzymeInfo info;
    info.name = definition.name;
    if (const auto row = details.find(definition.name); row != details.end() && !row->second.site.empty()) {
      info.site = row->second.site;
      info.type_iis = row->second.type_iis;
      info.suppliers = row->second.suppliers;
      info.fst5 = row->second.fst5;
      info.fst3 = row->second.fst3;
      info.ovhg = row->second.ovhg;
      info.ovhgseq = row->second.ovhgseq;
    } else {
      info.site = unpadded_site(definition.pattern);
    }
    info.length = info.site.size();
    catalogue.push_back(std::move(info));
  }
  return catalogue;
}

}  // namespace tavrel::analysis
