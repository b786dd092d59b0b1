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
// Narrow motifs have few bins, so they are discretised ten times finer: their
// p-values then lie far closer to the exact probabilities at little cost.
inline constexpr int kFinePvalueScale = 1000;
inline constexpr std::size_t kFineGridMaxWidth = 10;
inline constexpr std::int64_t kMaxDistributionBins = 500000;
inline constexpr std::size_t kMaxCacheSize = 50;

struct ScoreDistribution {
  std::int64_t lower_bound = 0;  // sum of each row's smallest scaled entry
  std::int64_t upper_bound = 0;  // sum of each row's largest scaled entry
  int scale = kPvalueScale;
  bool computed = false;  // false: too many bins (or unscalable entries), every p-value is 1.0
  // Masses below this index were not computed; p-values of scores whose
  // threshold index is at least this are exact.
  std::int64_t valid_from = 0;
  // masses[k]: probability that a random window's discretised score is
  // lower_bound + valid_from + k, up to the upper bound. When `compact`, only
  // the masses that are not 0.0 are held, masses[k] at place places[k]
  // (ascending): the tail sums pass over the others, which add nothing to them.
  std::vector<double> masses;
  std::vector<std::uint32_t> places;
  bool compact = false;

  std::int64_t bins() const { return upper_bound - lower_bound + 1; }
};

// Each entry times `scale`, to the nearest integer with halves to even.
std::vector<std::array<double, 4>> scaled_matrix(const Matrix& pwm, int scale = kPvalueScale);

// The grid a matrix's distribution uses: 1/1000 for motifs of at most ten rows
// whose distribution stays within the bin limit there, 1/100 otherwise.
int pvalue_scale_for(const Matrix& pwm);

// Dynamic programme over the scaled scores. Partial sums are kept as offsets
// from the running lower bound, so no mass ever leaves the range: the masses
// add up to 1 (up to rounding) for every matrix. More than 500,000 bins (or
// entries too large to scale) give an empty distribution.
ScoreDistribution compute_score_distribution(const Matrix& pwm, const Background& background = kDefaultBackground,
                                             int scale = kPvalueScale);

// The same distribution with only the masses that p-values of discretised
// scores of at least `lowest_scaled_score` read; those are bit for bit the full
// programme's.
ScoreDistribution compute_score_distribution_from(const Matrix& pwm, std::int64_t lowest_scaled_score,
                                                  const Background& background = kDefaultBackground,
                                                  int scale = kPvalueScale);

// A window's discretised score: the sum of the scaled entries of its letters
// (codes 0..3 for A, C, G, T, one per row), on the distribution's own grid, so
// the window's own bin always counts towards its p-value.
std::int64_t discretised_window_score(const Matrix& pwm, int scale, const std::uint8_t* codes);

// Probability that a random window's discretised score is at least
// `scaled_score`: the masses from that bin on, summed with compensation and
// limited to 0..1. An empty distribution gives 1.0.
double pvalue_for_scaled_score(const ScoreDistribution& distribution, std::int64_t scaled_score);
// How several tail sums are added up: one by one, or eight at a time in step
// with AVX2 where the processor has it. Both give the same bits.
enum class SumKernel { scalar, avx2 };

// The same for several scores at once, bit for bit.
std::vector<double> pvalues_for_scaled_scores(const ScoreDistribution& distribution,
                                              const std::vector<std::int64_t>& scaled_scores,
                                              SumKernel kernel = SumKernel::avx2);

// For an observed score given as a number: the masses from
// ceil(score * scale - lower_bound) on.
double pvalue_from_distribution(const ScoreDistribution& distribution, double score);

// Every entry row by row, then the four background values.
std::vector<double> pwm_cache_key(const Matrix& pwm, const Background& background = kDefaultBackground);

// Process-wide distributions keyed by matrix and background. When a new key
// finds the cache full, all but the newest half (by insertion, never by use)
// are dropped first. The lock is held only to look up, evict and store.
class DistributionCache {
 public:
  explicit DistributionCache(std::size_t capacity = kMaxCacheSize) : capacity_(capacity) {}

  // The distribution on the matrix's own grid (pvalue_scale_for), exact for
  // every discretised score of at least `lowest_scaled_score`. A cached one
  // that covers fewer scores is filled in further.
  std::shared_ptr<const ScoreDistribution> distribution(
      const Matrix& pwm, const Background& background = kDefaultBackground,
      std::int64_t lowest_scaled_score = std::numeric_limits<std::int64_t>::min());

  // One look-up of several matrices' distributions, in the order given, as if
  // each were asked for on its own in that order; the lock is taken once or
  // twice for all of them, not once or twice per matrix. `computed_beforehand`
  // (the matrix's distribution, worked out by the caller outside the cache)
  // is stored instead of a new one on a miss when it covers the score.
  struct Request {
    const Matrix* pwm = nullptr;
    std::int64_t lowest_scaled_score = std::numeric_limits<std::int64_t>::min();
    std::shared_ptr<const ScoreDistribution> computed_beforehand;
  };
  std::vector<std::shared_ptr<const ScoreDistribution>> distributions(std::vector<Request> requests,
                                                                      const Background& background);

  // Whether a held distribution covers the score; the cache is left as it is.
  bool holds(const Matrix& pwm, const Background& background, std::int64_t lowest_scaled_score) const;
  double pvalue_for_score(const Matrix& pwm, double score, const Background& background = kDefaultBackground);

  std::size_t size() const;
  static bool covers(const ScoreDistribution& distribution, std::int64_t lowest_scaled_score);
  bool contains(const Matrix& pwm, const Background& background = kDefaultBackground) const;

 private:
  struct KeyHash {
    std::size_t operator()(const std::vector<double>& key) const;
  };
  using Map = std::unordered_map<std::vector<double>, std::shared_ptr<const ScoreDistribution>, KeyHash>;

  // With the lock held: stores a distribution computed for `key` after a
  // look-up that did not find it (`known`: found it, but covering too few
  // scores). Evicted entries go to `evicted`, to be destroyed after the lock
  // is released: freeing memory that other threads allocated is slow enough to
  // hold up every other thread waiting for the lock.
  void store_locked(std::vector<double>&& key, const std::shared_ptr<const ScoreDistribution>& computed, bool known,
                    std::vector<Map::node_type>& evicted);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Map entries_;
  std::deque<const std::vector<double>*> insertion_order_;  // keys inside entries_
};

// q-values in input order; an absent p-value sorts after every real one,
// counts in n and gets an absent q-value. n is the number of tests made:
// `tests` when given (every window the scan scored, of which the p-values are
// the reported few), else the length of the list. It never counts fewer than
// the list holds.
std::vector<std::optional<double>> benjamini_hochberg(const std::vector<std::optional<double>>& p_values,
                                                      std::optional<std::uint64_t> tests = std::nullopt);

}  // namespace tavrel::tfbs
