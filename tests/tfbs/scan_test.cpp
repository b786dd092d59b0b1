/*
 * Checks the scanner and its helpers on small cases whose results can be worked out by hand.
 * one_hot builds motifs for exact words, scan runs them through a fresh scanner, and span builds
 * bare hits for the clustering tests, which need no sequence. Later tests compare two routes to
 * one answer: near against far starts in clustering, and round_to_four_places against printing and
 * re-reading. Random inputs come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "tfbs/scan.hpp"

namespace tavrel::tfbs {
namespace {

// A motif that takes exactly the given letters (1 for the letter, 0 elsewhere).
MotifRecord one_hot(const std::string& id, const std::string& letters, const std::string& name = "") {
  // The letters must be from ACGT, since base_index is used as a column without a check. At
  // threshold 1.0 such a motif matches its own word and no other.
  MotifRecord motif;
  motif.id = id;
  motif.name = name.empty() ? id : name;
  for (const char letter : letters) {
    MatrixRow row{0, 0, 0, 0};
    row[base_index(letter)] = 1.0;
    motif.pfm.push_back(row);
  }
  motif.width = motif.pfm.size();
  return motif;
}

// The motifs come in through the options, so the scanner's default path need not exist. A new
// scanner for each call keeps one check from affecting the next.
std::vector<HitRecord> scan(const MotifList& motifs, std::string_view sequence, double threshold = 1.0,
                            std::int64_t cap = 50) {
  TfbsScanner scanner("/nonexistent/default.meme");
  ScanOptions options;
  options.motifs = &motifs;
  options.min_relative_score = threshold;
  options.max_hits_per_motif = cap;
  return scanner.scan_sequence(sequence, options);
}

HitRecord span(std::string name, std::int64_t start, std::int64_t end, double relative = 0.9) {
  HitRecord hit;
  // The name is copied here before the next line moves it away, so these two lines cannot be
  // swapped.
  hit.motif_id = name;
  hit.motif_name = std::move(name);
  hit.start = start;
  hit.end = end;
  hit.relative_score = relative;
  return hit;
}

TEST(Scan, ReverseStrandCoordinates) {
  // The reverse complement is ATGCAACGTT. ATGC lies at its offset 0, which is 7 to 10 on the
  // forward strand, and CGTT at offset 6, which is 1 to 4; match shows the forward letters there.
  const MotifList motifs = {one_hot("ATGC", "ATGC"), one_hot("CGTT", "CGTT")};
  const std::vector<HitRecord> hits = scan(motifs, "AACGTTGCAT");
  // The two CGTT hits, 1 to 4 and 3 to 6, share two positions, one too few to be merged.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ((std::tuple{hits[0].start, hits[0].end, hits[0].strand, hits[0].match}), (std::tuple{1, 4, '-', "AACG"}));
  EXPECT_EQ((std::tuple{hits[1].start, hits[1].end, hits[1].strand, hits[1].match}), (std::tuple{3, 6, '+', "CGTT"}));
  EXPECT_EQ((std::tuple{hits[2].start, hits[2].end, hits[2].strand, hits[2].match}), (std::tuple{7, 10, '-', "GCAT"}));
  EXPECT_EQ(hits[2].motif_id, "ATGC");
  EXPECT_EQ(hits[2].relative_score, 1.0);
  // The letter of a one-hot row is its own maximum and scores 1, so four positions give 4.
  EXPECT_EQ(hits[2].psm_score, 4.0);
  EXPECT_EQ(hits[2].avg_psm_score, 1.0);
  EXPECT_EQ(hits[2].p_value, 1.0 / 256);  // the one word in 4^4 that scores as high: the window itself
}

TEST(Scan, CleaningAndEmptyResults) {
  const MotifList motifs = {one_hot("M", "ACGT")};
  // Digits, blanks and N are all dropped, which leaves an empty sequence.
  EXPECT_TRUE(scan(motifs, "12 34 NNNN").empty());
  EXPECT_TRUE(scan(motifs, "ACG").empty());  // shorter than the motif
  EXPECT_TRUE(scan({}, "ACGT").empty());
  const std::vector<HitRecord> hits = scan(motifs, "nn acgu 12");
  ASSERT_EQ(hits.size(), 1u);  // the palindrome's "-" hit joins the "+" hit's cluster
  // Start 1 counts in the cleaned sequence, where acgu has become ACGT and the leading letters are
  // gone.
  EXPECT_EQ((std::tuple{hits[0].start, hits[0].strand, hits[0].match}), (std::tuple{1, '+', "ACGT"}));
}

TEST(Scan, OverflowingFrequenciesGiveNoScoresRatherThanAFailure) {
  // 1e999 reads as infinity: its log-odds entry is NaN, so no window through it
  // has a score, and its distribution cannot be scaled.
  const MotifList motifs = parse_meme_text("MOTIF A a\n1e999 0 0 0\n0 1 0 0\n");
  ASSERT_EQ(motifs.size(), 1u);
  // Threshold 0.0 admits the lowest real score, so an empty result shows that NaN does not pass.
  EXPECT_TRUE(scan(motifs, "ACACAC", 0.0).empty());
}

TEST(Scan, FilterAndMotifLimit) {
  const MotifList motifs = {one_hot("A1", "AAA", "one"), one_hot("C1", "CCC", "two")};
  TfbsScanner scanner("/nonexistent/default.meme");
  ScanOptions options;
  options.motifs = &motifs;
  // An empty set selects no motif, unlike an unset filter, which selects all of them.
  options.motif_ids_filter = std::unordered_set<std::string>{};
  EXPECT_TRUE(scanner.scan_sequence("AAACCC", options).empty());
  options.motif_ids_filter = std::unordered_set<std::string>{"C1"};
  auto hits = scanner.scan_sequence("AAACCC", options);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].motif_id, "C1");
  // With the filter still set, the limit would apply to C1 alone; without it, the limit keeps the
  // first motif in list order.
  options.motif_ids_filter.reset();
  options.max_motifs = 1;
  hits = scanner.scan_sequence("AAACCC", options);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].motif_id, "A1");
  options.max_motifs = 0;  // cuts nothing
  EXPECT_EQ(scanner.scan_sequence("AAACCC", options).size(), 2u);
}

TEST(Scan, UniformMotifPassesOnlyAtThresholdZero) {
  MotifRecord uniform;
  uniform.id = uniform.name = "U";
  // Equal to the background, so the lowest and highest scores coincide and the relative score has
  // no range to divide by.
  uniform.pfm = Matrix(3, MatrixRow{0.25, 0.25, 0.25, 0.25});
  uniform.width = 3;
  const MotifList motifs = {uniform};
  const std::vector<HitRecord> hits = scan(motifs, "ACGTAC", 0.0);
  EXPECT_FALSE(hits.empty());
  for (const HitRecord& hit : hits) EXPECT_EQ(hit.relative_score, 0.0);
  EXPECT_TRUE(scan(motifs, "ACGTAC", 0.0001).empty());
}

TEST(Scan, CapKeepsHighestScoresWithForwardHitsFirstOnTies) {
  // At width 1 two hits share at most one position, so clustering merges none of them and the cap
  // alone decides the count.
  const MotifList motifs = {one_hot("A", "A")};
  // Twelve forward A hits and twelve reverse hits (the Ts), all with one score.
  const std::vector<HitRecord> hits = scan(motifs, std::string(12, 'A') + std::string(12, 'T'), 1.0, 10);
  ASSERT_EQ(hits.size(), 10u);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].strand, '+');
    // Among equal scores the earliest windows stay, so starts 1 to 10 survive out of 24 hits.
    EXPECT_EQ(hits[i].start, static_cast<std::int64_t>(i + 1));
  }
}

TEST(Scan, EqualNamesOfDifferentMotifsClusterAndTheFirstMotifWinsTies) {
  const MotifList motifs = {one_hot("first", "ACGTTA", "Same"), one_hot("second", "ACGTTA", "Same")};
  const std::vector<HitRecord> hits = scan(motifs, "GGACGTTAGG");
  // Both motifs hit 3 to 8 with the same score and name, so they form one cluster.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].motif_id, "first");
  // n counts every window scored: 2 motifs x 2 strands x 5 positions.
  EXPECT_EQ(hits[0].p_value, 1.0 / 4096);
  // A single reported hit has rank 1, so q is p times all 20 tests.
  EXPECT_DOUBLE_EQ(hits[0].q_value, hits[0].p_value * 20);
}

TEST(Scan, WindowsExactlyAtTheThresholdPassAndOneStepAboveFail) {
  // Pruning must decide exactly as the literal comparison: the window's own
  // relative score passes, the next double above it does not.
  const MotifList motifs = {{"M", "M", {{0.7, 0.2, 0.1, 0}, {0.1, 0.3, 0.6, 0}, {0.3, 0.3, 0.2, 0.2},
                                        {0.05, 0.05, 0.1, 0.8}, {0.4, 0.4, 0.1, 0.1}}, 5}};
  // Not the motif's best word: C and G are below their rows' maxima, so the relative score lies
  // below 1 and can be approached from above.
  const std::string window = "ACGTC";
  const Matrix pwm = pfm_to_pwm(motifs[0].pfm);
  const ScoreBounds bounds = score_bounds(pwm);
  const double relative = (*score_position(pwm, window) - bounds.lower) / bounds.range;
  const auto forward_hits = [&](double threshold) {
    std::size_t count = 0;
    // Counts the forward strand alone, because the threshold was computed from the window as
    // written.
    for (const HitRecord& hit : scan(motifs, window, threshold)) count += hit.strand == '+';
    return count;
  };
  EXPECT_EQ(forward_hits(relative), 1u);
  EXPECT_EQ(forward_hits(std::nextafter(relative, 2.0)), 0u);
}

TEST(Clustering, OverlapAndNames) {
  // Both ends belong to a hit, so 8 to 10 makes three shared positions.
  EXPECT_EQ(overlap_length(span("X", 1, 10), span("X", 8, 17)), 3);
  EXPECT_EQ(overlap_length(span("X", 1, 10), span("X", 9, 18)), 2);
  EXPECT_EQ(overlap_length(span("X", 1, 10), span("X", 20, 30)), 0);
  // The third entry is the expected answer. SOX2 is a prefix of SOX21 but has four letters, one
  // below the minimum; blanks around a name are ignored, letter case is not.
  const std::vector<std::tuple<std::string, std::string, bool>> names = {
      {"STAT1", "STAT1::STAT2", true}, {"FOXA1", "FOXA2", false}, {"SOX2", "SOX21", false},
      {"AB", "AB", true},              {" STAT1 ", "STAT1", true}, {"stat1", "STAT1", false},
      {"", "", false},
  };
  for (const auto& [a, b, similar] : names) {
    HitRecord x = span(a, 1, 5), y = span(b, 1, 5);
    // span copies the name into the id, which stands in for an empty name; clearing it leaves the
    // names alone to decide.
    x.motif_id = y.motif_id = "";
    EXPECT_EQ(names_similar(x, y), similar) << a << " / " << b;
  }
  HitRecord unnamed = span("", 1, 5);
  unnamed.motif_id = "STAT1";
  EXPECT_TRUE(names_similar(unnamed, span("STAT1", 1, 5)));  // the id stands in for a missing name
}

TEST(Clustering, TransitiveClustersKeepTheirBestAndSortByStart) {
  // The first and third FOXA1 hits do not touch, but each shares three positions with the second,
  // so all three join and 0.97 wins. FOXA2 overlaps them and stays apart by name.
  const std::vector<HitRecord> hits = {span("FOXA1", 1, 10, 0.95), span("FOXA1", 8, 17, 0.97),
                                       span("FOXA1", 15, 24, 0.93), span("FOXA2", 3, 12, 0.99)};
  const std::vector<HitRecord> kept = deduplicate_overlapping_same_name(hits);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ((std::pair{kept[0].motif_name, kept[0].start}), (std::pair{std::string("FOXA2"), std::int64_t{3}}));
  EXPECT_EQ((std::pair{kept[1].motif_name, kept[1].start}), (std::pair{std::string("FOXA1"), std::int64_t{8}}));

  // Width 6: starts 1 and 4 share three positions, 1 and 5 only two.
  EXPECT_EQ(deduplicate_overlapping_same_name({span("M", 1, 6), span("M", 4, 9)}).size(), 1u);
  EXPECT_EQ(deduplicate_overlapping_same_name({span("M", 1, 6), span("M", 5, 10)}).size(), 2u);
  EXPECT_TRUE(deduplicate_overlapping_same_name({}).empty());
}

// Starts close together are ordered by counting, starts far apart by sorting:
// both give the same survivors in the same order.
TEST(Clustering, OrderIsTheSameForNearAndFarStarts) {
  std::mt19937 random(77);
  const char* names[] = {"FOXA1", "FOXA1::FOXA2", "SOX2", "GATA"};
  for (int round = 0; round < 20; ++round) {
    std::vector<HitRecord> hits;
    for (int i = 0; i < 300; ++i) {
      const std::int64_t start = 1 + static_cast<std::int64_t>(random() % 400);
      hits.push_back(span(names[random() % 4], start, start + 5 + static_cast<std::int64_t>(random() % 10),
                          0.8 + 0.05 * static_cast<double>(random() % 4)));  // many ties
    }
    const std::vector<HitRecord> near = deduplicate_overlapping_same_name(hits);
    // The name and the distance keep this hit out of all other clusters, so it adds exactly one
    // survivor, at the end. It also stretches the range of starts from a few hundred to fifty
    // million.
    hits.push_back(span("FAR", 50'000'000, 50'000'010));
    std::vector<HitRecord> far = deduplicate_overlapping_same_name(hits);
    ASSERT_EQ(far.size(), near.size() + 1) << round;
    EXPECT_EQ(far.back().start, 50'000'000);
    for (std::size_t i = 0; i < near.size(); ++i) {
      ASSERT_EQ((std::tuple{far[i].motif_name, far[i].start, far[i].relative_score}),
                (std::tuple{near[i].motif_name, near[i].start, near[i].relative_score}))
          << round << " " << i;
    }
  }
}

TEST(Rounding, FourPlacesOfTheExactValue) {
  // The stored double decides, not the decimal as written: 1.00005 is stored just above the half
  // step and goes up, 2.00005 just below it and goes down.
  const std::vector<std::pair<double, double>> cases = {
      {0.00005, 0.0001}, {1.00005, 1.0001},   {2.00005, 2.0},     {0.12345, 0.1235},
      {2.5e-05, 0.0},    {-0.00015, -0.0001}, {1.23455, 1.2346},  {0.99995, 1.0},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(round_to_four_places(value), rounded) << value;
  // Bit for bit the printed and re-read value, also next to half steps, for
  // scores, tiny and huge values and negative zeros.
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> score(-400.0, 40.0);
  for (int i = 0; i < 200000; ++i) {
    double value = score(random);
    if (i % 4 == 1) value = (std::floor(value * 10000.0) + 0.5) / 10000.0;  // near a half step
    // Odd multiples of 1/20000 are half steps and even ones are exact four-place values; each is
    // moved by one double up or down.
    if (i % 4 == 2) value = std::nextafter((std::round(value * 20000.0)) / 20000.0, random() % 2 ? 1e9 : -1e9);
    // Scales by a power of two from -100 to 99.
    if (i % 997 == 3) value = std::ldexp(value, static_cast<int>(random() % 200) - 100);
    // Powers such as -2^-15, about -0.00003, print as -0.0000 and read back as negative zero,
    // whose sign the bit comparison checks.
    if (i % 1009 == 4) value = -std::ldexp(1.0, -static_cast<int>(random() % 30));
    char text[400];
    std::snprintf(text, sizeof text, "%.4f", value);
    const double printed = std::strtod(text, nullptr);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(round_to_four_places(value)), std::bit_cast<std::uint64_t>(printed))
        << std::hexfloat << value;
  }
}

}  // namespace
}  // namespace tavrel::tfbs
