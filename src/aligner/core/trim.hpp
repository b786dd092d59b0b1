#pragma once
// Quality trimming of a read's ends by the modified Mott algorithm: every
// call scores `limit - p`, p = 10^(-q/10) being its error probability, and
// the kept part is the stretch of calls with the highest sum.
#include <cstddef>
#include <vector>

namespace tavrel::aligner {

inline constexpr double kDefaultTrimErrorLimit = 0.05;

struct TrimRange {
  std::size_t begin = 0;  // first kept call
  std::size_t end = 0;    // one past the last kept call
  std::size_t size() const { return end - begin; }
};

// The calls to keep. An empty `quality`, or a read in which no call beats
// the limit, keeps nothing (begin == end).
TrimRange mott_trim(const std::vector<int>& quality, double error_limit = kDefaultTrimErrorLimit);

}  // namespace tavrel::aligner
