#include "tfbs/significance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace tavrel::tfbs {
namespace {

// Beyond this a sum of scaled entries is no longer an exact integer in a double.
constexpr double kLargestExactBound = 1e15;

bool has_nan(const std::vector<double>& key) {
  return std::any_of(key.begin(), key.end(), [](double value) { return std::isnan(value); });
}

}  // namespace

std::vector<std::array<double, 4>> scaled_matrix(const Matrix& pwm) {
  std::vector<std::array<double, 4>> scaled;
  scaled.reserve(pwm.size());
  for (const MatrixRow& row : pwm) {
    std::array<double, 4> entries{};
    for (std::size_t j = 0; j < 4; ++j) entries[j] = std::nearbyint(row[j] * kPvalueScale);
    scaled.push_back(entries);
  }
  return scaled;
}

namespace {

struct ScaledBounds {
  std::vector<std::array<double, 4>> rows;
  bool representable = false;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  bool computable = false;  // 1 to 500,000 bins
};

ScaledBounds scaled_bounds(const Matrix& pwm) {
  ScaledBounds bounds;
  bounds.rows = scaled_matrix(pwm);
  double lower = 0.0;
  double upper = 0.0;
  for (const auto& row : bounds.rows) {
    lower += *std::min_element(row.begin(), row.end());
    upper += *std::max_element(row.begin(), row.end());
  }
  bounds.representable = std::isfinite(lower) && std::isfinite(upper) && std::fabs(lower) < kLargestExactBound &&
                         std::fabs(upper) < kLargestExactBound;
  if (!bounds.representable) return bounds;
  bounds.lower = static_cast<std::int64_t>(lower);
  bounds.upper = static_cast<std::int64_t>(upper);
  const std::int64_t bins = bounds.upper - bounds.lower + 1;
  bounds.computable = bins >= 1 && bins <= kMaxDistributionBins;
  return bounds;
}

std::int64_t threshold_index(double score, std::int64_t lower_bound, std::int64_t bins) {
  const double threshold = std::ceil(score * kPvalueScale - static_cast<double>(lower_bound));
  if (std::isnan(threshold)) return 0;
  return static_cast<std::int64_t>(std::clamp(threshold, 0.0, static_cast<double>(bins)));
}

// The dynamic programme restricted to the bins that can still reach
// `from_index` by the end: a source bin whose score plus the best of the rows
// still to come stays below it is left out. Every contribution to a bin that
// can reach the tail comes from such a bin, in the same order as in the full
// programme, so the final masses from `from_index` on are bit for bit those of
// the full programme; the masses below it are set to 0.0.
std::vector<double> tail_masses(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  const std::int64_t bins = bounds.upper - bounds.lower + 1;
  const std::size_t rows = bounds.rows.size();
  std::vector<std::int64_t> best_after(rows + 1, 0);  // best_after[r]: sum of row maxima from row r on
  for (std::size_t r = rows; r-- > 0;) {
    best_after[r] = best_after[r + 1] + static_cast<std::int64_t>(
                                            *std::max_element(bounds.rows[r].begin(), bounds.rows[r].end()));
  }
  std::vector<double> current(bins, 0.0);
  std::vector<double> next(bins, 0.0);
  const std::int64_t start = -bounds.lower;
  if (start < 0 || start >= bins) return current;
  current[start] = 1.0;
  // Mass that matters lies only in [first, last] of `current`.
  std::int64_t first = start;
  std::int64_t last = start;
  for (std::size_t r = 0; r < rows && first <= last; ++r) {
    const auto& row = bounds.rows[r];
    first = std::max(first, from_index - best_after[r]);
    if (first > last) break;
    const auto low_entry = static_cast<std::int64_t>(*std::min_element(row.begin(), row.end()));
    const auto high_entry = static_cast<std::int64_t>(*std::max_element(row.begin(), row.end()));
    const std::int64_t written_first = std::max<std::int64_t>(0, first + low_entry);
    const std::int64_t written_last = std::min<std::int64_t>(bins - 1, last + high_entry);
    if (written_first <= written_last) std::fill(next.begin() + written_first, next.begin() + written_last + 1, 0.0);
    // A bin receives mass from lower sources first, that is from larger entries
    // first, and from A, C, G, T in turn where entries are equal. Going letter by
    // letter in that order adds into every bin in the same order as going
    // source by source, so the sums are bit for bit the same.
    std::array<int, 4> letters = {0, 1, 2, 3};
    std::stable_sort(letters.begin(), letters.end(), [&](int a, int b) { return row[a] > row[b]; });
    for (const int letter : letters) {
      const auto shift = static_cast<std::int64_t>(row[letter]);
      const std::int64_t from = std::max(first, -shift);
      const std::int64_t to = std::min(last, bins - 1 - shift);
      if (from > to) continue;
      const double weight = background[letter];
      const double* __restrict source = current.data() + from;
      double* __restrict target = next.data() + (from + shift);
      const std::int64_t count = to - from + 1;
      for (std::int64_t k = 0; k < count; ++k) target[k] += source[k] * weight;
    }
    first = written_first;
    last = written_last;
    current.swap(next);
  }
  // Bins outside [first, last] hold stale values; bins below from_index do not count.
  first = std::max(first, from_index);
  std::vector<double> masses(bins, 0.0);
  for (std::int64_t k = first; k <= last; ++k) masses[k] = current[k];
  return masses;
}

ScoreDistribution distribution_from(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  ScoreDistribution distribution;
  if (!bounds.representable) return distribution;  // never computed: every p-value is 1.0
  distribution.lower_bound = bounds.lower;
  distribution.upper_bound = bounds.upper;
  if (!bounds.computable) return distribution;
  distribution.masses = tail_masses(bounds, background, from_index);
  distribution.valid_from = from_index;
  return distribution;
}

}  // namespace

ScoreDistribution compute_score_distribution(const Matrix& pwm, const Background& background) {
  return distribution_from(scaled_bounds(pwm), background, 0);
}

ScoreDistribution compute_score_distribution_tail(const Matrix& pwm, double lowest_score, const Background& background) {
  const ScaledBounds bounds = scaled_bounds(pwm);
  const std::int64_t bins = bounds.upper - bounds.lower + 1;
  const std::int64_t from = bounds.computable ? threshold_index(lowest_score, bounds.lower, bins) : 0;
  return distribution_from(bounds, background, from);
}

double pvalue_from_distribution(const ScoreDistribution& distribution, double score) {
  const std::vector<double>& masses = distribution.masses;
  if (masses.empty()) return 1.0;
  const auto bins = static_cast<std::int64_t>(masses.size());
  const std::int64_t index = threshold_index(score, distribution.lower_bound, bins);
  const double p = compensated_sum(std::span<const double>(masses).subspan(static_cast<std::size_t>(index)));
  return std::clamp(p, 0.0, 1.0);
}

std::vector<double> pwm_cache_key(const Matrix& pwm, const Background& background) {
  std::vector<double> key;
  key.reserve(pwm.size() * 4 + 4);
  for (const MatrixRow& row : pwm) key.insert(key.end(), row.begin(), row.end());
  key.insert(key.end(), background.begin(), background.end());
  return key;
}

std::size_t DistributionCache::KeyHash::operator()(const std::vector<double>& key) const {
  std::size_t hash = key.size();
  for (const double value : key) {
    // -0.0 equals 0.0 as a double, so both must hash alike.
    const double normalised = value == 0.0 ? 0.0 : value;
    hash ^= std::bit_cast<std::uint64_t>(normalised) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  }
  return hash;
}

std::shared_ptr<const ScoreDistribution> DistributionCache::distribution(const Matrix& pwm,
                                                                         const Background& background,
                                                                         double lowest_score) {
  std::vector<double> key = pwm_cache_key(pwm, background);
  const auto covers = [&](const ScoreDistribution& distribution) {
    if (distribution.masses.empty()) return true;
    const auto bins = static_cast<std::int64_t>(distribution.masses.size());
    return threshold_index(lowest_score, distribution.lower_bound, bins) >= distribution.valid_from;
  };
  // A key holding NaN never equals itself, so it could never be found again.
  const bool cacheable = !has_nan(key) && capacity_ > 0;
  bool known = false;
  if (cacheable) {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) {
      if (covers(*found->second)) return found->second;
      known = true;
    }
  }
  auto computed =
      std::make_shared<const ScoreDistribution>(compute_score_distribution_tail(pwm, lowest_score, background));
  if (!cacheable) return computed;
  std::lock_guard lock(mutex_);
  if (const auto found = entries_.find(key); found != entries_.end()) {
    // The same distribution with more of its bins filled in: the entry keeps
    // its place in the insertion order.
    if (computed->valid_from < found->second->valid_from) found->second = computed;
    return computed;
  }
  if (known) return computed;  // evicted meanwhile by another request; it stays evicted
  if (entries_.size() >= capacity_) {
    const std::size_t survivors = capacity_ / 2;
    while (entries_.size() > survivors) {
      entries_.erase(*insertion_order_.front());
      insertion_order_.pop_front();
    }
  }
  const auto inserted = entries_.emplace(std::move(key), computed).first;
  insertion_order_.push_back(&inserted->first);
  return computed;
}

double DistributionCache::pvalue_for_score(const Matrix& pwm, double score, const Background& background) {
  return pvalue_from_distribution(*distribution(pwm, background, score), score);
}

std::size_t DistributionCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool DistributionCache::contains(const Matrix& pwm, const Background& background) const {
  const std::vector<double> key = pwm_cache_key(pwm, background);
  std::lock_guard lock(mutex_);
  return entries_.contains(key);
}

std::vector<std::optional<double>> benjamini_hochberg(const std::vector<std::optional<double>>& p_values) {
  const std::size_t n = p_values.size();
  std::vector<std::optional<double>> q_values(n);
  if (n == 0) return q_values;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  const auto sort_value = [&](std::size_t i) { return p_values[i].value_or(2.0); };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sort_value(a) < sort_value(b); });
  double running_minimum = 1.0;
  for (std::size_t place = n; place-- > 0;) {
    const std::size_t i = order[place];
    if (!p_values[i]) continue;
    const double rank = static_cast<double>(place + 1);
    const double q = std::min(1.0, (*p_values[i] * static_cast<double>(n)) / rank);
    running_minimum = std::min(running_minimum, q);
    q_values[i] = running_minimum;
  }
  return q_values;
}

}  // namespace tavrel::tfbs
