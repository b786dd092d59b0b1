/*
 * Turns a motif's frequency rows into a log-odds matrix or a relative matrix, then scores sequence
 * windows by adding one entry per position. Both matrices keep one row per motif position with
 * columns in A, C, G, T order, so the window scorers share one summing loop. Score bounds come
 * from the log-odds matrix and let a caller place a window's sum between the lowest and highest
 * possible.
 */
#include "tfbs/matrices.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrel::tfbs {

double compensated_sum(std::span<const double> values) {
  double sum = 0.0;
  double compensation = 0.0;
  for (const double value : values) {
    const double total = sum + value;
    // The smaller operand loses its low digits, so the error is taken from the larger one. For 1,
    // 1e100, 1, -1e100 the plain sum ends at 0, the compensation at 2, and the result is 2.
    if (std::fabs(sum) >= std::fabs(value)) {
      compensation += (sum - total) + value;
    } else {
      compensation += (value - total) + sum;
    }
    sum = total;
  }
  if (compensation != 0.0 && std::isfinite(compensation)) sum += compensation;
  return sum;
}

Matrix pfm_to_pwm(const Matrix& pfm, double pseudocount, const Background& background, double zero_penalty) {
  Matrix pwm;
  pwm.reserve(pfm.size());
  for (const MatrixRow& row : pfm) {
    const double total = compensated_sum(row) + 4 * pseudocount;
    MatrixRow entries{};
    for (std::size_t j = 0; j < 4; ++j) {
      // Tested on the raw frequency, before the pseudocount could lift it: in a row summing to 1,
      // 0.005 gets -10 by default, not about -0.97.
      if (row[j] < kZeroThreshold) {
        entries[j] = zero_penalty;
        continue;
      }
      const double p = (row[j] + pseudocount) / total;
      entries[j] = p <= 0 ? zero_penalty : std::log2(p / background[j]);
    }
    pwm.push_back(entries);
  }
  return pwm;
}

Matrix pfm_to_psm(const Matrix& pfm, double zero_penalty) {
  Matrix psm;
  psm.reserve(pfm.size());
  for (const MatrixRow& row : pfm) {
    const double largest = std::max({row[0], row[1], row[2], row[3]});
    MatrixRow entries{};
    for (std::size_t j = 0; j < 4; ++j) {
      // Without a positive entry there is nothing to divide by. Otherwise 0.5, 0.25, 0.25, 0
      // becomes 1, 0.5, 0.5, -2 by default.
      if (largest <= 0) {
        entries[j] = zero_penalty;
      } else {
        entries[j] = row[j] < kZeroThreshold ? zero_penalty : row[j] / largest;
      }
    }
    psm.push_back(entries);
  }
  return psm;
}

namespace {

int letter_column(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return base_index(upper);
}

std::optional<double> window_sum(const Matrix& matrix, std::string_view window) {
  if (window.size() != matrix.size()) return std::nullopt;
  double sum = 0.0;
  for (std::size_t i = 0; i < window.size(); ++i) {
    const int column = letter_column(window[i]);
    if (column < 0) return std::nullopt;
    sum += matrix[i][column];
  }
  return sum;
}

}  // namespace

std::optional<double> score_position(const Matrix& pwm, std::string_view window) { return window_sum(pwm, window); }

std::optional<std::pair<double, double>> score_position_psm(const Matrix& psm, std::string_view window) {
  const std::optional<double> sum = window_sum(psm, window);
  if (!sum) return std::nullopt;
  // An empty window matches an empty matrix, and the test avoids 0 / 0.
  const double average = psm.empty() ? 0.0 : *sum / static_cast<double>(psm.size());
  return std::pair{*sum, average};
}

ScoreBounds score_bounds(const Matrix& pwm) {
  std::vector<double> lows;
  std::vector<double> highs;
  lows.reserve(pwm.size());
  highs.reserve(pwm.size());
  for (const MatrixRow& row : pwm) {
    lows.push_back(std::min({row[0], row[1], row[2], row[3]}));
    highs.push_back(std::max({row[0], row[1], row[2], row[3]}));
  }
  ScoreBounds bounds;
  bounds.lower = compensated_sum(lows);
  bounds.upper = compensated_sum(highs);
  bounds.range = bounds.upper - bounds.lower;
  // Callers divide by the range. A motif of uniform rows has equal bounds, which would give a zero
  // divisor.
  if (bounds.range <= 0) bounds.range = 1.0;
  return bounds;
}

}  // namespace tavrel::tfbs
