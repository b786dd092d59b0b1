#pragma once
// Scoring matrices made from a motif's frequency matrix, and window scoring.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/nucleotides.hpp"
#include "tfbs/motifs.hpp"

namespace tavrel::tfbs {

inline constexpr std::string_view kBaseOrder = "ACGT";
using Background = std::array<double, 4>;
inline constexpr Background kDefaultBackground = {0.25, 0.25, 0.25, 0.25};
inline constexpr double kZeroThreshold = 0.01;
inline constexpr double kDefaultPseudocount = 0.25;
inline constexpr double kLogOddsPenalty = -10.0;
inline constexpr double kRelativePenalty = -2.0;

// Column of an upper-case A, C, G or T; -1 for any other character.
constexpr int base_index(char letter) { return core::base_code(letter); }

// Neumaier's compensated sum, left to right. The compensation is added only
// when it is finite and non-zero, so an infinite sum stays infinite and -0.0
// keeps its sign.
double compensated_sum(std::span<const double> values);

// Log-odds matrix in bits; a frequency below 0.01 gets `zero_penalty`.
Matrix pfm_to_pwm(const Matrix& pfm, double pseudocount = kDefaultPseudocount,
                  const Background& background = kDefaultBackground, double zero_penalty = kLogOddsPenalty);

// Relative matrix: each frequency over its row's largest; the best letter scores 1.
Matrix pfm_to_psm(const Matrix& pfm, double zero_penalty = kRelativePenalty);

// Sum of the window's entries, position by position from 0.0; nullopt when the
// window's length differs from the matrix or a letter is not A, C, G or T
// (either case).
std::optional<double> score_position(const Matrix& pwm, std::string_view window);

// (sum, sum / rows) against the relative matrix; nullopt as for score_position.
std::optional<std::pair<double, double>> score_position_psm(const Matrix& psm, std::string_view window);

// Sums of each row's smallest and largest entry (compensated).
struct ScoreBounds {
  double lower = 0.0;
  double upper = 0.0;
  double range = 1.0;  // upper - lower, 1.0 when that is 0 or less
};
ScoreBounds score_bounds(const Matrix& pwm);

}  // namespace tavrel::tfbs
