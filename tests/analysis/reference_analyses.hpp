/*
 * Computes restriction sites and open reading frames by brute force, to give tests an expected
 * result that is easy to check by reading. Both functions first clean the sequence with the core
 * helpers, then report 1-based inclusive positions on the cleaned text. Hits come out in a fixed
 * order, which matters because callers compare whole vectors: by definition and then start, or by
 * strand, frame and then position along the strand read.
 */
#pragma once
// Literal forms of the fast analyses, as the behaviour is described: the
// differential tests and the benchmarks compare against these.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/orfs.hpp"
#include "analysis/restriction_sites.hpp"
#include "core/sequence.hpp"
#include "core/translation.hpp"

namespace tavrel::analysis::reference {

// The search exactly as described: every enzyme, every window, letter by letter.
inline std::vector<SiteHit> reference_sites(std::string_view seq, const std::vector<RestrictionDefinition>& definitions) {
  const std::string text = core::acgt_normalise(seq);
  std::vector<SiteHit> hits;
  for (const auto& d : definitions) {
    const std::size_t n = d.pattern.size();
    // An empty pattern would otherwise match at every position.
    if (n == 0 || text.size() < n) continue;
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
      bool match = true;
      for (std::size_t k = 0; k < n && match; ++k) match = iupac_match(d.pattern[k], text[i + k]);
      if (match) {
        const auto start = static_cast<long long>(i + 1);
        // The cut position names the base just after the cut: GATC found at 7 with cut index 2
        // gives 9.
        hits.push_back({d.name, start, static_cast<long long>(i + n), start + static_cast<long long>(d.cut_idx)});
      }
    }
  }
  return hits;
}

// The scan exactly as described, with its search for the stop codon at every ATG.
inline std::vector<OrfRecord> reference_orfs(std::string_view seq, long long m) {
  const std::string forward = clean_for_translation(seq);
  const auto n = static_cast<long long>(forward.size());
  if (n < m) return {};
  std::vector<OrfRecord> orfs;
  const auto codon = [](const std::string& x, long long at) { return x.substr(static_cast<std::size_t>(at), 3); };
  for (const std::string label : {"+", "-"}) {
    const std::string x = label == "+" ? forward : core::reverse_complement_codes(forward);
    for (int frame = 0; frame < 3; ++frame) {
      long long i = frame;
      while (i + 3 <= n) {
        if (codon(x, i) != "ATG") {
          i += 3;
          continue;
        }
        long long stop = -1;
        for (long long j = i + 3; j + 3 <= n; j += 3) {
          const std::string c = codon(x, j);
          if (c == "TAA" || c == "TAG" || c == "TGA") {
            stop = j;
            break;
          }
        }
        // Without a stop only this ATG is passed over, so the next one scans to the end again and
        // stop-free text costs quadratic time.
        if (stop < 0) {
          i += 3;
          continue;
        }
        const long long length = stop + 3 - i;
        if (length >= m) {
          const std::string protein = core::translate_to_stop(x.substr(static_cast<std::size_t>(i), length));
          // Reverse-strand positions are mapped back to the forward strand, so start stays below
          // end: with n 36, i 0 and stop 27 the record runs from 7 to 36.
          orfs.push_back(label == "+" ? OrfRecord{i + 1, stop + 3, label, frame, length, protein}
                                      : OrfRecord{n - stop - 2, n - i, label, frame, length, protein});
        }
        // Resuming after the stop, even when the ORF was too short, keeps an in-frame ATG inside
        // it from starting another.
        i = stop + 3;
      }
    }
  }
  return orfs;
}

}  // namespace tavrel::analysis::reference
