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

// How the primers are indexed for one search. `automatic` takes the seed
// buckets (primers bucketed by their first six bases, compared in full where
// the bucket and a twelve-base key agree) for short targets, and the
// Aho-Corasick automaton over the distinct cleaned primers and reverse
// complements for long ones or where one bucket holds more than a few dozen
// strands. Both give the same result; the choice only bounds the cost, which
// grows with the target length plus the sites found, not with the number of
// primers times the length. The seed buckets are forced only by tests.
enum class PrimerIndex { automatic, seed_buckets, automaton };

// Every exact, possibly overlapping site of each primer and of its reverse
// complement in `cleaned_target` (A, C, G, T only), in this order: primer by
// primer as given; within a primer all "+" sites by position, then all "-"
// sites by position.
std::vector<PrimerMatch> find_primer_matches(std::string_view cleaned_target, const std::vector<StoredPrimer>& primers,
                                             PrimerIndex index = PrimerIndex::automatic);

// Every stored primer in the order the database returns them; a locked or
// damaged store gives none, not a failed request.
std::vector<StoredPrimer> read_stored_primers(const PrimerStore& store);

// The whole search on an uncleaned sequence text: the target is ACGT-normalised
// and searched for every stored primer, in the order the database returns
// them. A failure to read the store gives no matches.
std::vector<PrimerMatch> search_primers_in_sequence(const PrimerStore& store, std::string_view dna_seq);

}  // namespace tavrel::primers
