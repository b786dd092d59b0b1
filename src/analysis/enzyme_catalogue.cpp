/*
 * Merges the enzyme list with the details file into one entry per name. The details are indexed by
 * name first, then the definitions are walked once: the first definition of a name creates its
 * entry, and a later one can only set the Type IIS flag.
 */
#include "analysis/enzyme_catalogue.hpp"

#include <map>

#include "analysis/enzyme_details.hpp"

namespace tavrel::analysis {
namespace {

// The site of a listed pattern: without the N padding that puts a cut outside it.
std::string unpadded_site(const std::string& pattern) {
  // Only outer Ns go: "GANTCNN" becomes "GANTC". A pattern of nothing but N is returned whole.
  const std::size_t first = pattern.find_first_not_of('N');
  if (first == std::string::npos) return pattern;
  return pattern.substr(first, pattern.find_last_not_of('N') + 1 - first);
}

}  // namespace

std::vector<EnzymeInfo> load_enzyme_catalogue(const std::vector<RestrictionDefinition>& definitions,
                                              const std::filesystem::path& details_csv) {
  std::map<std::string, EnzymeDetails, std::less<>> details;
  // When the file repeats a name, its first row wins.
  for (EnzymeDetails& row : load_enzyme_details(details_csv)) details.try_emplace(row.name, std::move(row));
  std::vector<EnzymeInfo> catalogue;
  // The keys view names in `definitions`, which stay put; names inside `catalogue` may move as it
  // grows.
  std::map<std::string_view, std::size_t> index;
  for (const RestrictionDefinition& definition : definitions) {
    const auto [found, inserted] = index.try_emplace(definition.name, catalogue.size());
    if (!inserted) {
      // Listed once more in the other orientation: not its own reverse complement.
      EnzymeInfo& info = catalogue[found->second];
      // A details row has already decided the flag, so the guess from padding applies only without
      // one.
      if (!details.contains(info.name) && unpadded_site(definition.pattern).size() != definition.pattern.size()) {
        info.type_iis = true;
      }
      continue;
    }
    EnzymeInfo info;
    info.name = definition.name;
    if (const auto row = details.find(definition.name); row != details.end()) {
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
