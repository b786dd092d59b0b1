#pragma once
// Where enzymes cut a fragment on both strands, and the pieces that leaves.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/enzyme_details.hpp"
#include "cloning/molecule.hpp"

namespace tavrel::cloning {

// One double-strand cut. The overhang (or, for a blunt cut, nothing) covers
// the bases [left, left + length) of the fragment; on a circular fragment
// `left` is taken modulo its length.
struct Cut {
  long long left = 0;
  long long length = 0;
  EndKind kind = EndKind::blunt;
  std::string enzyme;
  long long site_start = 0;  // 1-based first base of the recognition site
  int site_length = 0;
};

struct Digest {
  std::vector<Cut> cuts;               // by position along the fragment
  std::vector<std::string> warnings;   // sites whose cut would fall off a linear fragment
};

// Every site of `enzyme` on both strands of the fragment (across the origin
// of a circular one). A site whose cut lies past an end of a linear fragment
// is left out with a warning; two enzymes cutting at the same place count once.
Digest find_cuts(const Fragment& fragment, const analysis::EnzymeDetails& enzyme);

// The 1-based first bases of the sites of `enzyme` on either strand of `sequence`.
std::vector<long long> find_sites(std::string_view sequence, bool circular, const analysis::EnzymeDetails& enzyme);

struct PieceCutting {
  std::vector<Piece> pieces;  // in order along the fragment; empty when `error` is set
  std::string error;          // two cuts whose overhangs overlap
};

// The pieces between the cuts (sorted, as `find_cuts` gives them). A linear
// fragment with n cuts gives n + 1 pieces, a circular one n; with no cut the
// fragment is one uncut piece.
PieceCutting cut_into_pieces(const Fragment& fragment, std::size_t index, const std::vector<Cut>& cuts);

}  // namespace tavrel::cloning
