#include "aligner/core/trim.hpp"

#include <cmath>

namespace tavrel::aligner {

TrimRange mott_trim(const std::vector<int>& quality, double error_limit) {
  TrimRange best;
  double best_sum = 0.0;
  double sum = 0.0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < quality.size(); ++i) {
    const double error = std::pow(10.0, -static_cast<double>(quality[i]) / 10.0);
    sum += error_limit - error;
    if (sum <= 0.0) {  // a run that falls to zero is never worth keeping in front of what follows
      sum = 0.0;
      begin = i + 1;
      continue;
    }
    if (sum > best_sum) {
      best_sum = sum;
      best = TrimRange{begin, i + 1};
    }
  }
  return best;
}

}  // namespace tavrel::aligner
