#pragma once
// Where the stored primers anneal with their 3' ends: the 3'-most bases of each
// primer must match exactly; the 5' rest may be a tail (a restriction site, an
// overlap) that does not match. No HTTP here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.hpp"
#include "primers/binding_search.hpp"

namespace tavrel::primers {

// How many 3' bases must match: 15 unless the request says otherwise.
inline constexpr core::LimitedInteger kAnchoredMinAnneal{.fallback = 15, .smallest = 6, .largest = 200};

struct AnchoredMatch {
  std::int64_t start = 0;  // 1-based, the annealed part on the forward strand of the cleaned sequence
  std::int64_t end = 0;    // inclusive
  std::string strand;      // "+": the primer reads along the forward strand; "-": along the reverse strand
  std::string name;        // as the exact search names it: stored name or "primer_<start>", " (RC)" on "-"
  std::string primer;      // the cleaned primer, 5'->3'
  std::size_t tail_length = 0;  // 5' bases beyond the annealed part
  bool operator==(const AnchoredMatch&) const = default;
};

// Every site in `cleaned_target` (A, C, G, T) where a primer's last
// min(min_anneal, length) bases match exactly, extended towards the primer's
// 5' end while the bases keep matching. Primers shorter than the exact search
// allows are left out. Order: primer by primer as given, "+" sites by
// position, then "-" sites by position.
std::vector<AnchoredMatch> find_anchored_matches(std::string_view cleaned_target, const std::vector<StoredPrimer>& primers,
                                                 std::size_t min_anneal);

// The whole search on an uncleaned sequence text over the stored primers; a
// failure to read the store gives no matches.
std::vector<AnchoredMatch> search_anchored_primers(const PrimerStore& store, std::string_view dna_seq,
                                                   std::size_t min_anneal);

}  // namespace tavrel::primers
