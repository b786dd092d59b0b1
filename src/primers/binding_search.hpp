#pragma once
// Primer binding search: exact sites of the stored primers and of their
// reverse complements on a DNA sequence. No HTTP here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "primers/primer_store.hpp"

namespace tavrel::primers {

// Primers shorter than this after cleaning are never searched.
inline constexpr std::size_t kMinPrimerLength = 6;

struct PrimerMatch {
  std::int64_t start = 0;  // 1-based, forward strand of the cleaned sequence
  std::int64_t end = 0;    // inclusive
  std::string strand;      // "+" for the primer itself, "-" for its reverse complement
  std::string name;        // stored name or "primer_<start>", with " (RC)" on "-" sites
  bool operator==(const PrimerMatch&) const = default;
};

struct StoredPrimer {
  std::string name;      // a null name reads as ""
  std::string sequence;  // as stored; a null sequence reads as ""
};

// A stored primer as it is searched: upper-cased and reduced to A, C, G and T
// (a U is dropped, not read as T).
std::string clean_search_primer(std::string_view stored_sequence);

// Every exact, possibly overlapping site of each primer and of its reverse
// complement in `cleaned_target` (A, C, G, T only), in this order: primer by
// primer as given; within a primer all "+" sites by position, then all "-"
// sites by position. All primers are matched in one pass over the target
// (Aho-Corasick over the distinct cleaned primers and reverse complements), so
// the cost grows with the target length plus the sites found.
std::vector<PrimerMatch> find_primer_matches(std::string_view cleaned_target, const std::vector<StoredPrimer>& primers);

// The whole search on an uncleaned sequence text: the target is ACGT-normalised
// and searched for every stored primer, in the order the database returns
// them. A failure to read the store gives no matches.
std::vector<PrimerMatch> search_primers_in_sequence(const PrimerStore& store, std::string_view dna_seq);

}  // namespace tavrel::primers
