#pragma once
// Restriction-enzyme sites: every enzyme of the enzyme list matched, in IUPAC
// codes, against every window of the forward strand.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::analysis {

struct RestrictionDefinition {
  std::string name;
  std::string pattern;      // upper-case codes, U written as T, no "/"
  std::size_t cut_idx = 0;  // pattern letters before the first "/" (the whole pattern when none)
  bool operator==(const RestrictionDefinition&) const = default;
};

struct SiteHit {
  std::string name;
  long long start = 0;    // 1-based, on the ACGT-normalised sequence
  long long end = 0;      // inclusive
  long long cut_pos = 0;  // first base after the top-strand cut: start + cut index
  bool operator==(const SiteHit&) const = default;
};

// The enzyme list (recognition sequence with "/" at the cut, then the name;
// further cells ignored) in file order. Empty when the file is missing or
// anything in it cannot be read.
std::vector<RestrictionDefinition> load_restriction_definitions(const std::filesystem::path& csv_path);

// True when `base` is one of the bases the IUPAC code `pat_char` stands for
// (R is A or G, N any base ...); a letter outside the codes matches only itself.
bool iupac_match(char pat_char, char base);

// The sites of one definition, as positions only: a long sequence holds
// millions of sites, and one record per site repeats the name each time.
struct EnzymeSites {
  std::string name;
  long long length = 0;          // pattern letters: a site ends at start + length - 1
  long long cut_idx = 0;         // cut position = start + cut_idx
  std::vector<long long> starts;  // 1-based, ascending
};

// The same search as `find_restriction_sites`, one entry per definition with at
// least one site, in list order.
std::vector<EnzymeSites> find_restriction_sites_by_enzyme(std::string_view seq,
                                                          const std::vector<RestrictionDefinition>& definitions);

// Every matching window of every definition on the ACGT-normalised `seq`,
// overlapping ones included: grouped by definition in list order, each group
// by ascending position. All patterns are matched in one pass over the
// sequence, so the work grows with its length and the number of hits.
std::vector<SiteHit> find_restriction_sites(std::string_view seq,
                                            const std::vector<RestrictionDefinition>& definitions);

}  // namespace tavrel::analysis
