#pragma once
// The primer binding search as literally described, kept as the reference for
// the indexed search: for each primer, a plain substring search restarted one
// past every hit, first for the primer, then for its reverse complement.
#include <string>
#include <vector>

#include "primers/binding_search.hpp"

namespace tavrel::testing {

inline std::string literal_reverse_complement(const std::string& bases) {
  std::string out(bases.rbegin(), bases.rend());
  for (char& c : out) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : c == 'G' ? 'C' : c;
  return out;
}

inline std::vector<primers::PrimerMatch> literal_primer_matches(const std::string& target,
                                                                const std::vector<primers::StoredPrimer>& primers) {
  std::vector<primers::PrimerMatch> matches;
  for (const primers::StoredPrimer& primer : primers) {
    std::string cleaned;
    for (char c : primer.sequence) {
      const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (std::string("ACGT").find(upper) != std::string::npos) cleaned.push_back(upper);
    }
    if (cleaned.size() < 6) continue;
    const auto length = static_cast<std::int64_t>(cleaned.size());
    for (const auto& [pattern, strand] : {std::pair{cleaned, "+"}, std::pair{literal_reverse_complement(cleaned), "-"}}) {
      for (std::size_t p = target.find(pattern); p != std::string::npos; p = target.find(pattern, p + 1)) {
        const auto start = static_cast<std::int64_t>(p) + 1;
        std::string name = primer.name.empty() ? "primer_" + std::to_string(start) : primer.name;
        if (std::string(strand) == "-") name += " (RC)";
        matches.push_back({start, start + length - 1, strand, name});
      }
    }
  }
  return matches;
}

}  // namespace tavrel::testing
