#pragma once
// Joins oriented pieces into the product: its sequence, the junctions and
// every feature of the pieces at its new place.
#include <string>
#include <vector>

#include "cloning/molecule.hpp"

namespace tavrel::cloning {

struct Junction {
  long long position = 0;  // 1-based first shared base; for a blunt join the first base after it
  long long length = 0;    // shared bases: the overhang or the overlap
  std::string kind;        // "blunt", "5' overhang", "3' overhang", "overlap"
  std::string sequence;    // the shared bases
  std::string left;        // the fragment before the junction
  std::string right;       // the fragment after it
  std::vector<std::string> enzymes;  // the enzymes whose ends met (restriction and Golden Gate)
};

// A feature of a fragment at its place in the product. `segments` are in the
// feature form (see Segment); `cut` when a junction cut part of it away.
struct PlacedFeature {
  std::size_t fragment = 0;
  std::size_t index = 0;
  char strand = '+';
  std::vector<Segment> segments;
  bool cut = false;
  long long kept_bases = 0;
  long long original_bases = 0;
};

// A piece as placed in the product, for the answer's plan.
struct PlacedPiece {
  std::size_t fragment = 0;
  long long number = 1;
  long long start = 0;   // 1-based first base on the fragment
  long long end = 0;     // 1-based last base (before `start` across the origin)
  long long length = 0;
  bool flipped = false;
  End left;
  End right;
};

struct Product {
  std::string sequence;
  bool circular = true;
  std::vector<PlacedFeature> features;
  std::vector<Junction> junctions;
  std::vector<PlacedPiece> pieces;
};

// One join between neighbouring pieces: how many bases they share and how the
// junction is described.
struct Join {
  long long shared = 0;
  std::string kind;
};

// `joins[i]` joins pieces[i] to pieces[i + 1], and for a circular product the
// last joins the last piece to the first. Neighbours must share the bases they
// say (the methods check that). A circular product whose first piece holds
// base 1 of the first fragment is numbered from that base, so a vector keeps
// its numbering.
Product join_pieces(const std::vector<Fragment>& fragments, const std::vector<Piece>& pieces,
                    const std::vector<Join>& joins, bool circular);

}  // namespace tavrel::cloning
