// p-values of the scan against exact probabilities: for every hit, the share of
// all 4^w words that score at least as high as the hit's window, counted by
// meeting in the middle (left-half sums against sorted right-half sums).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "support/test_service.hpp"
#include "tfbs/matrices.hpp"
#include "tfbs/scan.hpp"
#include "tfbs/significance.hpp"

namespace tavrel::tfbs {
namespace {

// Every sum of one letter per row, for the rows [first, last).
std::vector<double> all_sums(const Matrix& pwm, std::size_t first, std::size_t last) {
  std::vector<double> sums{0.0};
  for (std::size_t row = first; row < last; ++row) {
    std::vector<double> next;
    next.reserve(sums.size() * 4);
    for (const double sum : sums) {
      for (int letter = 0; letter < 4; ++letter) next.push_back(sum + pwm[row][letter]);
    }
    sums = std::move(next);
  }
  return sums;
}

// Probability that a uniform random word scores at least `score`. Sums taken in
// another order may differ from the scan's by rounding, so scores within 1e-9
// of the threshold count as reaching it.
class ExactPvalue {
 public:
  explicit ExactPvalue(const Matrix& pwm) {
    const std::size_t half = pwm.size() / 2;
    left_ = all_sums(pwm, 0, half);
    right_ = all_sums(pwm, half, pwm.size());
    std::sort(right_.begin(), right_.end());
    words_ = static_cast<double>(left_.size()) * static_cast<double>(right_.size());
  }
  double operator()(double score) const {
    double count = 0.0;
    for (const double left : left_) {
      const auto first = std::lower_bound(right_.begin(), right_.end(), score - left - 1e-9);
      count += static_cast<double>(right_.end() - first);
    }
    return count / words_;
  }

 private:
  std::vector<double> left_;
  std::vector<double> right_;
  double words_ = 1.0;
};

double window_score(const Matrix& pwm, const HitRecord& hit) {
  std::string window = hit.match;
  if (hit.strand == '-') {
    std::reverse(window.begin(), window.end());
    for (char& letter : window) letter = letter == 'A' ? 'T' : letter == 'T' ? 'A' : letter == 'C' ? 'G' : 'C';
  }
  double sum = 0.0;
  for (std::size_t k = 0; k < window.size(); ++k) sum += pwm[k][std::string("ACGT").find(window[k])];
  return sum;
}

std::string random_sequence(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string sequence(length, 'A');
  for (char& letter : sequence) letter = "ACGT"[random() % 4];
  return sequence;
}

double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// The shipped human motifs at the default settings on 10 kb: no p-value is 0
// or below the probability of the window's own word, and motifs of up to ten
// positions, on their finer grid, keep fewer than 1% of hits more than 10% off.
TEST(PvalueAccuracy, DefaultScanOfTenKilobases) {
  TfbsScanner scanner(std::string(testing::run_dir() / "All Human TF PFMs.MEME.txt"));
  const SharedMotifList motifs = scanner.motif_reader().parse_meme_file({}, false);
  std::map<std::string, const MotifRecord*> by_id;
  for (const MotifRecord& motif : *motifs) by_id[motif.id] = &motif;

  const std::vector<HitRecord> hits = scanner.scan_sequence(random_sequence(10000, 12345));
  ASSERT_GT(hits.size(), 1000u);
  std::map<std::string, ExactPvalue> exact;
  std::vector<double> narrow_errors;
  std::vector<double> all_errors;
  for (const HitRecord& hit : hits) {
    const Matrix pwm = pfm_to_pwm(by_id.at(hit.motif_id)->pfm);
    ASSERT_GT(hit.p_value, 0.0) << hit.motif_id << " at " << hit.start;
    EXPECT_GE(hit.p_value, std::pow(0.25, static_cast<double>(pwm.size())) * (1 - 1e-12)) << hit.motif_id;
    if (pwm.size() > 16) continue;
    auto found = exact.find(hit.motif_id);
    if (found == exact.end()) found = exact.emplace(hit.motif_id, ExactPvalue(pwm)).first;
    const double truth = found->second(window_score(pwm, hit));
    const double error = std::fabs(hit.p_value - truth) / truth;
    all_errors.push_back(error);
    if (pwm.size() <= kFineGridMaxWidth) narrow_errors.push_back(error);
  }
  const auto share_over = [](const std::vector<double>& errors, double limit) {
    return static_cast<double>(std::count_if(errors.begin(), errors.end(), [&](double e) { return e > limit; })) /
           static_cast<double>(errors.size());
  };
  std::printf("hits %zu; width <= 10: %zu hits, more than 10%% off %.4f%%, relative error median %.3g, 99th %.3g, "
              "max %.3g; width <= 16: %zu hits, more than 10%% off %.4f%%, median %.3g, 99th %.3g, max %.3g\n",
              hits.size(), narrow_errors.size(), 100 * share_over(narrow_errors, 0.1), quantile(narrow_errors, 0.5),
              quantile(narrow_errors, 0.99), quantile(narrow_errors, 1.0), all_errors.size(),
              100 * share_over(all_errors, 0.1), quantile(all_errors, 0.5), quantile(all_errors, 0.99),
              quantile(all_errors, 1.0));
  ASSERT_FALSE(narrow_errors.empty());
  EXPECT_LT(share_over(narrow_errors, 0.1), 0.01);
}

// A row of zero counts scores the penalty for every letter; its mass stays in
// the range, so the masses add up to 1 and no window gets p = 0.
TEST(PvalueAccuracy, PenaltyRowsKeepAllTheirMass) {
  const Matrix pwm = pfm_to_pwm({{0.7, 0.1, 0.1, 0.1}, {0, 0, 0, 0}, {0.1, 0.1, 0.1, 0.7}});
  for (const int scale : {kPvalueScale, kFinePvalueScale}) {
    const ScoreDistribution distribution = compute_score_distribution(pwm, kDefaultBackground, scale);
    ASSERT_TRUE(distribution.computed);
    EXPECT_NEAR(compensated_sum(distribution.masses), 1.0, 1e-12) << scale;
    const std::uint8_t best[] = {0, 0, 3};
    EXPECT_NEAR(pvalue_for_scaled_score(distribution, discretised_window_score(pwm, scale, best)), 0.25 * 0.25,
                1e-15);
    const std::uint8_t worst[] = {1, 2, 0};
    EXPECT_EQ(pvalue_for_scaled_score(distribution, discretised_window_score(pwm, scale, worst)), 1.0);
  }
}

// q-values over every test: n is the number of windows scored, the ranks those
// among the reported p-values, and the list's own length is the least n.
TEST(PvalueAccuracy, BenjaminiHochbergCountsEveryTest) {
  const std::vector<std::optional<double>> p = {0.01, 0.04, 0.03, 0.5};
  const auto q = benjamini_hochberg(p, 100);
  EXPECT_DOUBLE_EQ(*q[0], 1.0);  // 0.01 * 100 / 1
  EXPECT_DOUBLE_EQ(*q[2], 1.0);
  const auto small = benjamini_hochberg({1e-6, 2e-6}, 1000);
  EXPECT_DOUBLE_EQ(*small[0], 1e-3);  // min(1e-6 * 1000 / 1, 2e-6 * 1000 / 2)
  EXPECT_DOUBLE_EQ(*small[1], 1e-3);
  const auto fewer = benjamini_hochberg(p, 1);  // never fewer tests than p-values
  EXPECT_EQ(fewer, benjamini_hochberg(p));
}

}  // namespace
}  // namespace tavrel::tfbs
