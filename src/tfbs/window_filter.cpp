#include "tfbs/window_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVREL_X86_KERNELS 1
#endif

namespace tavrel::tfbs {
namespace {

// The finest grid the bounds use, and the bound (in grid steps) at which the
// passing score lies below the best score: well inside the signed byte, so
// the saturating sums never hide a window that could pass.
constexpr double kFinestScale = 1024.0;
constexpr double kPassingDepth = 100.0;

std::array<double, 16> pair_sums(const Matrix& pwm, std::size_t first) {
  std::array<double, 16> sums{};
  for (std::size_t code = 0; code < 16; ++code) {
    const double second = first + 1 < pwm.size() ? pwm[first + 1][code & 3] : 0.0;
    sums[code] = pwm[first][code >> 2] + second;
  }
  return sums;
}

// The summed bound below which a window scores below `score`, as a double.
double bound_for(double best_total, double margin, double scale, double score) {
  const double depth = best_total + margin - score;  // bits below the best a window reaching `score` may lie
  return depth > 0.0 ? std::floor(-depth * scale) - 1.0 : 1.0;
}

}  // namespace

bool kernel_supported(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::automatic:
    case ScanKernel::scalar: return true;
#ifdef TAVREL_X86_KERNELS
    case ScanKernel::ssse3: return __builtin_cpu_supports("ssse3");
    case ScanKernel::avx2: return __builtin_cpu_supports("avx2");
#else
    case ScanKernel::ssse3:
    case ScanKernel::avx2: return false;
#endif
  }
  return false;
}

ScanKernel resolve_kernel(ScanKernel kernel) {
  if (kernel != ScanKernel::automatic && kernel_supported(kernel)) return kernel;
  if (kernel_supported(ScanKernel::avx2)) return ScanKernel::avx2;
  if (kernel_supported(ScanKernel::ssse3)) return ScanKernel::ssse3;
  return ScanKernel::scalar;
}

// Why a window below the bound cannot pass: each table entry q is at least
// scale * (pair sum - best pair sum), rounded up and clamped from below, and
// the saturating byte sum of such entries is at least their true sum. So a
// window whose byte sum lies below min_candidate has a real score below
// passing - margin; the margin exceeds every rounding of the window's
// position-by-position sum, of the pair sums and of the bound itself (all a
// few units in the last place of the matrix's magnitude), so the window's
// computed score lies below the passing score too.
PairFilter make_pair_filter(const Matrix& pwm, double passing_score) {
  PairFilter filter;
  if (pwm.empty() || !std::isfinite(passing_score)) return filter;
  std::vector<std::array<double, 16>> sums;
  std::vector<double> best;
  double best_total = 0.0;
  double magnitude = std::fabs(passing_score) + 1.0;
  for (std::size_t first = 0; first < pwm.size(); first += 2) {
    sums.push_back(pair_sums(pwm, first));
    best.push_back(*std::max_element(sums.back().begin(), sums.back().end()));
    best_total += best.back();
    for (const double sum : sums.back()) magnitude = std::max(magnitude, std::fabs(sum));
    filter.offsets.push_back(first);
  }
  magnitude *= static_cast<double>(pwm.size());
  const double margin = 1e-9 * magnitude;
  const double depth = best_total + margin - passing_score;  // bits below the best a passing window may lie
  if (!std::isfinite(magnitude) || !std::isfinite(best_total) || !std::isfinite(depth)) return filter;

  const double scale = depth > 0.0 ? std::min(kFinestScale, kPassingDepth / depth) : 1.0;
  const double lowest = bound_for(best_total, margin, scale, passing_score);
  if (!(lowest >= -127.0)) return filter;
  filter.min_candidate = static_cast<std::int8_t>(std::min(lowest, 1.0));
  filter.scale = scale;
  filter.best_total = best_total;
  filter.margin = margin;

  std::vector<double> mean_entry;
  for (std::size_t j = 0; j < sums.size(); ++j) {
    std::array<std::int8_t, 32> table{};
    double total = 0.0;
    for (std::size_t code = 0; code < 16; ++code) {
      const double entry = std::max(-128.0, std::ceil((sums[j][code] - best[j]) * scale + 1e-6));
      table[code] = table[code + 16] = static_cast<std::int8_t>(std::min(entry, 0.0));
      total += table[code];
    }
    filter.tables.push_back(table);
    mean_entry.push_back(total / 16);
  }
  // Pairs that lose most on a random window first: the kernels stop as soon
  // as every window of a block has fallen below the bound.
  std::vector<std::size_t> order(sums.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return mean_entry[a] < mean_entry[b]; });
  std::vector<std::array<std::int8_t, 32>> tables;
  std::vector<std::size_t> offsets;
  for (const std::size_t j : order) {
    tables.push_back(filter.tables[j]);
    offsets.push_back(filter.offsets[j]);
  }
  filter.tables = std::move(tables);
  filter.offsets = std::move(offsets);
  filter.usable = true;
  return filter;
}

std::int8_t min_candidate_for(const PairFilter& filter, double score) {
  const double lowest = bound_for(filter.best_total, filter.margin, filter.scale, score);
  if (!(lowest > filter.min_candidate)) return filter.min_candidate;
  return static_cast<std::int8_t>(std::min(lowest, 1.0));
}

std::vector<std::uint8_t> pair_codes(const std::vector<std::uint8_t>& letters) {
  std::vector<std::uint8_t> codes(letters.size() + kPairPadding, 0);
  for (std::size_t t = 0; t < letters.size(); ++t) {
    const unsigned next = t + 1 < letters.size() ? letters[t + 1] : 0u;
    codes[t] = static_cast<std::uint8_t>(letters[t] << 2 | next);
  }
  return codes;
}

namespace {

void append_lanes(std::uint32_t mask, std::size_t block, std::size_t end, std::vector<std::size_t>& candidates) {
  if (end - block < 32) mask &= (1u << (end - block)) - 1;
  while (mask != 0) {
    candidates.push_back(block + static_cast<std::size_t>(__builtin_ctz(mask)));
    mask &= mask - 1;
  }
}

#ifdef TAVREL_X86_KERNELS

__attribute__((target("avx2"))) void filter_avx2(const PairFilter& filter, std::int8_t min_candidate,
                                                 const std::uint8_t* codes, std::size_t begin, std::size_t end,
                                                 std::vector<std::size_t>& candidates) {
  const std::size_t pairs = filter.tables.size();
  const __m256i below = _mm256_set1_epi8(static_cast<char>(min_candidate - 1));
  // Two blocks at a time while they last: twice the work between the checks.
  // A bound never rises (every entry is at most 0, and the sums saturate), so
  // a block that falls below stays below while the other goes on.
  std::size_t block = begin;
  for (; block + 64 <= end; block += 64) {
    __m256i first_bound = _mm256_setzero_si256();
    __m256i second_bound = _mm256_setzero_si256();
    std::uint32_t first_alive = ~0u;
    std::uint32_t second_alive = ~0u;
    for (std::size_t j = 0; j < pairs; ++j) {
      const __m256i table = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(filter.tables[j].data()));
      const std::uint8_t* at = codes + block + filter.offsets[j];
      first_bound = _mm256_adds_epi8(
          first_bound, _mm256_shuffle_epi8(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))));
      second_bound = _mm256_adds_epi8(
          second_bound, _mm256_shuffle_epi8(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32))));
      if (((j & 1) != 0 && j >= 3) || j + 1 == pairs) {
        first_alive = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(first_bound, below)));
        second_alive = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(second_bound, below)));
        if ((first_alive | second_alive) == 0) break;
      }
    }
    if (first_alive != 0) append_lanes(first_alive, block, end, candidates);
    if (second_alive != 0) append_lanes(second_alive, block + 32, end, candidates);
  }
  for (; block < end; block += 32) {
    __m256i bound = _mm256_setzero_si256();
    std::uint32_t alive = ~0u;
    for (std::size_t j = 0; j < pairs; ++j) {
      const auto* table = reinterpret_cast<const __m256i*>(filter.tables[j].data());
      const auto* at = reinterpret_cast<const __m256i*>(codes + block + filter.offsets[j]);
      bound = _mm256_adds_epi8(bound, _mm256_shuffle_epi8(_mm256_loadu_si256(table), _mm256_loadu_si256(at)));
      if (((j & 1) != 0 && j >= 3) || j + 1 == pairs) {
        alive = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(bound, below)));
        if (alive == 0) break;
      }
    }
    if (alive != 0) append_lanes(alive, block, end, candidates);
  }
}

__attribute__((target("ssse3"))) void filter_ssse3(const PairFilter& filter, std::int8_t min_candidate,
                                                   const std::uint8_t* codes, std::size_t begin, std::size_t end,
                                                   std::vector<std::size_t>& candidates) {
  const std::size_t pairs = filter.tables.size();
  const __m128i below = _mm_set1_epi8(static_cast<char>(min_candidate - 1));
  for (std::size_t block = begin; block < end; block += 16) {
    __m128i bound = _mm_setzero_si128();
    std::uint32_t alive = ~0u;
    for (std::size_t j = 0; j < pairs; ++j) {
      const auto* table = reinterpret_cast<const __m128i*>(filter.tables[j].data());
      const auto* at = reinterpret_cast<const __m128i*>(codes + block + filter.offsets[j]);
      bound = _mm_adds_epi8(bound, _mm_shuffle_epi8(_mm_loadu_si128(table), _mm_loadu_si128(at)));
      if (((j & 1) != 0 && j >= 3) || j + 1 == pairs) {
        alive = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(bound, below)));
        if (alive == 0) break;
      }
    }
    if (alive != 0) append_lanes(alive, block, end, candidates);
  }
}

#endif

}  // namespace

void filter_windows(const PairFilter& filter, std::int8_t min_candidate, const std::uint8_t* codes,
                    std::size_t begin, std::size_t end, ScanKernel kernel, std::vector<std::size_t>& candidates) {
#ifdef TAVREL_X86_KERNELS
  if (kernel == ScanKernel::avx2) return filter_avx2(filter, min_candidate, codes, begin, end, candidates);
  if (kernel == ScanKernel::ssse3) return filter_ssse3(filter, min_candidate, codes, begin, end, candidates);
#endif
  // No vector kernel: every window is a candidate.
  for (std::size_t i = begin; i < end; ++i) candidates.push_back(i);
}

}  // namespace tavrel::tfbs
