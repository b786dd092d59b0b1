// Seeded differential test: the scanner against the literal reference, bit for
// bit and in order, on random motif files and random or planted sequences.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <sstream>

#include "tfbs/reference_scanner.hpp"
#include "tfbs/scan.hpp"

namespace tavrel::tfbs {
namespace {

// Chosen around the name rule in clustering: FOXA1 is a prefix of FOXA1::FOXA2 and joins it, FOXA1
// and FOXA2 differ in the last letter, and SOX2 is too short to match SOX21 as a prefix. Motifs in
// one file can also draw the same name.
const char* const kNames[] = {"FOXA1", "FOXA1::FOXA2", "FOXA2", "SOX2", "SOX21", "STAT1", "STAT1::STAT2", "Ab"};

// One matrix row as text. Half of the draws are ordinary frequencies; the other half are split
// evenly among five special rows that reach ties, penalties and rows that do not add up to 1.
std::string random_row(std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double values[4];
  switch (kind(random)) {
    // Equal to the background, so each letter has log-odds 0 and the row adds nothing to the
    // motif's score range.
    case 0: return "0.25 0.25 0.25 0.25";
    case 1: {  // one letter only
      const int letter = static_cast<int>(random() % 4);
      for (int j = 0; j < 4; ++j) values[j] = j == letter ? 1.0 : 0.0;
      break;
    }
    case 2: {  // counts
      // Whole numbers from 0 to 11, left unnormalised, so the row total varies and zeros meet the
      // penalty.
      for (double& v : values) v = static_cast<double>(random() % 12);
      break;
    }
    case 3: {  // a value just below the zero threshold
      for (double& v : values) v = unit(random);
      values[random() % 4] = 0.0099;
      break;
    }
    case 4: return "0 0 0 0";
    default: {
      double total = 0.0;
      // Each value is zero with a chance of one in five, and a second number is drawn just for the
      // others.
      for (double& v : values) total += (v = unit(random) < 0.2 ? 0.0 : unit(random));
      // With four zeros the division below would be 0 / 0, so the row becomes a single certain
      // letter.
      if (total == 0.0) values[0] = total = 1.0;
      for (double& v : values) v /= total;
    }
  }
  char line[200];
  std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f", values[0], values[1], values[2], values[3]);
  return line;
}

// Ids run from M0 upwards in each file, which the id filter in the first test relies on.
std::string random_motif_file(std::mt19937& random, int motif_count) {
  std::ostringstream file;
  file << "MEME version 4\n\nALPHABET= ACGT\n\n";
  for (int m = 0; m < motif_count; ++m) {
    // Widths 1 to 30 fall on both sides of the ten-row limit where the p-value grid changes from
    // 1/1000 to 1/100.
    const int width = 1 + static_cast<int>(random() % 30);
    file << "MOTIF M" << m << " " << kNames[random() % std::size(kNames)] << "\n";
    file << "letter-probability matrix: alength= 4 w= " << width << "\n";
    for (int k = 0; k < width; ++k) file << random_row(random) << "\n";
    file << "\n";
  }
  return file.str();
}

// The sequence, with letters the cleaning drops or maps, and planted best sites.
std::string random_sequence(std::mt19937& random, const MotifList& motifs, int min_length = 20, int spread = 300) {
  // Gives min_length up to min_length + spread - 1 letters, before the planted sites lengthen the
  // text.
  const int length = min_length + static_cast<int>(random() % spread);
  std::string text;
  for (int i = 0; i < length; ++i) {
    const unsigned roll = random() % 100;
    // Lower-case letters and u are mapped to ACGT, while n, the blank and the dash are dropped, so
    // windows close up over them and positions shift.
    if (roll < 3) text += "acgun -"[random() % 7];
    else text += "ACGT"[random() % 4];
  }
  for (int plants = static_cast<int>(random() % 4); plants > 0 && !motifs.empty(); --plants) {
    const MotifRecord& motif = motifs[random() % motifs.size()];
    std::string site;
    for (const MatrixRow& row : motif.pfm) {
      // max_element takes the first of equal values, so a uniform row contributes an A.
      site += "ACGT"[std::max_element(row.begin(), row.end()) - row.begin()];
    }
    // The modulus includes the end of the text. A later site may land inside an earlier one and
    // split it.
    text.insert(random() % (text.size() + 1), site);
  }
  return text;
}

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN equals one with the same bits, unlike
// ==.
bool same_double(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A failed ASSERT leaves just this function, so callers check HasFatalFailure before they go on.
void expect_same_hits(const std::vector<HitRecord>& actual, const std::vector<HitRecord>& expected,
                      const std::string& context) {
  ASSERT_EQ(actual.size(), expected.size()) << context;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const HitRecord& a = actual[i];
    const HitRecord& e = expected[i];
    const std::string where = context + " hit " + std::to_string(i);
    ASSERT_EQ(a.motif_id, e.motif_id) << where;
    ASSERT_EQ(a.motif_name, e.motif_name) << where;
    ASSERT_EQ(a.start, e.start) << where;
    ASSERT_EQ(a.end, e.end) << where;
    ASSERT_EQ(a.strand, e.strand) << where;
    ASSERT_EQ(a.match, e.match) << where;
    ASSERT_TRUE(same_double(a.score, e.score)) << where << " " << a.score << " " << e.score;
    ASSERT_TRUE(same_double(a.relative_score, e.relative_score)) << where;
    ASSERT_TRUE(same_double(a.psm_score, e.psm_score)) << where;
    ASSERT_TRUE(same_double(a.avg_psm_score, e.avg_psm_score)) << where;
    ASSERT_TRUE(same_double(a.p_value, e.p_value)) << where << " " << a.p_value << " " << e.p_value;
    ASSERT_TRUE(same_double(a.q_value, e.q_value)) << where;
  }
}

TEST(ScanDifferential, MatchesTheLiteralScanBitForBit) {
  // One generator drives all rounds, so an added or removed draw changes the cases that follow.
  // The scanner also lives through all rounds, and M0 names a new matrix in each, so a
  // distribution remembered by id alone would show up as a wrong p-value.
  std::mt19937 random(20261221);
  // A tiny distribution cache, so eviction happens inside the runs too.
  TfbsScanner scanner("/nonexistent/default.meme", 3);
  const double thresholds[] = {0.0, 0.5, 0.8, 0.9, 1.0};
  const std::int64_t caps[] = {10, 50, 500};
  for (int round = 0; round < 60; ++round) {
    const MotifList motifs = parse_meme_text(random_motif_file(random, 1 + static_cast<int>(random() % 8)));
    ASSERT_FALSE(motifs.empty());
    const std::string sequence = random_sequence(random, motifs);
    for (const double threshold : thresholds) {
      ScanOptions options;
      options.motifs = &motifs;
      options.min_relative_score = threshold;
      options.max_hits_per_motif = caps[random() % std::size(caps)];
      // Has to mirror each setting given to the scanner; a field set on one side alone would look
      // like a scanner error.
      reference::Options literal;
      literal.min_relative_score = threshold;
      literal.max_hits_per_motif = options.max_hits_per_motif;
      // Applied in about a quarter of the runs, with a limit of 1 to 3 motifs.
      if (random() % 4 == 0) options.max_motifs = literal.max_motifs = 1 + static_cast<int>(random() % 3);
      if (random() % 5 == 0) {
        // M0 is in each file, so the filter leaves at least one motif; M2 and M5 are missing from
        // the shorter files.
        std::unordered_set<std::string> ids = {"M0", "M2", "M5"};
        options.motif_ids_filter = ids;
        literal.filter = ids;
      }
      const std::string context = "round " + std::to_string(round) + " threshold " + std::to_string(threshold);
      expect_same_hits(scanner.scan_sequence(sequence, options), reference::scan(sequence, motifs, literal), context);
      if (HasFatalFailure()) return;
    }
  }
}

// Best sites with one letter changed: windows just above and below the threshold.
void plant_near_misses(std::mt19937& random, const MotifList& motifs, std::string& text) {
  for (int plants = 0; plants < 20 && !motifs.empty(); ++plants) {
    const MotifRecord& motif = motifs[random() % motifs.size()];
    std::string site;
    for (const MatrixRow& row : motif.pfm) site += "ACGT"[std::max_element(row.begin(), row.end()) - row.begin()];
    // The new letter equals the old one in about a quarter of the draws, which leaves a perfect
    // site. Motifs here have at least one row, so the modulus is not zero.
    site[random() % site.size()] = "ACGT"[random() % 4];
    text.insert(random() % (text.size() + 1), site);
  }
}

// Every vector kernel the processor runs against the plain loop: widths 1 to
// 30, N and other dropped letters, both strands, sequences shorter than some
// motifs and longer than one round of the kernel's windows.
TEST(ScanDifferential, VectorKernelsMatchThePlainLoopBitForBit) {
  std::vector<ScanKernel> kernels;
  for (const ScanKernel kernel : {ScanKernel::ssse3, ScanKernel::avx2}) {
    // An instruction set the processor lacks would end the program, so those kernels are left out
    // before any run.
    if (kernel_supported(kernel)) kernels.push_back(kernel);
  }
  if (kernels.empty()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 random(7041);
  TfbsScanner scanner("/nonexistent/default.meme");
  const double thresholds[] = {0.0, 0.3, 0.7, 0.85, 0.9, 0.95, 1.0};
  // Pairs of shortest length and spread: {0, 30} gives 0 to 29 letters, {8000, 9000} gives 8000 to
  // 16999. The forty rounds use each pair ten times.
  const std::pair<int, int> lengths[] = {{0, 30}, {20, 300}, {300, 3000}, {8000, 9000}};
  for (int round = 0; round < 40; ++round) {
    const MotifList motifs = parse_meme_text(random_motif_file(random, 1 + static_cast<int>(random() % 12)));
    const auto [min_length, spread] = lengths[round % std::size(lengths)];
    std::string sequence = random_sequence(random, motifs, min_length, spread);
    plant_near_misses(random, motifs, sequence);
    for (const double threshold : thresholds) {
      const std::string context = "round " + std::to_string(round) + " threshold " + std::to_string(threshold);
      for (const MotifRecord& motif : motifs) {
        // Compares the windows before cap, clustering and rounding, which could hide a difference
        // between kernels.
        const std::vector<PassingWindow> plain = passing_windows(motif, sequence, threshold, ScanKernel::scalar);
        for (const ScanKernel kernel : kernels) {
          const std::vector<PassingWindow> vector = passing_windows(motif, sequence, threshold, kernel);
          const std::string where = context + " " + motif.id + " kernel " + std::to_string(static_cast<int>(kernel));
          // Equal sizes must be settled first, since the loop indexes both lists by the same i.
          ASSERT_EQ(vector.size(), plain.size()) << where;
          for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(vector[i].index, plain[i].index) << where;
            ASSERT_EQ(vector[i].reverse, plain[i].reverse) << where;
            ASSERT_TRUE(same_double(vector[i].score, plain[i].score)) << where;
          }
        }
      }
      // The vector kernels leave out windows that can never be among the best
      // `max_hits_per_motif`; the hits must not change.
      const std::int64_t caps[] = {1, 7, 50};
      ScanOptions options;
      options.motifs = &motifs;
      options.min_relative_score = threshold;
      // The caps repeat every three rounds and the lengths every four, so twelve rounds pair each
      // cap with each length range.
      options.max_hits_per_motif = caps[round % std::size(caps)];
      options.kernel = ScanKernel::scalar;
      const std::vector<HitRecord> plain = scanner.scan_sequence(sequence, options);
      for (const ScanKernel kernel : kernels) {
        // Just the kernel changes between the runs, so a difference in hits comes from it.
        options.kernel = kernel;
        expect_same_hits(scanner.scan_sequence(sequence, options), plain, context);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace tavrel::tfbs
