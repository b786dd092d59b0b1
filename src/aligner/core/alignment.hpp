#pragma once
// Local pairwise alignment with affine gaps of a read against the selected
// stretch, on both strands of the read.
#include <cstddef>
#include <string>

#include "aligner/core/sequence_input.hpp"

namespace tavrel::aligner {

struct Scoring {
  int match = 2;
  int mismatch = -3;  // also for any pair that involves an ambiguous base
  int gap_open = 5;   // cost of the first gap position
  int gap_extend = 2; // cost of each further position
};

// Tracebacks beyond this many cells (stretch length times read length) are
// not run on the whole stretch: the best alignment's end is found first in
// linear memory, then its start, and the traceback runs on that window only.
inline constexpr std::size_t kMaxAlignmentCells = std::size_t{1} << 28;
// The longest stretch (the editor's own limit) and the longest read.
inline constexpr std::size_t kMaxStretchBases = 2'097'152;
inline constexpr std::size_t kMaxReadBases = 10'000;

enum class Strand { sense, antisense };
const char* strand_name(Strand strand);  // "sense" or "antisense"

struct Alignment {
  std::string aligned1;    // stretch, with '-' for gaps
  std::string aligned2;    // read as oriented, with '-' for gaps
  std::string match_line;  // '|' identical, '.' mismatch, ' ' gap
  int score = 0;
  Strand strand = Strand::sense;
  std::size_t start1 = 0;  // 0-based first aligned position in the stretch
  std::size_t start2 = 0;  // 0-based first aligned position in the oriented read
  std::size_t matches = 0;
  std::size_t mismatches = 0;
  std::size_t gaps = 0;    // gap columns
  double identity() const;  // percent of columns that are identical; 0 when empty
};

// Best local alignment of `read` against `stretch`. Throws std::invalid_argument
// for empty inputs, a stretch over kMaxStretchBases or a read over kMaxReadBases
// that is too long for a full matrix.
Alignment align_local(const std::string& stretch, const std::string& read, const Scoring& scoring = {});

// The same alignment found through the end-then-start window whatever the
// size (align_local takes this path only past kMaxAlignmentCells).
Alignment align_local_windowed(const std::string& stretch, const std::string& read, const Scoring& scoring = {});

// Result of aligning both strands: the better one, the read as it aligned
// (reverse-complemented with its trace for antisense).
struct StrandAlignment {
  Alignment alignment;
  SequenceRecord oriented_read;
};

// Scores both strands first and traces back only the better one; a tie keeps
// the sense strand.
StrandAlignment align_both_strands(const std::string& stretch, const SequenceRecord& read,
                                   const Scoring& scoring = {});

}  // namespace tavrel::aligner
