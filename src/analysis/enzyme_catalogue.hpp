#pragma once
// The enzyme catalogue that the editor chooses from: every enzyme of the enzyme
// list once, with its recognition site and, where the enzyme details file has
// a row for it, both cuts, its overhang, its suppliers and the Type IIS flag.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/restriction_sites.hpp"

namespace tavrel::analysis {

struct EnzymeInfo {
  std::string name;
  std::string site;  // 5' to 3' as published, in IUPAC codes
  std::size_t length = 0;
  bool type_iis = false;
  std::vector<std::string> suppliers;
  // From the details file only: the top- and bottom-strand cuts as counted
  // there, the overhang (negative: 5', positive: 3', 0: blunt) and its bases.
  std::optional<long long> fst5;
  std::optional<long long> fst3;
  std::optional<long long> ovhg;
  std::string ovhgseq;
  bool operator==(const EnzymeInfo&) const = default;
};

// One entry per enzyme name of `definitions`, in list order, with the row of
// the enzyme details list `details_csv` of that name. Without a usable row an
// enzyme keeps what the list tells:
// its site without the padding that places a cut outside it, and Type IIS when
// the list holds both orientations and a cut outside the site.
std::vector<EnzymeInfo> load_enzyme_catalogue(const std::vector<RestrictionDefinition>& definitions,
                                              const std::filesystem::path& details_csv);

}  // namespace tavrel::analysis
