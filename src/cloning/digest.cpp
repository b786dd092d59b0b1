/*
 * Turns enzyme recognition sites into double-strand cuts, and cuts into pieces with described
 * ends. Both find_cuts and find_sites scan through for_each_site, which reads windows across the
 * origin of a circular sequence. Cuts are held as gaps on the top strand, and cut_into_pieces
 * walks them in ascending order, so cuts gathered from several enzymes must be merged and sorted
 * before they reach it. Neighbouring pieces both contain the overhang between them.
 */
#include "cloning/digest.hpp"

#include <algorithm>

#include "analysis/restriction_sites.hpp"
#include "core/sequence.hpp"

namespace tavrel::cloning {
namespace {

// The remainder takes the sign of `value` in C++, so a negative position needs lifting: -3 on a
// circle of 100 becomes 97. `length` must be positive.
long long modulo(long long value, long long length) {
  const long long rest = value % length;
  return rest < 0 ? rest + length : rest;
}

// True when `pattern` matches the window of `sequence` at `start` (read across
// the origin when the window runs past the end).
bool matches_at(std::string_view sequence, std::string_view pattern, std::size_t start) {
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (!analysis::iupac_match(pattern[k], sequence[(start + k) % sequence.size()])) return false;
  }
  return true;
}

// Calls `on_site(start, reverse)` for every window matching the site (forward)
// or its reverse complement (reverse), by position; a site that is its own
// reverse complement is reported once.
template <typename OnSite>
void for_each_site(std::string_view sequence, bool circular, const std::string& site, OnSite&& on_site) {
  // The size check also keeps the unsigned subtraction for `last` from wrapping round.
  if (site.empty() || sequence.size() < site.size()) return;
  const std::string reverse = core::reverse_complement(site);
  const bool palindromic = reverse == site;
  // On a circle every base can start a window; on a linear sequence the last window must end on
  // the last base.
  const std::size_t last = circular ? sequence.size() - 1 : sequence.size() - site.size();
  for (std::size_t start = 0; start <= last; ++start) {
    if (matches_at(sequence, site, start)) on_site(static_cast<long long>(start), false);
    if (!palindromic && matches_at(sequence, reverse, start)) on_site(static_cast<long long>(start), true);
  }
}

PieceCutting cut_error(const Fragment& fragment, const Cut& first, const Cut& second) {
  return {{}, "Fragment '" + fragment.name + "': the cuts of " + first.enzyme + " (site at " +
                  std::to_string(first.site_start) + ") and " + second.enzyme + " (site at " +
                  std::to_string(second.site_start) + ") overlap"};
}

End end_of(const Cut& cut, std::string_view bases) {
  return {cut.kind, std::string(bases), cut.enzyme};
}

// Bases [start, start + length) of the fragment, read on across the origin.
std::string stretch(const std::string& sequence, long long start, long long length) {
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  const auto size = static_cast<long long>(sequence.size());
  for (long long k = 0; k < length; ++k) out.push_back(sequence[static_cast<std::size_t>(modulo(start + k, size))]);
  return out;
}

}  // namespace

std::vector<long long> find_sites(std::string_view sequence, bool circular, const analysis::EnzymeDetails& enzyme) {
  std::vector<long long> starts;
  for_each_site(sequence, circular, enzyme.site, [&](long long start, bool) { starts.push_back(start + 1); });
  return starts;
}

Digest find_cuts(const Fragment& fragment, const analysis::EnzymeDetails& enzyme) {
  Digest digest;
  const auto length = static_cast<long long>(fragment.sequence.size());
  for_each_site(fragment.sequence, fragment.circular, enzyme.site, [&](long long start, bool reverse) {
    // Top- and bottom-strand cuts as gaps on the top strand (cut after that many bases).
    const long long top = reverse ? start - enzyme.fst3 : start + enzyme.fst5;
    // A reverse site is the forward one mirrored, so its top cut comes from fst3 and its bottom
    // cut from fst5. With size 6, fst5 7 and fst3 5, a reverse match at start 20 gives top 15 and
    // bottom 19: a five-prime overhang of 4 bases at left 15.
    const long long bottom = reverse ? start + enzyme.size - enzyme.fst5 : start + enzyme.bottom_cut();
    Cut cut;
    cut.left = std::min(top, bottom);
    cut.length = std::max(top, bottom) - cut.left;
    cut.kind = top < bottom ? EndKind::five_prime : top > bottom ? EndKind::three_prime : EndKind::blunt;
    cut.enzyme = enzyme.name;
    cut.site_start = start + 1;
    cut.site_length = enzyme.size;
    // Tested on the raw positions, before any wrapping. A cut touching either end is refused too,
    // as it would leave an outer piece with nothing beyond the overhang.
    if (!fragment.circular && (cut.left <= 0 || cut.left + cut.length >= length)) {
      digest.warnings.push_back("Fragment '" + fragment.name + "': the " + enzyme.name + " site at " +
                                std::to_string(cut.site_start) + " would cut past its end and is left out");
      return;
    }
    // Only `left` is wrapped; left + length may still run past the fragment's end, which stretch()
    // reads on across the origin.
    if (fragment.circular) cut.left = modulo(cut.left, length);
    digest.cuts.push_back(std::move(cut));
  });
  // Sites are found by window start, but reverse matches cut before their site and wrapped cuts
  // jump to the far end, so the cuts can come out of order.
  std::stable_sort(digest.cuts.begin(), digest.cuts.end(),
                   [](const Cut& a, const Cut& b) { return a.left < b.left; });
  return digest;
}

PieceCutting cut_into_pieces(const Fragment& fragment, std::size_t index, const std::vector<Cut>& cuts) {
  PieceCutting result;
  const auto length = static_cast<long long>(fragment.sequence.size());
  // The same cut from two enzymes (or isoschizomers) is one cut.
  std::vector<Cut> distinct;
  // Only the previous cut is compared, which relies on the sorted input; the first enzyme's name
  // is the one kept on the ends.
  for (const Cut& cut : cuts) {
    if (!distinct.empty() && distinct.back().left == cut.left && distinct.back().length == cut.length &&
        distinct.back().kind == cut.kind) {
      continue;
    }
    distinct.push_back(cut);
  }
  if (distinct.empty()) {
    result.pieces.push_back(whole_fragment_piece(fragment, index));
    return result;
  }
  // Overhangs may touch but not share a base: after a cut at 10 of length 4, a cut at 14 passes
  // and one at 13 is an error.
  for (std::size_t c = 1; c < distinct.size(); ++c) {
    if (distinct[c].left < distinct[c - 1].left + distinct[c - 1].length) {
      return cut_error(fragment, distinct[c - 1], distinct[c]);
    }
  }
  if (fragment.circular) {
    const Cut& last = distinct.back();
    const Cut& first = distinct.front();
    // The last overhang can reach over the origin into the first cut. On 100 bases, a last cut at
    // 97 of length 4 ends at 101, beyond a first cut at 0, which counts as 100 here.
    if (distinct.size() > 1 && first.left + length < last.left + last.length) return cut_error(fragment, last, first);
    if (distinct.size() == 1 && first.length >= length) return cut_error(fragment, first, first);
  }
  const auto add_piece = [&](long long start, long long end, const End& left, const End& right) {
    Piece piece;
    piece.fragment = index;
    piece.number = static_cast<long long>(result.pieces.size()) + 1;
    piece.source_start = fragment.circular ? modulo(start, length) : start;
    piece.sequence = stretch(fragment.sequence, start, end - start);
    piece.left = left;
    piece.right = right;
    result.pieces.push_back(std::move(piece));
  };
  const auto overhang = [&](const Cut& cut) { return stretch(fragment.sequence, cut.left, cut.length); };
  if (!fragment.circular) {
    add_piece(0, distinct.front().left + distinct.front().length, End{}, end_of(distinct.front(), overhang(distinct.front())));
  }
  for (std::size_t c = 0; c + 1 < distinct.size(); ++c) {
    const Cut& from = distinct[c];
    const Cut& to = distinct[c + 1];
    add_piece(from.left, to.left + to.length, end_of(from, overhang(from)), end_of(to, overhang(to)));
  }
  const Cut& last = distinct.back();
  if (fragment.circular) {
    const Cut& first = distinct.front();
    // Closes the circle, and with a single cut yields the whole of it: a cut at 10 of length 4 on
    // 100 bases runs from 10 to 114, so the 104-base piece carries the overhang at both ends.
    add_piece(last.left, first.left + length + first.length, end_of(last, overhang(last)), end_of(first, overhang(first)));
  } else {
    add_piece(last.left, length, end_of(last, overhang(last)), End{});
  }
  return result;
}

}  // namespace tavrel::cloning
