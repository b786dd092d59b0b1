#pragma once
// A virtual digest: the cuts of chosen enzymes of the enzyme list on a linear
// or circular molecule, and the fragments between them in order along it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/restriction_sites.hpp"

namespace tavrel::analysis {

struct DigestCut {
  std::string enzyme;
  long long cut_pos = 0;  // first base after the top-strand cut, 1-based
  bool operator==(const DigestCut&) const = default;
};

struct DigestFragment {
  long long start = 0;  // 1-based; start > end runs across the origin of a circle
  long long end = 0;
  long long length = 0;
  std::optional<std::string> left;   // enzyme of the cut at the start; none at a linear end
  std::optional<std::string> right;  // enzyme of the cut after the end
  bool operator==(const DigestFragment&) const = default;
};

struct DigestResult {
  std::vector<DigestCut> cuts;  // by position, then by the order the enzymes were asked for
  std::vector<DigestFragment> fragments;
};

// Names of `enzymes` that no definition carries, in the order asked, each once.
std::vector<std::string> unknown_enzymes(const std::vector<std::string>& enzymes,
                                         const std::vector<RestrictionDefinition>& definitions);

// Cuts `seq` (ACGT-normalised first, as the site finder does) with every
// definition whose name is among `enzymes`; each recognition site counts once
// per orientation that the list holds for it. On a circle, sites across the
// origin are found too. A cut at the very end of a linear molecule (before its
// first base or after its last) cuts nothing and is left out. Names that no
// definition carries are ignored; ask `unknown_enzymes` first.
DigestResult digest(std::string_view seq, bool circular, const std::vector<std::string>& enzymes,
                    const std::vector<RestrictionDefinition>& definitions);

}  // namespace tavrel::analysis
