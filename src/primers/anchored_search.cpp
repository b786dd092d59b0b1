/*
 * Finds where primers anneal by handing only their 3' anchors to the exact search and then growing
 * each hit base by base towards the primer's 5' end. An anchor carries its own index as its name,
 * so a returned site leads back to the cleaned primer and to the caller's entry. Whatever does not
 * match beyond the grown part is counted as tail, and the order of the exact search is kept.
 */
#include "primers/anchored_search.hpp"

#include <algorithm>

#include "core/sequence.hpp"

namespace tavrel::primers {
namespace {

// How far the primer matches beyond its anchor, one base at a time.
std::size_t extend_plus(std::string_view target, std::string_view primer, std::size_t anchor_start,
                        std::size_t anchor_length) {
  std::size_t extra = 0;
  // The two bounds come before the comparison so that neither index drops below zero. With a
  // 10-base primer, a 6-base anchor and anchor_start 2, at most two of the four remaining bases
  // are compared.
  while (extra < primer.size() - anchor_length && extra < anchor_start &&
         primer[primer.size() - anchor_length - 1 - extra] == target[anchor_start - 1 - extra]) {
    ++extra;
  }
  return extra;
}

// On the reverse strand the primer's 5' end lies to the right. Its reverse complement begins with
// that of the anchor, so both strings are read rightwards from the anchor's end.
std::size_t extend_minus(std::string_view target, std::string_view complement, std::size_t anchor_start,
                         std::size_t anchor_length) {
  std::size_t extra = 0;
  while (anchor_length + extra < complement.size() && anchor_start + anchor_length + extra < target.size() &&
         complement[anchor_length + extra] == target[anchor_start + anchor_length + extra]) {
    ++extra;
  }
  return extra;
}

}  // namespace

std::vector<AnchoredMatch> find_anchored_matches(std::string_view target, const std::vector<StoredPrimer>& primers,
                                                 std::size_t min_anneal) {
  // Each primer's anchor, its 3'-most bases, searched in one pass over the
  // target; the anchors are named by their place so that sites map back.
  std::vector<std::string> cleaned;
  std::vector<StoredPrimer> anchors;
  std::vector<std::size_t> owner;
  for (std::size_t i = 0; i < primers.size(); ++i) {
    std::string primer = clean_search_primer(primers[i].sequence);
    if (primer.size() < kMinPrimerLength) continue;
    // A primer shorter than min_anneal must match in full. A min_anneal below kMinPrimerLength
    // would give anchors that find_primer_matches leaves out.
    const std::size_t anchor_length = std::min(min_anneal, primer.size());
    // The three vectors grow together, so one index serves them all. If the second of three
    // primers is too short, anchor "1" has owner 2.
    anchors.push_back({std::to_string(anchors.size()), primer.substr(primer.size() - anchor_length)});
    owner.push_back(i);
    cleaned.push_back(std::move(primer));
  }
  std::vector<AnchoredMatch> matches;
  for (const PrimerMatch& site : find_primer_matches(target, anchors)) {
    const bool minus = site.strand == "-";
    const std::size_t k = std::stoul(site.name);  // "<k>" or "<k> (RC)"
    const std::string& primer = cleaned[k];
    const std::size_t anchor_length = anchors[k].sequence.size();
    const auto anchor_start = static_cast<std::size_t>(site.start - 1);
    AnchoredMatch match;
    match.strand = site.strand;
    match.primer = primer;
    if (minus) {
      const std::string complement = core::reverse_complement(primer);
      const std::size_t extra = extend_minus(target, complement, anchor_start, anchor_length);
      match.start = site.start;
      match.end = site.end + static_cast<std::int64_t>(extra);
      // A 20-base primer with a 15-base anchor and 3 further matching bases keeps a tail of 2.
      match.tail_length = primer.size() - anchor_length - extra;
    } else {
      const std::size_t extra = extend_plus(target, primer, anchor_start, anchor_length);
      match.start = site.start - static_cast<std::int64_t>(extra);
      match.end = site.end;
      match.tail_length = primer.size() - anchor_length - extra;
    }
    // The fallback name uses the start after extension: an anchor found at 101 and grown by 3 on
    // the plus strand is named primer_98.
    const std::string& stored = primers[owner[k]].name;
    match.name = (stored.empty() ? "primer_" + std::to_string(match.start) : stored) + (minus ? " (RC)" : "");
    matches.push_back(std::move(match));
  }
  return matches;
}

std::vector<AnchoredMatch> search_anchored_primers(const PrimerStore& store, std::string_view dna_seq,
                                                   std::size_t min_anneal) {
  const std::string target = core::acgt_normalise(dna_seq);
  if (target.empty()) return {};
  return find_anchored_matches(target, read_stored_primers(store), min_anneal);
}

}  // namespace tavrel::primers
