#include "tfbs/significance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>

namespace tavrel::tfbs {
namespace {

// Beyond this a sum of scaled entries is no longer an exact integer in a double.
constexpr double kLargestExactBound = 1e15;

bool has_nan(const std::vector<double>& key) {
  return std::any_of(key.begin(), key.end(), [](double value) { return std::isnan(value); });
}

}  // namespace

std::vector<std::array<double, 4>> scaled_matrix(const Matrix& pwm, int scale) {
  std::vector<std::array<double, 4>> scaled;
  scaled.reserve(pwm.size());
  for (const MatrixRow& row : pwm) {
    std::array<double, 4> entries{};
    for (std::size_t j = 0; j < 4; ++j) entries[j] = std::nearbyint(row[j] * scale);
    scaled.push_back(entries);
  }
  return scaled;
}

namespace {

struct ScaledBounds {
  std::vector<std::array<double, 4>> rows;
  int scale = kPvalueScale;
  bool representable = false;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  bool computable = false;  // 1 to 500,000 bins
};

ScaledBounds scaled_bounds(const Matrix& pwm, int scale) {
  ScaledBounds bounds;
  bounds.rows = scaled_matrix(pwm, scale);
  bounds.scale = scale;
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

std::int64_t threshold_index(double score, int scale, std::int64_t lower_bound, std::int64_t bins) {
  const double threshold = std::ceil(score * scale - static_cast<double>(lower_bound));
  if (std::isnan(threshold)) return 0;
  return static_cast<std::int64_t>(std::clamp(threshold, 0.0, static_cast<double>(bins)));
}

std::int64_t scaled_index(std::int64_t scaled_score, std::int64_t lower_bound, std::int64_t bins) {
  if (scaled_score <= lower_bound) return 0;
  return std::min(scaled_score - lower_bound, bins);
}

// best_after[r]: the sum of the row maxima from row r on.
std::vector<std::int64_t> best_of_rows_after(const ScaledBounds& bounds) {
  const std::size_t rows = bounds.rows.size();
  std::vector<std::int64_t> best_after(rows + 1, 0);
  for (std::size_t r = rows; r-- > 0;) {
    best_after[r] = best_after[r + 1] + static_cast<std::int64_t>(
                                            *std::max_element(bounds.rows[r].begin(), bounds.rows[r].end()));
  }
  return best_after;
}

// The dynamic programme over partial sums kept as offsets from the running
// lower bound (the sum of the minima of the rows so far), so every target bin
// lies inside the range and no mass is lost. It is restricted to the bins that
// can still reach `from_index` (of the final range) by the end: a source bin
// whose score plus the best of the rows still to come stays below it is left
// out. Every contribution to a bin that can reach the tail comes from such a
// bin, in the same order as in the full programme, so the final masses from
// `from_index` on are bit for bit those of the full programme; the masses
// below it are set to 0.0.
std::vector<double> dense_tail_masses(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  const std::int64_t bins = bounds.upper - bounds.lower + 1;
  const std::size_t rows = bounds.rows.size();
  const std::vector<std::int64_t> best_after = best_of_rows_after(bounds);
  // The partial range never spans more bins than the final one. Only bins in
  // [first, last] are ever read, and each is written before it is read, so the
  // buffers need no clearing.
  auto current = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(bins));
  auto next = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(bins));
  current[0] = 1.0;
  std::int64_t running_lower = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& row = bounds.rows[r];
    first = std::max(first, from_index + bounds.lower - running_lower - best_after[r]);
    if (first > last) return std::vector<double>(static_cast<std::size_t>(bins - from_index), 0.0);
    const auto low_entry = static_cast<std::int64_t>(*std::min_element(row.begin(), row.end()));
    const auto high_entry = static_cast<std::int64_t>(*std::max_element(row.begin(), row.end()));
    const std::int64_t written_last = last + (high_entry - low_entry);
    // Targets below the next row's first useful bin can no longer reach the
    // tail: they are neither cleared nor written.
    const std::int64_t next_first =
        std::max(first, from_index + bounds.lower - (running_lower + low_entry) - best_after[r + 1]);
    if (next_first > written_last) return std::vector<double>(static_cast<std::size_t>(bins - from_index), 0.0);
    std::fill(next.get() + next_first, next.get() + written_last + 1, 0.0);
    // A bin receives mass from lower sources first, that is from larger entries
    // first, and from A, C, G, T in turn where entries are equal. Going letter by
    // letter in that order adds into every bin in the same order as going
    // source by source, so the sums are bit for bit the same.
    std::array<int, 4> letters = {0, 1, 2, 3};
    std::stable_sort(letters.begin(), letters.end(), [&](int a, int b) { return row[a] > row[b]; });
    for (const int letter : letters) {
      const auto shift = static_cast<std::int64_t>(row[letter]) - low_entry;
      const std::int64_t from = std::max(first, next_first - shift);
      if (from > last) continue;
      const double weight = background[letter];
      const double* __restrict source = current.get() + from;
      double* __restrict target = next.get() + (from + shift);
      const std::int64_t count = last - from + 1;
      for (std::int64_t k = 0; k < count; ++k) target[k] += source[k] * weight;
    }
    first = next_first;
    last = written_last;
    running_lower += low_entry;
    std::swap(current, next);
  }
  // After the last row the offsets are those of the final range; bins below
  // from_index do not count, and bins below `first` received nothing that counts.
  std::vector<double> masses(static_cast<std::size_t>(bins - from_index), 0.0);
  for (std::int64_t k = std::max(first, from_index); k <= last; ++k) masses[k - from_index] = current[k];
  return masses;
}

// The same programme over the bins that hold mass only, for the fine grid,
// where few of the many bins ever do. Each row's new masses are made by
// merging the four shifted lists of sources: a bin adds its contributions
// from the largest entry (the lowest source) first and, on equal entries, from
// A, C, G, T in turn, then drops out if nothing reached it. That is the order
// in which the full programme adds into it (its other additions add 0.0 to a
// non-negative sum and change nothing), so the masses are bit for bit the same.
std::vector<double> sparse_tail_masses(const ScaledBounds& bounds, const Background& background,
                                       std::int64_t from_index) {
  const std::int64_t bins = bounds.upper - bounds.lower + 1;
  const std::vector<std::int64_t> best_after = best_of_rows_after(bounds);
  std::vector<std::int64_t> index = {0};  // offsets from the running lower bound, ascending
  std::vector<double> mass = {1.0};
  std::vector<std::int64_t> next_index;
  std::vector<double> next_mass;
  std::int64_t running_lower = 0;
  std::int64_t first = 0;
  for (std::size_t r = 0; r < bounds.rows.size() && !index.empty(); ++r) {
    const auto& row = bounds.rows[r];
    first = std::max(first, from_index + bounds.lower - running_lower - best_after[r]);
    const auto low_entry = static_cast<std::int64_t>(*std::min_element(row.begin(), row.end()));
    const std::int64_t next_first =
        std::max(first, from_index + bounds.lower - (running_lower + low_entry) - best_after[r + 1]);
    std::array<int, 4> letters = {0, 1, 2, 3};
    std::stable_sort(letters.begin(), letters.end(), [&](int a, int b) { return row[a] > row[b]; });
    std::array<std::int64_t, 4> shift{};
    std::array<double, 4> weight{};
    std::array<std::size_t, 4> at{};
    for (std::size_t b = 0; b < 4; ++b) {
      shift[b] = static_cast<std::int64_t>(row[letters[b]]) - low_entry;
      weight[b] = background[letters[b]];
      const std::int64_t lowest_source = std::max(first, next_first - shift[b]);
      at[b] = static_cast<std::size_t>(std::lower_bound(index.begin(), index.end(), lowest_source) - index.begin());
    }
    next_index.clear();
    next_mass.clear();
    const std::size_t count = index.size();
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    for (;;) {
      std::int64_t target = kNone;
      for (std::size_t b = 0; b < 4; ++b) {
        if (at[b] < count) target = std::min(target, index[at[b]] + shift[b]);
      }
      if (target == kNone) break;
      double sum = 0.0;
      for (std::size_t b = 0; b < 4; ++b) {
        if (at[b] < count && index[at[b]] + shift[b] == target) sum += mass[at[b]++] * weight[b];
      }
      if (sum > 0.0) {
        next_index.push_back(target);
        next_mass.push_back(sum);
      }
    }
    std::swap(index, next_index);
    std::swap(mass, next_mass);
    first = next_first;
    running_lower += low_entry;
  }
  std::vector<double> masses(static_cast<std::size_t>(bins - from_index), 0.0);
  for (std::size_t k = 0; k < index.size(); ++k) {
    if (index[k] >= from_index) masses[static_cast<std::size_t>(index[k] - from_index)] = mass[k];
  }
  return masses;
}

std::vector<double> tail_masses(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  if (bounds.scale == kFinePvalueScale) return sparse_tail_masses(bounds, background, from_index);
  return dense_tail_masses(bounds, background, from_index);
}

ScoreDistribution distribution_from(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  ScoreDistribution distribution;
  distribution.scale = bounds.scale;
  if (!bounds.representable) return distribution;  // never computed: every p-value is 1.0
  distribution.lower_bound = bounds.lower;
  distribution.upper_bound = bounds.upper;
  if (!bounds.computable) return distribution;
  distribution.computed = true;
  distribution.masses = tail_masses(bounds, background, from_index);
  distribution.valid_from = from_index;
  if (distribution.masses.size() <= std::numeric_limits<std::uint32_t>::max()) {
    for (std::size_t k = 0; k < distribution.masses.size(); ++k) {
      if (distribution.masses[k] != 0.0) distribution.nonzero.push_back(static_cast<std::uint32_t>(k));
    }
    distribution.indexed = true;
  }
  return distribution;
}

std::int64_t bins_of(const ScaledBounds& bounds) { return bounds.upper - bounds.lower + 1; }

}  // namespace

int pvalue_scale_for(const Matrix& pwm) {
  if (pwm.empty() || pwm.size() > kFineGridMaxWidth) return kPvalueScale;
  return scaled_bounds(pwm, kFinePvalueScale).computable ? kFinePvalueScale : kPvalueScale;
}

ScoreDistribution compute_score_distribution(const Matrix& pwm, const Background& background, int scale) {
  return distribution_from(scaled_bounds(pwm, scale), background, 0);
}

ScoreDistribution compute_score_distribution_from(const Matrix& pwm, std::int64_t lowest_scaled_score,
                                                  const Background& background, int scale) {
  const ScaledBounds bounds = scaled_bounds(pwm, scale);
  const std::int64_t from = bounds.computable ? scaled_index(lowest_scaled_score, bounds.lower, bins_of(bounds)) : 0;
  return distribution_from(bounds, background, from);
}

std::int64_t discretised_window_score(const Matrix& pwm, int scale, const std::uint8_t* codes) {
  double sum = 0.0;  // whole numbers far below 2^53: exact in any order
  for (std::size_t k = 0; k < pwm.size(); ++k) sum += std::nearbyint(pwm[k][codes[k]] * scale);
  if (!(std::fabs(sum) < kLargestExactBound)) return sum > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return static_cast<std::int64_t>(sum);
}

namespace {

// Neumaier's compensated sums (as compensated_sum) of several tails at once.
// Adding 0.0 to a non-negative sum changes neither it nor its compensation, so
// only the masses that are not 0.0 are visited, each by every sum that has
// begun, in increasing order.
class TailSums {
 public:
  explicit TailSums(std::size_t count) : sum_(count, 0.0), compensation_(count, 0.0) {}

  void add(std::size_t active, double value) {
    for (std::size_t a = 0; a < active; ++a) {
      const double total = sum_[a] + value;
      const double small_value = (sum_[a] - total) + value;
      const double small_sum = (value - total) + sum_[a];
      compensation_[a] += std::fabs(sum_[a]) >= std::fabs(value) ? small_value : small_sum;
      sum_[a] = total;
    }
  }
  double result(std::size_t a) const {
    double sum = sum_[a];
    if (compensation_[a] != 0.0 && std::isfinite(compensation_[a])) sum += compensation_[a];
    return std::clamp(sum, 0.0, 1.0);
  }

 private:
  std::vector<double> sum_;
  std::vector<double> compensation_;
};

// Offset into the computed masses of the tail from `index` (of the whole
// range) on; an index below the computed tail reads from the tail's start
// (the cache never lets that happen).
std::size_t tail_offset(const ScoreDistribution& distribution, std::int64_t index) {
  const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(0, index - distribution.valid_from));
  return std::min(offset, distribution.masses.size());
}

std::vector<double> tail_sums(const ScoreDistribution& distribution, const std::vector<std::int64_t>& indices) {
  std::vector<std::size_t> order(indices.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return indices[a] < indices[b]; });
  std::vector<std::size_t> starts;  // in `order`: the longest tail first
  for (const std::size_t i : order) starts.push_back(tail_offset(distribution, indices[i]));
  TailSums sums(indices.size());
  const std::vector<double>& masses = distribution.masses;
  std::size_t active = 0;
  if (distribution.indexed) {
    const std::vector<std::uint32_t>& nonzero = distribution.nonzero;
    for (std::size_t k = starts.empty() ? nonzero.size()
                                        : static_cast<std::size_t>(std::lower_bound(nonzero.begin(), nonzero.end(),
                                                                                     starts[0]) - nonzero.begin());
         k < nonzero.size(); ++k) {
      while (active < starts.size() && starts[active] <= nonzero[k]) ++active;
      sums.add(active, masses[nonzero[k]]);
    }
  } else {
    for (std::size_t k = starts.empty() ? masses.size() : starts[0]; k < masses.size(); ++k) {
      while (active < starts.size() && starts[active] <= k) ++active;
      sums.add(active, masses[k]);
    }
  }
  std::vector<double> p(indices.size());
  for (std::size_t a = 0; a < order.size(); ++a) p[order[a]] = sums.result(a);
  return p;
}

double tail_sum(const ScoreDistribution& distribution, std::int64_t index) {
  return tail_sums(distribution, {index})[0];
}

}  // namespace

double pvalue_for_scaled_score(const ScoreDistribution& distribution, std::int64_t scaled_score) {
  if (!distribution.computed) return 1.0;
  return tail_sum(distribution, scaled_index(scaled_score, distribution.lower_bound, distribution.bins()));
}

std::vector<double> pvalues_for_scaled_scores(const ScoreDistribution& distribution,
                                              const std::vector<std::int64_t>& scaled_scores) {
  if (!distribution.computed) return std::vector<double>(scaled_scores.size(), 1.0);
  std::vector<std::int64_t> indices;
  indices.reserve(scaled_scores.size());
  for (const std::int64_t score : scaled_scores) {
    indices.push_back(scaled_index(score, distribution.lower_bound, distribution.bins()));
  }
  return tail_sums(distribution, indices);
}

double pvalue_from_distribution(const ScoreDistribution& distribution, double score) {
  if (!distribution.computed) return 1.0;
  return tail_sum(distribution,
                  threshold_index(score, distribution.scale, distribution.lower_bound, distribution.bins()));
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
                                                                         std::int64_t lowest_scaled_score) {
  std::vector<double> key = pwm_cache_key(pwm, background);
  const auto covers = [&](const ScoreDistribution& distribution) {
    if (!distribution.computed) return true;
    return scaled_index(lowest_scaled_score, distribution.lower_bound, distribution.bins()) >=
           distribution.valid_from;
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
  auto computed = std::make_shared<const ScoreDistribution>(
      compute_score_distribution_from(pwm, lowest_scaled_score, background, pvalue_scale_for(pwm)));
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
  // The lowest discretised score this observed score reads on the matrix's
  // grid, with one bin to spare for the rounding of score * scale - lower bound.
  const double scaled = std::ceil(score * pvalue_scale_for(pwm));
  const std::int64_t lowest = std::isnan(scaled) || scaled < -kLargestExactBound ? std::numeric_limits<std::int64_t>::min()
                              : scaled > kLargestExactBound                      ? std::numeric_limits<std::int64_t>::max()
                                                                                 : static_cast<std::int64_t>(scaled) - 1;
  return pvalue_from_distribution(*distribution(pwm, background, lowest), score);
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

std::vector<std::optional<double>> benjamini_hochberg(const std::vector<std::optional<double>>& p_values,
                                                      std::optional<std::uint64_t> tests) {
  const std::size_t n = p_values.size();
  std::vector<std::optional<double>> q_values(n);
  if (n == 0) return q_values;
  const double tested = static_cast<double>(std::max<std::uint64_t>(tests.value_or(n), n));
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
    const double q = std::min(1.0, (*p_values[i] * tested) / rank);
    running_minimum = std::min(running_minimum, q);
    q_values[i] = running_minimum;
  }
  return q_values;
}

}  // namespace tavrel::tfbs
