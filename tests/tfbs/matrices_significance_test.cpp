/*
 * Checks the conversion of frequency matrices to scores and the p-values built on those scores.
 * Scores are put on an integer grid, the probability of each grid score is held in a
 * ScoreDistribution, and a p-value is the sum of the masses from a score upwards. The tests begin
 * with hand-worked rows, go on to DistributionCache and its tail-only entries, and then compare
 * the fast routines with the literal ones in reference. Many comparisons are exact on purpose, so
 * a change in the order of floating-point additions can fail them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "tfbs/matrices.hpp"
#include "tfbs/reference_scanner.hpp"
#include "tfbs/significance.hpp"

namespace tavrel::tfbs {
namespace {

TEST(Matrices, WorkedRows) {
  struct Case {
    MatrixRow frequencies, log_odds, relative;
  };
  // The log-odds follow log2(((f + 0.25) / (row sum + 1)) / 0.25): a frequency of 1 gives
  // log2(0.625 / 0.25) = 1.321928. The relative value is f divided by the row's largest entry, as
  // in 0.2 / 0.7 = 0.285714. The last row sets the limit: 0.0099 gets the fixed -10 and -2, while
  // 0.01 in the fourth row is still calculated.
  const std::vector<Case> cases = {
      {{1, 0, 0, 0}, {1.321928, -10, -10, -10}, {1, -2, -2, -2}},
      {{0.25, 0.25, 0.25, 0.25}, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {{0, 0, 0, 0}, {-10, -10, -10, -10}, {-2, -2, -2, -2}},
      {{0.97, 0.01, 0.01, 0.01}, {1.286881, -0.943416, -0.943416, -0.943416}, {1, 0.010309, 0.010309, 0.010309}},
      {{0.7, 0.2, 0.1, 0}, {0.925999, -0.152003, -0.514573, -10}, {1, 0.285714, 0.142857, -2}},
      {{10, 0, 0, 0}, {1.898120, -10, -10, -10}, {1, -2, -2, -2}},
      {{0.5, 0.0099, 0.4901, 0}, {0.584963, -10, 0.565792, -10}, {1, -2, 0.9802, -2}},
  };
  for (const Case& c : cases) {
    const MatrixRow pwm = pfm_to_pwm({c.frequencies})[0];
    const MatrixRow psm = pfm_to_psm({c.frequencies})[0];
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(pwm[j], c.log_odds[j], 5e-7) << c.frequencies[0] << " column " << j;
      EXPECT_NEAR(psm[j], c.relative[j], 5e-7) << c.frequencies[0] << " column " << j;
    }
  }
  // Exact where it matters: a uniform row scores exactly 0 and the best letter exactly 1.
  EXPECT_EQ(pfm_to_pwm({{0.25, 0.25, 0.25, 0.25}})[0], (MatrixRow{0.0, 0.0, 0.0, 0.0}));
  // The row sums to 10, so the share is (10 + 0.25) / (10 + 1); the result must be the same
  // double, not just close.
  EXPECT_EQ(pfm_to_pwm({{10, 0, 0, 0}})[0][0], std::log2((10.25 / 11) / 0.25));
}

TEST(Matrices, WindowScores) {
  const Matrix pfm = {{1, 0, 0, 0}, {0, 0.5, 0.5, 0}, {0.25, 0.25, 0.25, 0.25}, {0, 0, 0, 1}};
  const Matrix pwm = pfm_to_pwm(pfm);
  const Matrix psm = pfm_to_psm(pfm);
  EXPECT_EQ(score_position(pwm, "acgt"), score_position(pwm, "ACGT"));
  // Adds row by row from the left, starting at 0.0. Floating-point addition depends on order, so
  // another grouping could differ in the last bit.
  EXPECT_EQ(*score_position(pwm, "ACGT"), ((0.0 + pwm[0][0]) + pwm[1][1]) + pwm[2][2] + pwm[3][3]);
  // A letter outside A, C, G and T gives no score at all, and neither does a window shorter or
  // longer than the matrix.
  EXPECT_FALSE(score_position(pwm, "ACNT"));
  EXPECT_FALSE(score_position(pwm, "ACG"));
  EXPECT_FALSE(score_position_psm(psm, "ACGTA"));
  const auto best = score_position_psm(psm, "ACGT");  // every row's largest entry
  ASSERT_TRUE(best);
  EXPECT_EQ(best->first, 4.0);
  EXPECT_EQ(best->second, 1.0);
  // An empty optional does not equal 0.0, so this demands a real score of 0 for an empty window on
  // an empty matrix.
  EXPECT_EQ(score_position(Matrix{}, ""), 0.0);
  EXPECT_EQ(score_position_psm(Matrix{}, ""), (std::pair{0.0, 0.0}));
}

TEST(Matrices, CompensatedSumKeepsWhatPlainAdditionLoses) {
  // Doubles near 1e16 are 2 apart, so plain addition loses the first 1.0 and ends at 1.0. The
  // compensated sum carries the lost part along and reaches 2.0.
  const std::vector<double> values = {1e16, 1.0, -1e16, 1.0};
  EXPECT_EQ(compensated_sum(values), 2.0);
  EXPECT_EQ(compensated_sum(std::vector<double>{}), 0.0);
  // The correction term of such a sum can become infinity minus infinity, which is NaN; the result
  // must stay infinite.
  const double infinite = compensated_sum(std::vector<double>{1.0, INFINITY});
  EXPECT_TRUE(std::isinf(infinite));
}

TEST(Significance, WorkedExampleOneLetterRow) {
  const Matrix pwm = pfm_to_pwm({{1, 0, 0, 0}});
  const ScoreDistribution distribution = compute_score_distribution(pwm);
  // The grid here is 100 steps per unit: -10 becomes -1000 and 1.321928 becomes 132, which makes
  // 132 + 1000 + 1 = 1133 bins. Three of the four equally likely letters land in the first bin and
  // one in the last.
  EXPECT_EQ(distribution.lower_bound, -1000);
  EXPECT_EQ(distribution.upper_bound, 132);
  ASSERT_EQ(distribution.masses.size(), 1133u);
  EXPECT_EQ(distribution.masses[0], 0.75);
  EXPECT_EQ(distribution.masses[1132], 0.25);
  // The score itself is not rounded down to the grid: 132.19 lies above the top bin at 132, so no
  // mass is left, even for the best letter.
  EXPECT_EQ(pvalue_from_distribution(distribution, pwm[0][0]), 0.0);  // above every discretised score
  EXPECT_EQ(pvalue_from_distribution(distribution, -10.0), 1.0);
  EXPECT_EQ(pvalue_from_distribution(distribution, 1.32), 0.25);  // 132 exactly: that bin counts
}

TEST(Significance, UniformRowAndHalvesToEven) {
  const ScoreDistribution uniform = compute_score_distribution(pfm_to_pwm({{0.25, 0.25, 0.25, 0.25}}));
  EXPECT_EQ(uniform.masses, std::vector<double>{1.0});
  EXPECT_EQ(pvalue_from_distribution(uniform, 0.0), 1.0);
  // On the grid of 100, 2.5 goes to 2 and -2.5 to -2. Rounding halves away from zero would give 3
  // and -3.
  const auto scaled = scaled_matrix({{0.025, 0.035, -0.025, -10}});
  EXPECT_EQ(scaled[0], (std::array<double, 4>{2, 4, -2, -1000}));
}

TEST(Significance, TooManyBinsGiveOne) {
  // Rows spanning 1,132 units each: 450 of them exceed 500,000 bins.
  const Matrix pwm(450, pfm_to_pwm({{1, 0, 0, 0}})[0]);
  // 450 × 1,132 = 509,400, which is over the limit, so no masses are worked out.
  const ScoreDistribution distribution = compute_score_distribution(pwm);
  EXPECT_FALSE(distribution.computed);
  // The best reachable score is about 450 × 1.32 = 594, so a computed distribution would give 0
  // for 1000. The fallback of 1 never makes a hit look significant.
  EXPECT_EQ(pvalue_from_distribution(distribution, 1000.0), 1.0);
}

TEST(Significance, CacheEvictsByInsertionOrderNotUse) {
  DistributionCache cache;
  // Each i changes the first entry by 0.001, which is enough to make a separate cache key.
  const auto matrix = [](int i) { return Matrix{{0.2 + i * 0.001, 0.3, 0.3, 0.2}}; };
  for (int i = 0; i < 50; ++i) cache.pvalue_for_score(matrix(i), 0.0);
  for (int round = 0; round < 10; ++round) cache.pvalue_for_score(matrix(0), 0.0);  // a hit does not renew it
  EXPECT_EQ(cache.size(), 50u);
  // The 51st matrix finds the cache full: the 25 oldest entries, 0 to 24, are dropped and the new
  // one is added, which leaves 26.
  cache.pvalue_for_score(matrix(50), 0.0);
  EXPECT_EQ(cache.size(), 26u);
  EXPECT_FALSE(cache.contains(matrix(0)));
  EXPECT_FALSE(cache.contains(matrix(24)));
  EXPECT_TRUE(cache.contains(matrix(25)));
  EXPECT_TRUE(cache.contains(matrix(50)));
  // A different background is a different key.
  EXPECT_FALSE(cache.contains(matrix(50), {0.1, 0.4, 0.4, 0.1}));
}

// One look-up of many matrices leaves the cache as the same look-ups one by
// one would, and stores a distribution worked out beforehand only when it
// covers the score asked for.
TEST(Significance, BatchedLookUpActsAsLookUpsInTurn) {
  const auto matrix = [](int i) { return Matrix{{0.2 + i * 0.001, 0.3, 0.3, 0.2}, {0.1, 0.2, 0.3, 0.4}}; };
  std::vector<Matrix> matrices;
  // By the eviction rule tested above, matrix 50 pushes out 0 to 24, so the second requests for 0
  // to 4 find them gone and store them again. A batch that checked the cache just once at its
  // start would end up different.
  for (int i = 0; i < 60; ++i) matrices.push_back(matrix(i % 55));  // five asked for twice
  DistributionCache one_by_one;
  DistributionCache batched;
  std::vector<DistributionCache::Request> requests;
  for (const Matrix& pwm : matrices) {
    one_by_one.distribution(pwm);
    // A request points at its matrix, so matrices is filled completely before any address is
    // taken. The smallest 64-bit score asks for the whole distribution.
    requests.push_back({&pwm, std::numeric_limits<std::int64_t>::min(), nullptr});
  }
  const auto found = batched.distributions(std::move(requests), kDefaultBackground);
  ASSERT_EQ(found.size(), matrices.size());
  EXPECT_EQ(batched.size(), one_by_one.size());
  for (int i = 0; i < 55; ++i) EXPECT_EQ(batched.contains(matrix(i)), one_by_one.contains(matrix(i))) << i;

  const Matrix pwm = matrix(99);  // scores 300 to 700 on its grid
  // Holds masses from score 500 upwards only, so it can answer for 500 and higher but not for 499.
  const auto tail = std::make_shared<const ScoreDistribution>(
      compute_score_distribution_from(pwm, 500, kDefaultBackground, pvalue_scale_for(pwm)));
  DistributionCache cache;
  const auto covered = cache.distributions({{&pwm, 600, tail}}, kDefaultBackground);
  // Compares the pointers, not the contents: the cache must hand back the very object it was
  // given.
  EXPECT_EQ(covered.front(), tail);  // stored as it is
  EXPECT_TRUE(cache.holds(pwm, kDefaultBackground, 500));
  EXPECT_FALSE(cache.holds(pwm, kDefaultBackground, 499));
  const auto lower = cache.distributions({{&pwm, 0, tail}}, kDefaultBackground);
  // 0 lies below 500, so the prepared tail cannot answer. The fresh distribution takes the place
  // of the old entry under the same key, hence a size of 1 at the end.
  EXPECT_NE(lower.front(), tail);  // too short a tail: worked out afresh
  EXPECT_TRUE(cache.holds(pwm, kDefaultBackground, 0));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(Significance, TailOnlyDistributionsGiveTheFullProgrammesPValues) {
  // The all-zero second row costs 10 whatever the letter, which keeps all window scores negative.
  // The lowest is about -31.7, so -63.0 and -40.5 also test scores beneath the whole distribution.
  const Matrix pwm = pfm_to_pwm({{0.7, 0.2, 0.1, 0}, {0, 0, 0, 0}, {0.1, 0.3, 0.6, 0}, {0.25, 0.25, 0.25, 0.25},
                                 {0.05, 0.05, 0.1, 0.8}, {0.97, 0.01, 0.01, 0.01}});
  const ScoreDistribution full = compute_score_distribution(pwm, kDefaultBackground, pvalue_scale_for(pwm));
  DistributionCache cache;
  const std::vector<double> scores = {-63.0, -40.5, -30.25, -20.0, -12.3456};
  // Runs from the highest score to the lowest, so each step asks for more than the cached tail
  // holds. The inner loop then repeats the higher scores, whose p-values must not change when the
  // entry is extended.
  for (auto score = scores.rbegin(); score != scores.rend(); ++score) {
    // Each lower score fills in more of the cached entry, which stays one entry.
    EXPECT_EQ(cache.pvalue_for_score(pwm, *score), pvalue_from_distribution(full, *score)) << *score;
    EXPECT_EQ(cache.size(), 1u);
    for (const double higher : scores) {
      if (higher >= *score) {
        EXPECT_EQ(cache.pvalue_for_score(pwm, higher), pvalue_from_distribution(full, higher));
      }
    }
  }
}

// The fine grid's programme visits only the bins that hold mass, and p-values
// of several scores are summed together, one by one or eight in step: all bit for bit the literal
// programme and its one-by-one tail sums, for whole and tail-only distributions.
TEST(Significance, SparseProgrammeAndBatchedTailSumsMatchTheLiteralOnesBitForBit) {
  // Compares bit patterns, which also tells 0.0 from -0.0, a difference that == would miss.
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  // The fixed seed repeats the same matrices on each run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 random(1221);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 200; ++round) {
    Matrix pfm(1 + random() % 12);
    for (MatrixRow& row : pfm) {
      // About a quarter of the entries become 0 and so score -10, which spreads the masses far
      // apart and leaves many empty bins between them.
      for (double& value : row) value = unit(random) < 0.25 ? 0.0 : unit(random);
      if (random() % 8 == 0) row = {0, 0, 0, 0};
    }
    const Matrix pwm = pfm_to_pwm(pfm);
    const reference::Distribution literal = reference::distribution_of(pwm);
    const int scale = pvalue_scale_for(pwm);
    ASSERT_EQ(scale, literal.scale);
    const ScoreDistribution full = compute_score_distribution(pwm, kDefaultBackground, scale);
    ASSERT_EQ(full.masses.size(), literal.masses.size()) << round;
    for (std::size_t k = 0; k < full.masses.size(); ++k) ASSERT_TRUE(same(full.masses[k], literal.masses[k])) << round;
    // Without masses there are no tail sums to compare.
    if (literal.masses.empty()) continue;
    std::vector<std::int64_t> scores;
    // The offset runs from -2 to bins + 1, so some scores fall up to two steps outside the grid at
    // either end.
    for (int k = 0; k < 12; ++k) scores.push_back(full.lower_bound - 2 + static_cast<std::int64_t>(random() % (full.bins() + 4)));
    // The thirteen scores are not a multiple of eight, so summing eight in step leaves a remainder
    // to handle.
    scores.push_back(scores[0]);  // a score twice
    const std::int64_t lowest = *std::min_element(scores.begin(), scores.end());
    // The tail starts at the lowest score asked for, the least that can still answer all of them.
    const ScoreDistribution tail = compute_score_distribution_from(pwm, lowest, kDefaultBackground, scale);
    for (const SumKernel kernel : {SumKernel::scalar, SumKernel::avx2}) {
      const std::vector<double> batched = pvalues_for_scaled_scores(tail, scores, kernel);
      for (std::size_t k = 0; k < scores.size(); ++k) {
        // A score below the grid takes all masses and one above it takes none, which gives a sum
        // of 0.
        const auto from = std::clamp<std::int64_t>(scores[k] - full.lower_bound, 0, full.bins());
        const double expected =
            std::clamp(reference::neumaier({literal.masses.begin() + from, literal.masses.end()}), 0.0, 1.0);
        // The batch reads the tail and the single look-up reads the full distribution; both must
        // match the same literal sum.
        ASSERT_TRUE(same(batched[k], expected)) << round << " score " << scores[k];
        ASSERT_TRUE(same(pvalue_for_scaled_score(full, scores[k]), expected)) << round << " score " << scores[k];
      }
    }
  }
}

TEST(Significance, BenjaminiHochberg) {
  using Values = std::vector<std::optional<double>>;
  // A failed ASSERT returns from this lambda only, before an index or an empty value is used, and
  // the comparisons after it still run.
  const auto near = [](const Values& actual, const Values& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      ASSERT_EQ(actual[i].has_value(), expected[i].has_value()) << i;
      if (actual[i]) {
        EXPECT_NEAR(*actual[i], *expected[i], 1e-12) << i;
      }
    }
  };
  // Each p-value is multiplied by n / rank, then takes the smallest result among its own and
  // higher ranks. Here 0.03 at rank 2 gives 0.06 but takes 0.04 × 4 / 3 = 0.0533 from rank 3.
  near(benjamini_hochberg({0.01, 0.04, 0.03, 0.5}), {0.04, 0.04 * 4 / 3, 0.04 * 4 / 3, 0.5});
  // The missing value still counts in n: 0.01 × 3 / 1 and 0.02 × 3 / 2 both give 0.03. With n = 2
  // both would be 0.02.
  near(benjamini_hochberg({0.02, std::nullopt, 0.01}), {0.03, std::nullopt, 0.03});
  near(benjamini_hochberg({0.7}), {0.7});
  near(benjamini_hochberg({0.3, 0.3, 0.3}), {0.3, 0.3, 0.3});
  // 0.9 × 2 / 1 = 1.8 is cut down to the 0.95 of the next rank, so the result stays within 1.
  near(benjamini_hochberg({0.9, 0.95}), {0.95, 0.95});
  EXPECT_TRUE(benjamini_hochberg({}).empty());
}

}  // namespace
}  // namespace tavrel::tfbs
