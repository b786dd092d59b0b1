#include "tfbs/significance.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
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

// The masses of a tail that are not 0.0, at their places (ascending) from the
// tail's first bin. Places fit 32 bits: the bin limit is far below that.
struct Tail {
  std::vector<std::uint32_t> places;
  std::vector<double> masses;
};

// The dynamic programme over partial sums kept as offsets from the running
// lower bound (the sum of the minima of the rows so far), so every target bin
// lies inside the range and no mass is lost. It is restricted to the bins that
// can still reach `from_index` (of the final range) by the end: a source bin
// whose score plus the best of the rows still to come stays below it is left
// out. Every contribution to a bin that can reach the tail comes from such a
// bin, in the same order as in the full programme, so the final masses from
// `from_index` on are bit for bit those of the full programme.
// target[k] += source[k] * weight: a product, then a sum, in any width.
void add_scaled_plain(double* __restrict target, const double* __restrict source, std::int64_t count, double weight) {
  for (std::int64_t k = 0; k < count; ++k) target[k] += source[k] * weight;
}

__attribute__((target("avx2"))) void add_scaled_avx2(double* __restrict target, const double* __restrict source,
                                                     std::int64_t count, double weight) {
  const __m256d factor = _mm256_set1_pd(weight);
  std::int64_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d product = _mm256_mul_pd(_mm256_loadu_pd(source + k), factor);
    _mm256_storeu_pd(target + k, _mm256_add_pd(_mm256_loadu_pd(target + k), product));
  }
  for (; k < count; ++k) target[k] += source[k] * weight;
}

Tail dense_tail_masses(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  const std::int64_t bins = bounds.upper - bounds.lower + 1;
  const std::size_t rows = bounds.rows.size();
  const std::vector<std::int64_t> best_after = best_of_rows_after(bounds);
  const auto add_scaled = __builtin_cpu_supports("avx2") ? add_scaled_avx2 : add_scaled_plain;
  // Only bins in [first, last] are ever read, and each is written before it is
  // read, so the buffers need no clearing. They hold the bins from `base` on:
  // the bins that can still reach the tail never span more than the tail's
  // own width, whatever the row.
  const auto width = static_cast<std::size_t>(std::max<std::int64_t>(1, bins - from_index));
  auto current = std::make_unique_for_overwrite<double[]>(width);
  auto next = std::make_unique_for_overwrite<double[]>(width);
  current[0] = 1.0;
  std::int64_t base = 0;  // the bin held at current[0]
  std::int64_t running_lower = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& row = bounds.rows[r];
    first = std::max(first, from_index + bounds.lower - running_lower - best_after[r]);
    if (first > last) return {};
    const auto low_entry = static_cast<std::int64_t>(*std::min_element(row.begin(), row.end()));
    const auto high_entry = static_cast<std::int64_t>(*std::max_element(row.begin(), row.end()));
    const std::int64_t written_last = last + (high_entry - low_entry);
    // Targets below the next row's first useful bin can no longer reach the
    // tail: they are neither cleared nor written.
    const std::int64_t next_first =
        std::max(first, from_index + bounds.lower - (running_lower + low_entry) - best_after[r + 1]);
    if (next_first > written_last) return {};
    std::fill(next.get(), next.get() + (written_last - next_first + 1), 0.0);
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
      add_scaled(next.get() + (from + shift - next_first), current.get() + (from - base), last - from + 1,
                 background[letter]);
    }
    first = next_first;
    base = next_first;
    last = written_last;
    running_lower += low_entry;
    std::swap(current, next);
  }
  // After the last row the offsets are those of the final range; bins below
  // from_index do not count, and bins below `first` received nothing that counts.
  Tail tail;
  for (std::int64_t k = std::max(first, from_index); k <= last; ++k) {
    const double mass = current[k - base];
    if (mass == 0.0) continue;
    tail.places.push_back(static_cast<std::uint32_t>(k - from_index));
    tail.masses.push_back(mass);
  }
  return tail;
}

// The same programme over the bins that hold mass only, for the fine grid,
// where few of the many bins ever do. Each row's new masses are made by
// merging the four shifted lists of sources: a bin adds its contributions
// from the largest entry (the lowest source) first and, on equal entries, from
// A, C, G, T in turn, then drops out if nothing reached it. That is the order
// in which the full programme adds into it (its other additions add 0.0 to a
// non-negative sum and change nothing), so the masses are bit for bit the same.
Tail sparse_tail_masses(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  const std::vector<std::int64_t> best_after = best_of_rows_after(bounds);
  // Past every offset, however shifted: the end mark of each list.
  constexpr std::int64_t kEndMark = std::numeric_limits<std::int64_t>::max() / 4;
  std::vector<std::int64_t> index = {0, kEndMark};  // offsets from the running lower bound, ascending
  std::vector<double> mass = {1.0, 0.0};
  std::vector<std::int64_t> next_index;
  std::vector<double> next_mass;
  std::int64_t running_lower = 0;
  std::int64_t first = 0;
  for (std::size_t r = 0; r < bounds.rows.size() && index.size() > 1; ++r) {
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
    std::size_t most_targets = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      shift[b] = static_cast<std::int64_t>(row[letters[b]]) - low_entry;
      weight[b] = background[letters[b]];
      const std::int64_t lowest_source = std::max(first, next_first - shift[b]);
      at[b] = static_cast<std::size_t>(std::lower_bound(index.begin(), index.end() - 1, lowest_source) - index.begin());
      most_targets += index.size() - 1 - at[b];
    }
    // Without branches on the data: every list ends in the end mark, a head
    // that is not the target adds 0.0 (which leaves the non-negative sum as it
    // is) and stays, and a target whose sum is 0.0 is written but not kept.
    next_index.resize(most_targets + 1);
    next_mass.resize(most_targets + 1);
    std::array<std::int64_t, 4> head{};
    for (std::size_t b = 0; b < 4; ++b) head[b] = index[at[b]] + shift[b];
    std::size_t kept = 0;
    for (;;) {
      const std::int64_t target = std::min(std::min(head[0], head[1]), std::min(head[2], head[3]));
      if (target >= kEndMark) break;
      double sum = 0.0;
#pragma GCC unroll 4
      for (std::size_t b = 0; b < 4; ++b) {
        const bool reached = head[b] == target;
        sum += mass[at[b]] * (reached ? weight[b] : 0.0);
        at[b] += reached ? 1 : 0;
        head[b] = index[at[b]] + shift[b];
      }
      next_index[kept] = target;
      next_mass[kept] = sum;
      kept += sum > 0.0 ? 1 : 0;
    }
    next_index.resize(kept);
    next_mass.resize(kept);
    next_index.push_back(kEndMark);
    next_mass.push_back(0.0);
    std::swap(index, next_index);
    std::swap(mass, next_mass);
    first = next_first;
    running_lower += low_entry;
  }
  Tail tail;
  index.pop_back();
  const auto from = std::lower_bound(index.begin(), index.end(), from_index) - index.begin();
  for (auto k = static_cast<std::size_t>(from); k < index.size(); ++k) {
    tail.places.push_back(static_cast<std::uint32_t>(index[k] - from_index));
    tail.masses.push_back(mass[k]);
  }
  return tail;
}

Tail tail_masses(const ScaledBounds& bounds, const Background& background, std::int64_t from_index) {
  if (bounds.scale == kFinePvalueScale) return sparse_tail_masses(bounds, background, from_index);
  return dense_tail_masses(bounds, background, from_index);
}

// A compact distribution holds only the masses that are not 0.0; the full
// form holds every bin of the tail.
ScoreDistribution distribution_from(const ScaledBounds& bounds, const Background& background, std::int64_t from_index,
                                    bool compact) {
  ScoreDistribution distribution;
  distribution.scale = bounds.scale;
  if (!bounds.representable) return distribution;  // never computed: every p-value is 1.0
  distribution.lower_bound = bounds.lower;
  distribution.upper_bound = bounds.upper;
  if (!bounds.computable) return distribution;
  distribution.computed = true;
  Tail tail = tail_masses(bounds, background, from_index);
  distribution.valid_from = from_index;
  distribution.compact = compact;
  if (compact) {
    distribution.places = std::move(tail.places);
    distribution.masses = std::move(tail.masses);
    return distribution;
  }
  distribution.masses.assign(static_cast<std::size_t>(bounds.upper - bounds.lower + 1 - from_index), 0.0);
  for (std::size_t k = 0; k < tail.places.size(); ++k) distribution.masses[tail.places[k]] = tail.masses[k];
  return distribution;
}

std::int64_t bins_of(const ScaledBounds& bounds) { return bounds.upper - bounds.lower + 1; }

}  // namespace

int pvalue_scale_for(const Matrix& pwm) {
  if (pwm.empty() || pwm.size() > kFineGridMaxWidth) return kPvalueScale;
  return scaled_bounds(pwm, kFinePvalueScale).computable ? kFinePvalueScale : kPvalueScale;
}

ScoreDistribution compute_score_distribution(const Matrix& pwm, const Background& background, int scale) {
  return distribution_from(scaled_bounds(pwm, scale), background, 0, false);
}

ScoreDistribution compute_score_distribution_from(const Matrix& pwm, std::int64_t lowest_scaled_score,
                                                  const Background& background, int scale) {
  const ScaledBounds bounds = scaled_bounds(pwm, scale);
  const std::int64_t from = bounds.computable ? scaled_index(lowest_scaled_score, bounds.lower, bins_of(bounds)) : 0;
  return distribution_from(bounds, background, from, true);
}

std::int64_t discretised_window_score(const Matrix& pwm, int scale, const std::uint8_t* codes) {
  double sum = 0.0;  // whole numbers far below 2^53: exact in any order
  for (std::size_t k = 0; k < pwm.size(); ++k) sum += std::nearbyint(pwm[k][codes[k]] * scale);
  if (!(std::fabs(sum) < kLargestExactBound)) return sum > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return static_cast<std::int64_t>(sum);
}

namespace {

// Neumaier's compensated sum, step for step as compensated_sum.
struct CompensatedSum {
  double sum = 0.0;
  double compensation = 0.0;

  void add(double value) {
    const double total = sum + value;
    const double small_value = (sum - total) + value;
    const double small_sum = (value - total) + sum;
    compensation += std::fabs(sum) >= std::fabs(value) ? small_value : small_sum;
    sum = total;
  }
  double result() const {
    double result = sum;
    if (compensation != 0.0 && std::isfinite(compensation)) result += compensation;
    return std::clamp(result, 0.0, 1.0);
  }
};

// sums[a]: the compensated sum of masses[starts[a]] up to the end, each on its own.
void tail_sums_scalar(const std::vector<double>& masses, const std::vector<std::size_t>& starts,
                      std::vector<CompensatedSum>& sums) {
  for (std::size_t a = 0; a < starts.size(); ++a) {
    for (std::size_t k = starts[a]; k < masses.size(); ++k) sums[a].add(masses[k]);
  }
}

__attribute__((target("avx2"))) inline void add_in_step(__m256d& sum, __m256d& compensation, __m256d value) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d total = _mm256_add_pd(sum, value);
  const __m256d small_value = _mm256_add_pd(_mm256_sub_pd(sum, total), value);
  const __m256d small_sum = _mm256_add_pd(_mm256_sub_pd(value, total), sum);
  const __m256d sum_larger = _mm256_cmp_pd(_mm256_andnot_pd(sign, sum), _mm256_andnot_pd(sign, value), _CMP_GE_OQ);
  compensation = _mm256_add_pd(compensation, _mm256_blendv_pd(small_sum, small_value, sum_larger));
  sum = total;
}

// The same, eight sums (starts ascending) in step: a lane adds 0.0 until its
// start is reached, which leaves a non-negative sum and its compensation as
// they are, so every lane ends bit for bit as its own sum would. Adds,
// subtractions, absolute values and comparisons are exact IEEE operations in
// any width.
__attribute__((target("avx2"))) void tail_sums_avx2(const std::vector<double>& masses,
                                                    const std::vector<std::size_t>& starts,
                                                    std::vector<CompensatedSum>& sums) {
  constexpr std::size_t kLanes = 8;
  for (std::size_t group = 0; group < starts.size(); group += kLanes) {
    alignas(32) std::array<double, kLanes> lane_start;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      lane_start[lane] = group + lane < starts.size() ? static_cast<double>(starts[group + lane])
                                                      : std::numeric_limits<double>::infinity();
    }
    const __m256d start_low = _mm256_load_pd(lane_start.data());
    const __m256d start_high = _mm256_load_pd(lane_start.data() + 4);
    __m256d sum_low = _mm256_setzero_pd();
    __m256d sum_high = _mm256_setzero_pd();
    __m256d compensation_low = _mm256_setzero_pd();
    __m256d compensation_high = _mm256_setzero_pd();
    for (std::size_t k = starts[group]; k < masses.size(); ++k) {
      const __m256d mass = _mm256_set1_pd(masses[k]);
      const __m256d place = _mm256_set1_pd(static_cast<double>(k));
      add_in_step(sum_low, compensation_low, _mm256_and_pd(_mm256_cmp_pd(place, start_low, _CMP_GE_OQ), mass));
      add_in_step(sum_high, compensation_high, _mm256_and_pd(_mm256_cmp_pd(place, start_high, _CMP_GE_OQ), mass));
    }
    alignas(32) std::array<double, kLanes> lane_sum;
    alignas(32) std::array<double, kLanes> lane_compensation;
    _mm256_store_pd(lane_sum.data(), sum_low);
    _mm256_store_pd(lane_sum.data() + 4, sum_high);
    _mm256_store_pd(lane_compensation.data(), compensation_low);
    _mm256_store_pd(lane_compensation.data() + 4, compensation_high);
    for (std::size_t lane = 0; lane < kLanes && group + lane < starts.size(); ++lane) {
      sums[group + lane] = {lane_sum[lane], lane_compensation[lane]};
    }
  }
}

// Where the tail from `index` (of the whole range) begins in the held masses;
// an index below the computed tail reads from the tail's start (the cache
// never lets that happen).
std::size_t tail_start(const ScoreDistribution& distribution, std::int64_t index) {
  const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(0, index - distribution.valid_from));
  if (!distribution.compact) return std::min(offset, distribution.masses.size());
  const std::vector<std::uint32_t>& places = distribution.places;
  return static_cast<std::size_t>(
      std::lower_bound(places.begin(), places.end(), std::min<std::size_t>(offset, UINT32_MAX)) - places.begin());
}

std::vector<double> tail_sums(const ScoreDistribution& distribution, const std::vector<std::int64_t>& indices,
                              SumKernel kernel) {
  std::vector<std::size_t> order(indices.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return indices[a] < indices[b]; });
  std::vector<std::size_t> starts;  // in `order`: the longest tail first
  for (const std::size_t i : order) starts.push_back(tail_start(distribution, indices[i]));
  std::vector<CompensatedSum> sums(indices.size());
  if (kernel == SumKernel::avx2 && __builtin_cpu_supports("avx2")) {
    tail_sums_avx2(distribution.masses, starts, sums);
  } else {
    tail_sums_scalar(distribution.masses, starts, sums);
  }
  std::vector<double> p(indices.size());
  for (std::size_t a = 0; a < order.size(); ++a) p[order[a]] = sums[a].result();
  return p;
}

double tail_sum(const ScoreDistribution& distribution, std::int64_t index) {
  return tail_sums(distribution, {index}, SumKernel::scalar)[0];
}

}  // namespace

double pvalue_for_scaled_score(const ScoreDistribution& distribution, std::int64_t scaled_score) {
  if (!distribution.computed) return 1.0;
  return tail_sum(distribution, scaled_index(scaled_score, distribution.lower_bound, distribution.bins()));
}

std::vector<double> pvalues_for_scaled_scores(const ScoreDistribution& distribution,
                                              const std::vector<std::int64_t>& scaled_scores, SumKernel kernel) {
  if (!distribution.computed) return std::vector<double>(scaled_scores.size(), 1.0);
  std::vector<std::int64_t> indices;
  indices.reserve(scaled_scores.size());
  for (const std::int64_t score : scaled_scores) {
    indices.push_back(scaled_index(score, distribution.lower_bound, distribution.bins()));
  }
  return tail_sums(distribution, indices, kernel);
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

bool DistributionCache::covers(const ScoreDistribution& distribution, std::int64_t lowest_scaled_score) {
  if (!distribution.computed) return true;
  return scaled_index(lowest_scaled_score, distribution.lower_bound, distribution.bins()) >= distribution.valid_from;
}

bool DistributionCache::holds(const Matrix& pwm, const Background& background,
                              std::int64_t lowest_scaled_score) const {
  const std::vector<double> key = pwm_cache_key(pwm, background);
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  return found != entries_.end() && covers(*found->second, lowest_scaled_score);
}

void DistributionCache::store_locked(std::vector<double>&& key, const std::shared_ptr<const ScoreDistribution>& computed,
                                     bool known, std::vector<Map::node_type>& evicted) {
  if (const auto found = entries_.find(key); found != entries_.end()) {
    // The same distribution with more of its bins filled in: the entry keeps
    // its place in the insertion order.
    if (computed->valid_from < found->second->valid_from) found->second = computed;
    return;
  }
  if (known) return;  // evicted meanwhile by another request; it stays evicted
  if (entries_.size() >= capacity_) {
    const std::size_t survivors = capacity_ / 2;
    while (entries_.size() > survivors) {
      evicted.push_back(entries_.extract(*insertion_order_.front()));
      insertion_order_.pop_front();
    }
  }
  const auto inserted = entries_.emplace(std::move(key), computed).first;
  insertion_order_.push_back(&inserted->first);
}

std::shared_ptr<const ScoreDistribution> DistributionCache::distribution(const Matrix& pwm,
                                                                         const Background& background,
                                                                         std::int64_t lowest_scaled_score) {
  return distributions({Request{&pwm, lowest_scaled_score, nullptr}}, background).front();
}

std::vector<std::shared_ptr<const ScoreDistribution>> DistributionCache::distributions(std::vector<Request> requests,
                                                                                      const Background& background) {
  const std::size_t count = requests.size();
  std::vector<std::shared_ptr<const ScoreDistribution>> found(count);
  std::vector<std::vector<double>> keys(count);
  std::vector<bool> cacheable(count);
  std::vector<bool> known(count, false);  // held, but covering too few scores
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = pwm_cache_key(*requests[i].pwm, background);
    // A key holding NaN never equals itself, so it could never be found again.
    cacheable[i] = !has_nan(keys[i]) && capacity_ > 0;
  }
  const auto usable_beforehand = [&](std::size_t i) {
    const auto& beforehand = requests[i].computed_beforehand;
    return beforehand && covers(*beforehand, requests[i].lowest_scaled_score);
  };
  std::vector<std::size_t> to_compute;
  {
    std::vector<Map::node_type> evicted;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      if (cacheable[i]) {
        if (const auto entry = entries_.find(keys[i]); entry != entries_.end()) {
          if (covers(*entry->second, requests[i].lowest_scaled_score)) {
            found[i] = entry->second;
            continue;
          }
          known[i] = true;
        }
      }
      if (!usable_beforehand(i)) {
        to_compute.push_back(i);
        continue;
      }
      found[i] = std::move(requests[i].computed_beforehand);
      if (cacheable[i]) store_locked(std::move(keys[i]), found[i], known[i], evicted);
    }
  }  // the lock is released before the evicted entries are destroyed
  if (to_compute.empty()) return found;
  for (const std::size_t i : to_compute) {
    const Matrix& pwm = *requests[i].pwm;
    found[i] = std::make_shared<const ScoreDistribution>(
        compute_score_distribution_from(pwm, requests[i].lowest_scaled_score, background, pvalue_scale_for(pwm)));
  }
  std::vector<Map::node_type> evicted;
  std::lock_guard lock(mutex_);
  for (const std::size_t i : to_compute) {
    if (cacheable[i]) store_locked(std::move(keys[i]), found[i], known[i], evicted);
  }
  return found;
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

namespace {

// Keys whose unsigned order is the order of the numbers (-0.0 equal to 0.0).
std::uint64_t ascending_key(double value) {
  if (value == 0.0) value = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Places in order of their keys, ties in place order: a radix sort from the
// lowest byte up, passing over the bytes that all keys share.
std::vector<std::size_t> stable_order(const std::vector<std::uint64_t>& keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::size_t> sorted(keys.size());
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 257> first{};
    for (const std::uint64_t key : keys) ++first[((key >> shift) & 0xff) + 1];
    if (std::find(first.begin() + 1, first.end(), keys.size()) != first.end()) continue;  // one byte for all
    for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
    for (const std::size_t i : order) sorted[first[(keys[i] >> shift) & 0xff]++] = i;
    std::swap(order, sorted);
  }
  return order;
}

}  // namespace

std::vector<std::optional<double>> benjamini_hochberg(const std::vector<std::optional<double>>& p_values,
                                                      std::optional<std::uint64_t> tests) {
  const std::size_t n = p_values.size();
  std::vector<std::optional<double>> q_values(n);
  if (n == 0) return q_values;
  const double tested = static_cast<double>(std::max<std::uint64_t>(tests.value_or(n), n));
  // Ascending p-value, ties in input order; an absent one sorts as 2.0.
  std::vector<std::uint64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = ascending_key(p_values[i].value_or(2.0));
  const std::vector<std::size_t> order = stable_order(keys);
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
