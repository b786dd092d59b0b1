#pragma once
// The pieces of DNA that cloning cuts and joins: fragments as posted, their
// features, and double-stranded pieces with the ends a cut leaves.
#include <optional>
#include <string>
#include <vector>

namespace tavrel::cloning {

// One stretch of a feature; positions 1-based and inclusive on the forward
// strand. On a circular molecule a segment whose start is after its end runs
// across the origin.
struct Segment {
  long long start = 0;
  long long end = 0;
  std::optional<char> strand;  // '+' or '-' when the feature's parts lie on both strands
  bool fuzzy_start = false;
  bool fuzzy_end = false;
};

// What cloning needs of a feature: where it lies. Everything else the feature
// carries stays with whoever posted it (`index` finds it again).
struct Feature {
  std::size_t index = 0;  // position in its fragment's feature list
  std::string name;
  std::string type;
  char strand = '+';
  std::vector<Segment> segments;  // at least one; listed along the forward strand (reading order when mixed)
};

struct Fragment {
  std::string name;
  std::string sequence;  // upper-case IUPAC letters
  bool circular = false;
  std::vector<Feature> features;
  std::vector<std::string> enzymes;  // restriction cloning: the enzymes that cut it
  std::optional<long long> keep;     // restriction cloning: 1-based piece number
};

enum class EndKind { uncut, blunt, five_prime, three_prime };

// One end of a double-stranded piece. `bases` is the single-stranded overhang
// as the top strand of the piece reads it (empty for blunt and uncut ends).
// Two ends join when the kinds agree and the bases are the same: the right
// end of one piece and the left end of the next then share those bases.
struct End {
  EndKind kind = EndKind::uncut;
  std::string bases;
  std::string enzyme;  // the enzyme whose cut left this end
};

// A stretch of a fragment as a double-stranded piece. `sequence` holds both
// strands' bases (overhangs included) read along the top strand; it starts at
// base `source_start` (0-based) of the fragment, running on across the origin
// of a circular fragment, and is the reverse complement of that stretch when
// `flipped`.
struct Piece {
  std::size_t fragment = 0;
  long long number = 1;  // 1-based among the fragment's pieces
  long long source_start = 0;
  std::string sequence;
  End left;
  End right;
  bool flipped = false;
};

// The piece turned over: reverse complement, its ends exchanged.
Piece flipped(const Piece& piece);

// The whole fragment as one piece with both ends uncut (a linear fragment as
// posted, or a circular one opened at its origin).
Piece whole_fragment_piece(const Fragment& fragment, std::size_t index);

bool ends_join(const End& right_end, const End& left_end);

// "EcoRI, 5' overhang AATT", "blunt", "uncut end": for messages.
std::string describe_end(const End& end);

}  // namespace tavrel::cloning
