#pragma once
// A vectorised pre-filter of the scan's windows: each pair of motif positions
// is one byte-table lookup of the window's dinucleotide code, giving a small
// integer upper bound of the window's log-odds score for 16 or 32 windows at
// once. Only windows whose bound reaches the passing score are candidates;
// the scan then scores those exactly, position by position in double
// precision, so its results are bit for bit those of scoring every window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tfbs/matrices.hpp"

namespace tavrel::tfbs {

// The code of the scan loop. `automatic` is the fastest the processor runs;
// `scalar` is the plain loop (chunked 4-mer tables), kept for processors
// without SSSE3 and as the reference the vector kernels are tested against.
enum class ScanKernel { automatic, scalar, ssse3, avx2 };

bool kernel_supported(ScanKernel kernel);
// A concrete kernel this processor runs: the one asked for when it can, else the fastest.
ScanKernel resolve_kernel(ScanKernel kernel);

// One motif's pair tables. Entry c of a table is the bound, in steps of
// 1/scale bit and relative to the pair's best entry (so never above 0), of the
// pair of positions read with the dinucleotide code c = 4 * first + second
// letter; the last table of an odd width ignores the second letter.
struct PairFilter {
  bool usable = false;  // false: entries too large to bound; every window must be scored
  // Most selective first; the 16 entries twice over, as the 32-byte kernel reads them.
  std::vector<std::array<std::int8_t, 32>> tables;
  std::vector<std::size_t> offsets;  // first motif position of each table's pair
  std::int8_t min_candidate = 0;  // a window whose summed bound lies below this cannot pass
  double scale = 1.0;       // grid steps per bit
  double best_total = 0.0;  // the sum of the pairs' best sums
  double margin = 0.0;      // covers every rounding of the sums and bounds
};

// `passing_score` is the smallest window sum (position by position, from 0.0)
// that passes; it must be finite, as must the matrix.
PairFilter make_pair_filter(const Matrix& pwm, double passing_score);

// Dinucleotide codes of a strand's 2-bit letters: code t = 4 * letter t +
// letter t + 1 (the letter past the end read as A), followed by kPairPadding
// zero bytes so the kernels may read past the last window.
inline constexpr std::size_t kPairPadding = 64;
// The bound for windows that must reach `score` (at least the passing score
// the filter was made for): a window whose summed bound lies below it scores
// below `score`.
std::int8_t min_candidate_for(const PairFilter& filter, double score);

std::vector<std::uint8_t> pair_codes(const std::vector<std::uint8_t>& letters);

// Appends, in increasing order, the start indices in [begin, end) whose summed
// bound reaches `min_candidate` (the filter's own, or one of
// min_candidate_for); every window that scores at least the bound's score is
// among them. `kernel` is ssse3 or avx2
// (supported by the processor); any other kernel makes every window a candidate.
void filter_windows(const PairFilter& filter, std::int8_t min_candidate, const std::uint8_t* codes,
                    std::size_t begin, std::size_t end, ScanKernel kernel, std::vector<std::size_t>& candidates);

}  // namespace tavrel::tfbs
