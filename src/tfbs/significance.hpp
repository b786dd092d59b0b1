#pragma once
// Exact score distributions of log-odds matrices, p-values read off them, the
// distribution cache, and Benjamini-Hochberg q-values.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tfbs/matrices.hpp"

namespace tavrel::tfbs {

inline constexpr int kPvalueScale = 100;  // scores are discretised to 1/100 bit
inline constexpr std::int64_t kMaxDistributionBins = 500000;
inline constexpr std::size_t kMaxCacheSize = 50;

struct ScoreDistribution {
  std::int64_t lower_bound = 0;  // sum of each row's smallest scaled entry
  std::int64_t upper_bound = 0;  // sum of each row's largest scaled entry
  int scale = kPvalueScale;
  // masses[k]: probability that a random window's discretised score is
  // lower_bound + k. Empty when the distribution was not computed.
  std::vector<double> masses;
  // Masses below this index were not computed (they read 0.0); p-values of
  // scores whose threshold index is at least this are exact.
  std::int64_t valid_from = 0;
};

// Each entry times 100, to the nearest integer with halves to even.
std::vector<std::array<double, 4>> scaled_matrix(const Matrix& pwm);

// Dynamic programme over the scaled scores. More than 500,000 bins (or entries
// too large to scale) give an empty distribution.
ScoreDistribution compute_score_distribution(const Matrix& pwm, const Background& background = kDefaultBackground);

// The same distribution with only the masses that p-values of scores of at
// least `lowest_score` read; those are bit for bit the full programme's.
ScoreDistribution compute_score_distribution_tail(const Matrix& pwm, double lowest_score,
                                                  const Background& background = kDefaultBackground);

// Probability that a random window scores at least `score`: the tail of the
// masses from ceil(score * 100 - lower_bound), summed with compensation and
// limited to 0..1. An empty distribution gives 1.0.
double pvalue_from_distribution(const ScoreDistribution& distribution, double score);

// Every entry row by row, then the four background values.
std::vector<double> pwm_cache_key(const Matrix& pwm, const Background& background = kDefaultBackground);

// Process-wide distributions keyed by matrix and background. When a new key
// finds the cache full, all but the newest half (by insertion, never by use)
// are dropped first. The lock is held only to look up, evict and store.
class DistributionCache {
 public:
  explicit DistributionCache(std::size_t capacity = kMaxCacheSize) : capacity_(capacity) {}

  // A distribution whose p-values are exact for every score of at least
  // `lowest_score`. A cached one that covers fewer scores is filled in further.
  std::shared_ptr<const ScoreDistribution> distribution(const Matrix& pwm,
                                                        const Background& background = kDefaultBackground,
                                                        double lowest_score = -std::numeric_limits<double>::infinity());
  double pvalue_for_score(const Matrix& pwm, double score, const Background& background = kDefaultBackground);

  std::size_t size() const;
  bool contains(const Matrix& pwm, const Background& background = kDefaultBackground) const;

 private:
  struct KeyHash {
    std::size_t operator()(const std::vector<double>& key) const;
  };
  using Map = std::unordered_map<std::vector<double>, std::shared_ptr<const ScoreDistribution>, KeyHash>;

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Map entries_;
  std::deque<const std::vector<double>*> insertion_order_;  // keys inside entries_
};

// q-values in input order; an absent p-value sorts after every real one,
// counts in n and gets an absent q-value.
std::vector<std::optional<double>> benjamini_hochberg(const std::vector<std::optional<double>>& p_values);

}  // namespace tavrel::tfbs
