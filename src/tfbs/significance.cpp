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

ScoreDistribution compute_score_distribution(const Matrix& pwm, const Background& background) {
  const auto scaled = scaled_matrix(pwm);
  double lower = 0.0;
  double upper = 0.0;
  for (const auto& row : scaled) {
    lower += *std::min_element(row.begin(), row.end());
    upper += *std::max_element(row.begin(), row.end());
  }
  ScoreDistribution distribution;
  const double bins_wide = upper - lower + 1;
  const bool representable = std::isfinite(lower) && std::isfinite(upper) && std::fabs(lower) < kLargestExactBound &&
                             std::fabs(upper) < kLargestExactBound;
  if (!representable) return distribution;  // never computed: every p-value is 1.0
  distribution.lower_bound = static_cast<std::int64_t>(lower);
  distribution.upper_bound = static_cast<std::int64_t>(upper);
  if (bins_wide < 1 || bins_wide > static_cast<double>(kMaxDistributionBins)) return distribution;

  const std::int64_t bins = static_cast<std::int64_t>(bins_wide);
  std::vector<double> current(bins, 0.0);
  std::vector<double> next(bins, 0.0);
  const std::int64_t start = -distribution.lower_bound;
  if (start < 0 || start >= bins) {
    distribution.masses = std::move(current);
    return distribution;
  }
  current[start] = 1.0;
  // Mass lies only in [first, last]; the bins outside hold 0.0.
  std::int64_t first = start;
  std::int64_t last = start;

  for (const auto& row : scaled) {
    std::fill(next.begin(), next.end(), 0.0);
    // A bin receives mass from lower sources first, that is from larger
    // entries first, and from A, C, G, T in turn where entries are equal. Going
    // letter by letter in that order adds into every bin in the same order as
    // going source by source, so the sums are bit for bit the same.
    std::array<int, 4> letters = {0, 1, 2, 3};
    std::stable_sort(letters.begin(), letters.end(), [&](int a, int b) { return row[a] > row[b]; });
    for (const int letter : letters) {
      const auto shift = static_cast<std::int64_t>(row[letter]);
      const double weight = background[letter];
      const std::int64_t from = std::max(first, -shift);
      const std::int64_t to = std::min(last, bins - 1 - shift);
      if (from > to) continue;
      const double* __restrict source = current.data() + from;
      double* __restrict target = next.data() + (from + shift);
      const std::int64_t count = to - from + 1;
      for (std::int64_t k = 0; k < count; ++k) target[k] += source[k] * weight;
    }
    const double low_entry = *std::min_element(row.begin(), row.end());
    const double high_entry = *std::max_element(row.begin(), row.end());
    first = std::max<std::int64_t>(0, first + static_cast<std::int64_t>(low_entry));
    last = std::min<std::int64_t>(bins - 1, last + static_cast<std::int64_t>(high_entry));
    current.swap(next);
    if (first > last) break;  // every mass left the range; the rest stays 0.0
  }
  if (first > last) std::fill(current.begin(), current.end(), 0.0);
  distribution.masses = std::move(current);
  return distribution;
}

double pvalue_from_distribution(const ScoreDistribution& distribution, double score) {
  const std::vector<double>& masses = distribution.masses;
  if (masses.empty()) return 1.0;
  const double threshold = std::ceil(score * distribution.scale - static_cast<double>(distribution.lower_bound));
  if (std::isnan(threshold)) return 1.0;
  const double bins = static_cast<double>(masses.size());
  const auto index = static_cast<std::size_t>(std::clamp(threshold, 0.0, bins));
  const double p = compensated_sum(std::span<const double>(masses).subspan(index));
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
                                                                         const Background& background) {
  std::vector<double> key = pwm_cache_key(pwm, background);
  // A key holding NaN never equals itself, so it could never be found again.
  const bool cacheable = !has_nan(key) && capacity_ > 0;
  if (cacheable) {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
  }
  auto computed = std::make_shared<const ScoreDistribution>(compute_score_distribution(pwm, background));
  if (!cacheable) return computed;
  std::lock_guard lock(mutex_);
  if (entries_.contains(key)) return computed;  // another request stored an equal one meanwhile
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
  return pvalue_from_distribution(*distribution(pwm, background), score);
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
