/*
 * Checks feature detection mainly by differential testing: slow, plain reference functions compute
 * the expected result, and the library's faster searches must return the same. Random DNA with
 * planted, mutated copies supplies the inputs, with mismatch counts chosen around the 85%
 * threshold where a filter is most likely to go wrong. The tests climb from single-pattern search
 * through the many-pattern matcher to whole detection with strands, names, colours and merging.
 * Small hand-computed cases pin down the rules that random input would seldom reach, and loading
 * of the definition file is checked on its own.
 */
#include "analysis/features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "core/palette.hpp"
#include "core/sequence.hpp"
#include "support/test_service.hpp"

namespace tavrel::analysis {
namespace {

// The detection exactly as described: every window compared position by position.
std::vector<IdentityMatch> reference_matches(std::string_view text, std::string_view pattern, double threshold) {
  std::vector<IdentityMatch> out;
  // The size test also covers a pattern longer than the text, which has no window at all.
  if (text.empty() || pattern.empty() || text.size() < pattern.size()) return out;
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < pattern.size(); ++k) count += text[i + k] == pattern[k];
    // Kept as a plain ratio of two counts, because the tests compare identities for exact equality
    // and another way of computing it could differ in the last bit.
    const double identity = static_cast<double>(count) / static_cast<double>(pattern.size());
    if (identity >= threshold) {
      // Positions are 1-based with an inclusive end: a 20-base pattern found at i = 2 is reported
      // as 3 to 22.
      out.push_back({static_cast<long long>(i + 1), static_cast<long long>(i + pattern.size()), identity});
    }
  }
  return out;
}

// Expected result for detect_features_in_sequence: cleans text and patterns, searches each pattern
// in both orientations, sorts the hits by name and position, then merges neighbours. Callers
// compare the whole vector, so order, colour and strand count as much as the positions do.
std::vector<FeatureMatch> reference_detection(std::string_view seq, const std::vector<FeatureDefinition>& definitions) {
  const std::string text = core::acgt_normalise(seq);
  std::vector<FeatureMatch> raw;
  for (std::size_t idx = 0; idx < definitions.size(); ++idx) {
    const auto& d = definitions[idx];
    const std::string pattern = core::acgt_normalise(d.seq);
    // A definition that cleans to nothing is skipped but still uses up its index, so the colours
    // of later definitions do not shift.
    if (pattern.empty()) continue;
    std::string strand = d.strand_info;
    std::transform(strand.begin(), strand.end(), strand.begin(), ::tolower);
    // The column is not trimmed here, so definitions handed to this function need a bare "-" to
    // count as minus.
    const bool minus = strand == "-";
    const auto add = [&](const std::string& p, const char* s) {
      for (const auto& m : reference_matches(text, p, 0.85)) {
        const std::string name = d.name.empty() ? std::to_string(m.start) + "-" + std::to_string(m.end) : d.name;
        raw.push_back({m.start, m.end, name, std::string(core::palette_color(idx)), s, d.description, m.identity});
      }
    };
    // The listed orientation goes in first. For a palindrome both searches hit the same place with
    // the same identity, and this order lets the listed strand survive the sort and the merge.
    add(pattern, minus ? "-" : "+");
    add(core::reverse_complement(pattern), minus ? "+" : "-");
  }
  // Merging looks only at the previous kept hit, so hits of one name must stand together in order
  // of position. The sort has to be stable to keep the listed orientation ahead of its complement
  // when name, start and end are equal.
  std::stable_sort(raw.begin(), raw.end(), [](const FeatureMatch& a, const FeatureMatch& b) {
    return std::tie(a.name, a.start, a.end) < std::tie(b.name, b.start, b.end);
  });
  std::vector<FeatureMatch> kept;
  for (const auto& m : raw) {
    if (!kept.empty() && kept.back().name == m.name) {
      const auto& r = kept.back();
      const long long inter = std::min(m.end, r.end) - std::max(m.start, r.start) + 1;
      // Shared length over the span of both hits: 1-100 and 11-100 share 90 of 100 positions,
      // giving 0.9. Hits that do not touch would give zero or a negative count, which is cut off
      // at 0.
      const double fraction =
          inter <= 0 ? 0.0 : double(inter) / double(std::max(m.end, r.end) - std::min(m.start, r.start) + 1);
      if (fraction >= 0.8) {
        // Only a strictly better identity replaces the kept hit, so a tie leaves the earlier one.
        // After a replacement the next hit is measured against the new bounds.
        if (m.identity > r.identity) kept.back() = m;
        continue;
      }
    }
    kept.push_back(m);
  }
  return kept;
}

// Draws from the caller's generator, so adding or moving a call changes all random data that
// follows in that test. The seeds are constant, but the standard leaves the distribution's
// algorithm open, so another standard library may produce other sequences.
std::string random_dna(std::mt19937& rng, std::size_t length) {
  static constexpr char kBases[] = "ACGT";
  std::uniform_int_distribution<int> base(0, 3);
  std::string out(length, 'A');
  for (char& c : out) c = kBases[base(rng)];
  return out;
}

// Copies `pattern` with exactly `mismatches` positions changed.
std::string mutate(std::mt19937& rng, std::string pattern, std::size_t mismatches) {
  // Shuffling all indices and taking the first few gives distinct positions, so no base is changed
  // twice and the count is exact. A count above the pattern's length changes every base once.
  std::vector<std::size_t> positions(pattern.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  std::shuffle(positions.begin(), positions.end(), rng);
  for (std::size_t i = 0; i < mismatches && i < positions.size(); ++i) {
    char& c = pattern[positions[i]];
    // Removing the present base leaves three others, so the pick below is a real change. The
    // pattern must hold only upper-case A, C, G and T: for another letter find returns npos and
    // erase throws.
    const std::string others = std::string("ACGT").erase(std::string("ACGT").find(c), 1);
    c = others[std::uniform_int_distribution<int>(0, 2)(rng)];
  }
  return pattern;
}

// Copies `pattern` with `mismatches` positions changed at even spacing: every
// change then spoils its own q-grams, which leaves a q-gram filter the fewest
// shared grams that a window at the threshold can have.
std::string spread_mismatches(std::string pattern, std::size_t mismatches) {
  for (std::size_t i = 0; i < mismatches; ++i) {
    // For 20 bases and 3 mismatches the positions are 0, 6 and 13. They stay distinct only while
    // mismatches does not exceed the pattern's length; with zero mismatches the loop never runs,
    // so nothing is divided by zero.
    char& c = pattern[i * pattern.size() / mismatches];
    c = c == 'A' ? 'C' : 'A';
  }
  return pattern;
}

TEST(SlidingIdentityMatches, ThresholdIsInclusiveAndComputedAsARatio) {
  const std::string pattern = "ACGTACGTACGTACGTACGT";  // 20 bases
  struct Case {
    std::size_t mismatches;
    bool found;
  };
  // Three mismatches leave 17 / 20 = 0.85, which still counts; four leave 16 / 20 = 0.8.
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{4, false}}) {
    std::string window = pattern;
    for (std::size_t i = 0; i < c.mismatches; ++i) window[i * 5] = window[i * 5] == 'A' ? 'T' : 'A';
    // The 24-base text offers windows at most 2 positions away from the copy, less than the
    // pattern's repeat of 4, so no second window can qualify.
    const auto matches = sliding_identity_matches("GG" + window + "GG", pattern);
    ASSERT_EQ(matches.size(), c.found ? 1u : 0u) << c.mismatches;
    if (c.found) {
      EXPECT_EQ(matches[0].start, 3);
      EXPECT_EQ(matches[0].end, 22);
      EXPECT_EQ(matches[0].identity, (20.0 - c.mismatches) / 20.0);
    }
  }
}

TEST(SlidingIdentityMatches, ShortPatternsMatchOnlyExactlyAndLongOnesNever) {
  // Up to six bases a single mismatch is already too much at 0.85; seven is the first length to
  // allow one, with 6 / 7 = 0.857.
  EXPECT_EQ(sliding_identity_matches("TTACGTACTT", "ACGTAC").size(), 1u);
  EXPECT_TRUE(sliding_identity_matches("TTACGTTCTT", "ACGTAC").empty());  // 5 of 6 is below 0.85
  EXPECT_TRUE(sliding_identity_matches("ACG", "ACGT").empty());
  EXPECT_TRUE(sliding_identity_matches("", "A").empty());
  EXPECT_TRUE(sliding_identity_matches("A", "").empty());
}

TEST(SlidingIdentityMatches, AgreesWithComparingEveryWindow) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 120)(rng);
    const std::string pattern = random_dna(rng, length);
    std::string text = random_dna(rng, std::uniform_int_distribution<std::size_t>(0, 600)(rng));
    // Plant copies with mismatch counts around the 85% boundary.
    const std::size_t boundary = length - static_cast<std::size_t>(std::ceil(0.85 * length));
    // The text must be longer than the pattern, or the subtraction in the range for `at` would
    // wrap around.
    for (int plant = 0; plant < 4 && text.size() > length; ++plant) {
      // Takes one mismatch fewer than the boundary, exactly the boundary, or one more: 5, 6 or 7
      // for 40 bases. A boundary of 0 shifts the range to 0, 1 or 2, since one fewer would wrap
      // the unsigned value.
      const std::size_t mismatches = boundary + std::uniform_int_distribution<int>(0, 2)(rng) - 1 + (boundary == 0);
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - length)(rng);
      // spread_mismatches needs no more mismatches than bases, and a one-base pattern can draw 2;
      // mutate copes with that and takes over.
      text.replace(at, length, plant % 2 && mismatches <= length ? spread_mismatches(pattern, mismatches)
                                                                 : mutate(rng, pattern, mismatches));
    }
    // At 0.5 many unplanted windows of short patterns qualify too, so these rounds exercise long
    // result lists.
    const double threshold = round % 10 == 0 ? 0.5 : 0.85;
    ASSERT_EQ(sliding_identity_matches(text, pattern, threshold), reference_matches(text, pattern, threshold))
        << "round " << round;
  }
}

TEST(SlidingIdentityMatches, LowComplexityTextAgreesWithReference) {
  const std::string text = std::string(300, 'A') + "CACACACACA" + std::string(200, 'A');
  // With 40 A every window matches: the text holds just five C, so the worst window still has 35 /
  // 40 = 0.875, and all 471 windows must be reported.
  for (const std::string& pattern : {std::string(40, 'A'), std::string("AAAAAAAAAAAAAAAAAAAACAAAAAAAAAAA"),
                                    std::string("CACACACACAAAAAAAAAAAAAAA")}) {
    EXPECT_EQ(sliding_identity_matches(text, pattern), reference_matches(text, pattern, 0.85));
  }
}

// One matcher over patterns of every kind, on texts around the lengths where
// its counter rings are reused and where it hands over to the sliding search:
// planted copies just reaching or just missing the threshold, a pattern of
// more grams than a one-byte counter holds (on a repetitive text its counters
// wrap), a pattern with other letters, one longer than some texts.
TEST(ShortTextMatcher, AgreesWithComparingEveryWindow) {
  std::mt19937 rng(8192);
  std::vector<PreparedPattern> prepared;
  for (const std::size_t length : {4, 6, 17, 40, 61, 130, 400, 1700}) prepared.emplace_back(random_dna(rng, length));
  prepared.emplace_back(std::string(2400, 'A'));
  prepared.emplace_back(random_dna(rng, 30) + "N" + random_dna(rng, 30));
  prepared.emplace_back(random_dna(rng, 3000));
  // Pointers are taken only after the last emplace_back, because a growing vector moves its
  // elements and would leave earlier pointers dangling.
  std::vector<const PreparedPattern*> patterns;
  for (const PreparedPattern& pattern : prepared) patterns.push_back(&pattern);
  const ShortTextMatcher matcher(patterns, 0.85);

  constexpr std::size_t kLongest = ShortTextMatcher::kMaxTextLength;
  for (const std::size_t length : {std::size_t{5}, std::size_t{127}, std::size_t{129}, std::size_t{2000},
                                   kLongest, kLongest + 1}) {
    std::string text = random_dna(rng, length);
    for (std::size_t i = 0; i < 12; ++i) {
      const std::string& pattern = prepared[i % prepared.size()].sequence();
      // Skipping patterns that do not fit also keeps the subtraction for `last` from wrapping.
      if (pattern.size() > text.size()) continue;
      const std::size_t boundary = pattern.size() - static_cast<std::size_t>(std::ceil(0.85 * pattern.size()));
      // Even turns plant a copy that just reaches the threshold, odd turns one with a single
      // mismatch too many. A later copy may overwrite an earlier one, which does no harm since the
      // expected result is computed from the final text.
      const std::string copy = spread_mismatches(pattern, boundary + i % 2);
      // At either end, across the rings' chunks of diagonals, or anywhere.
      const std::size_t last = text.size() - copy.size();
      const std::size_t at = i % 4 == 0 ? 0 : i % 4 == 1 ? last : i % 4 == 2 ? std::min(last, 127 * i) : rng() % (last + 1);
      text.replace(at, copy.size(), copy);
    }
    // The second text turns the first half into a run of A, which the all-A pattern matches over
    // and over.
    for (const std::string& searched : {text, std::string(length / 2, 'A') + text.substr(length / 2)}) {
      const auto found = matcher.matches(searched);
      // Results come as one list per pattern in the order the patterns were given, empty lists
      // included; the indexing below relies on it.
      ASSERT_EQ(found.size(), prepared.size());
      for (std::size_t i = 0; i < prepared.size(); ++i) {
        ASSERT_EQ(found[i], reference_matches(searched, prepared[i].sequence(), 0.85)) << length << " " << i;
      }
    }
  }
  // An N in the text must be handled just as the sliding search handles it. Of the patterns above
  // only those of 4 and 6 bases fit into these 9 letters.
  EXPECT_EQ(matcher.matches("ACGTNACGT"), SlidingMatcher("ACGTNACGT").matches(patterns, 0.85));
}

// Passes the sequence on unchanged, without the cleaning that load_feature_definitions does, so
// tests can feed raw text to the detection. The fields are filled in order: name, description,
// strand, sequence.
FeatureDefinition definition(std::string name, std::string seq, std::string strand = "+") {
  return {std::move(name), "desc", std::move(strand), std::move(seq)};
}

TEST(DetectFeatures, StrandColumnDecidesWhichOrientationIsPlus) {
  const std::string listed = "GATTACAGATTACACCGGTTAAC";
  const std::string text = "CC" + listed + "GG" + core::reverse_complement(listed) + "TT";
  // Blanks around the minus are ignored, and a column that is not a minus, such as ".", counts as
  // plus.
  for (const auto& [strand_column, listed_strand] : {std::pair{"+", "+"}, {"-", "-"}, {" - ", "-"}, {".", "+"}}) {
    const auto found = detect_features_in_sequence(text, {definition("f", listed, strand_column)});
    ASSERT_EQ(found.size(), 2u);
    // Both hits share a name and so come back by position: the listed copy at 3, its reverse
    // complement at 28.
    EXPECT_EQ(found[0].start, 3);
    EXPECT_EQ(found[0].strand, listed_strand);
    EXPECT_NE(found[1].strand, listed_strand);
  }
}

TEST(DetectFeatures, PalindromeYieldsOneFeatureWithTheListedStrand) {
  const std::string palindrome = "GAATTCGCGGCCGCGAATTC";
  ASSERT_EQ(core::reverse_complement(palindrome), palindrome);
  for (const auto& [column, strand] : {std::pair{"+", "+"}, {"-", "-"}}) {
    const auto found = detect_features_in_sequence("TTT" + palindrome + "TTT", {definition("p", palindrome, column)});
    // Both orientations hit 4 to 23 with identity 1; the overlap of 1.0 merges them, and the tie
    // keeps the one from the listed orientation.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].strand, strand);
  }
}

TEST(DetectFeatures, CleaningNamingAndColours) {
  const std::string feature = "GATTACAGATTACACCGGTTAAC";
  std::string lower = feature;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // Must follow the lower-casing, as it replaces only small t. A u in the text has to match a T in
  // the definition.
  std::replace(lower.begin(), lower.end(), 't', 'u');
  // Digits, spaces, N and line breaks are dropped before matching; positions count on what remains.
  const std::string text = "12 NN\nCC" + lower + "\n99";
  std::vector<FeatureDefinition> definitions;
  for (int i = 0; i < 9; ++i) definitions.push_back(definition("other" + std::to_string(i), "CCCCCCCCCCCCCCCCCCCCCCC"));
  definitions.push_back(definition("", feature));  // index 9: palette colour 1
  // Going in front, it moves the unnamed definition from index 9 to 10, hence palette_color(10)
  // below.
  definitions.insert(definitions.begin(), definition("skipped", "NNNN"));  // keeps colour index 0
  const auto found = detect_features_in_sequence(text, definitions);
  // A definition without a name is named after its position: two C come before the 23 bases, so
  // the hit spans 3 to 25.
  const auto named = std::find_if(found.begin(), found.end(), [](const FeatureMatch& m) { return m.name == "3-25"; });
  ASSERT_NE(named, found.end());
  EXPECT_EQ(named->color, core::palette_color(10));
  EXPECT_EQ(named->identity, 1.0);
  EXPECT_TRUE(detect_features_in_sequence("1234 nnnn", definitions).empty());
}

TEST(LoadFeatureDefinitions, RecordRules) {
  testing::TempDir dir;
  const auto path = dir.path() / "features.csv";
  std::ofstream(path, std::ios::binary)
      << "\xEF\xBB\xBF# name,description,strand,sequence\r\n"
         "name,description,strand,sequence\r\n"  // a title line without # is a definition
         "\n"
         ",no name,+,ACGT\n"
         "  # indented comment,x,+,ACGT\n"
         "short,x,+\n"
         "empty seq,x,+,  \n"
         "\"quoted, name\",\"two\nlines\",-,\"ac gt u\",extra\r"
         "   ,blank name,+,GGCC\n";
  const auto definitions = load_feature_definitions(path);
  // The survivors are the title line, the quoted record and the blank-named one. The comment is
  // recognised despite the byte order mark, a lone \r ends a record, and a fifth cell is ignored.
  ASSERT_EQ(definitions.size(), 3u);
  EXPECT_EQ(definitions[0].name, "name");
  EXPECT_EQ(definitions[0].seq, "SEQUENCE");
  EXPECT_EQ(definitions[1].name, "quoted, name");
  EXPECT_EQ(definitions[1].description, "two\nlines");
  EXPECT_EQ(definitions[1].strand_info, "-");
  // Blanks go and letters become upper case, but U is not yet turned into T; that happens when
  // detection cleans the pattern.
  EXPECT_EQ(definitions[1].seq, "ACGTU");
  // A name of blanks is trimmed to nothing and the record stays, whereas a record whose first cell
  // is truly empty is dropped.
  EXPECT_EQ(definitions[2].name, "");

  // Opening the path again truncates it, so only these two records are read.
  std::ofstream(path, std::ios::binary) << "good,x,+,ACGTACGT\nbad \xFF,x,+,ACGT\n";
  EXPECT_TRUE(load_feature_definitions(path).empty());  // undecodable text: no definitions at all
  EXPECT_TRUE(load_feature_definitions(dir.path() / "missing.csv").empty());
}

TEST(MergeNearDuplicates, OverlapOfEightyPercentMergesAndSeventyNineDoesNot) {
  const auto match = [](long long start, long long end, double identity, std::string name = "f") {
    return FeatureMatch{start, end, std::move(name), "#87ceeb", "+", "", identity};
  };
  // [1,100] and [21,120]: 80 / 120 is below 0.8; [1,100] and [11,100]: 90 / 100.
  EXPECT_EQ(merge_near_duplicates({match(1, 100, 0.9), match(11, 100, 0.95)}).size(), 1u);
  EXPECT_EQ(merge_near_duplicates({match(1, 100, 0.9), match(11, 100, 0.95)})[0].start, 11);
  EXPECT_EQ(merge_near_duplicates({match(1, 100, 0.9), match(11, 100, 0.9)})[0].start, 1);  // tie keeps the earlier
  EXPECT_DOUBLE_EQ(overlap_fraction(1, 100, 1, 125), 0.8);
  // 100 / 125 is exactly 0.8 and still merges, so the limit is inclusive; 79 / 100 two lines down
  // keeps both.
  EXPECT_EQ(merge_near_duplicates({match(1, 100, 0.9), match(1, 125, 0.99)}).size(), 1u);
  EXPECT_LT(overlap_fraction(1, 79, 1, 100), 0.8);
  EXPECT_EQ(merge_near_duplicates({match(1, 79, 0.9), match(1, 100, 0.99)}).size(), 2u);
  // Even a complete overlap does not merge features with different names.
  EXPECT_EQ(merge_near_duplicates({match(1, 100, 0.9), match(1, 100, 0.99, "g")}).size(), 2u);
}

TEST(DetectFeatures, AgreesWithReferenceOnRandomPlasmids) {
  std::mt19937 rng(42);
  for (int round = 0; round < 40; ++round) {
    std::vector<FeatureDefinition> definitions;
    const int count = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < count; ++i) {
      const std::size_t length = std::uniform_int_distribution<std::size_t>(4, 80)(rng);
      std::string seq = random_dna(rng, length);
      // Every fifth definition becomes a palindrome, so both orientations hit the same place; an
      // odd length loses one base.
      if (i % 5 == 4) seq = seq.substr(0, length / 2) + core::reverse_complement(seq.substr(0, length / 2));
      // Shared names merge across definitions.
      definitions.push_back(definition(i % 4 == 3 ? "shared" : "f" + std::to_string(i), seq, i % 3 == 0 ? "-" : "+"));
    }
    std::string text = random_dna(rng, std::uniform_int_distribution<std::size_t>(50, 3000)(rng));
    for (int plant = 0; plant < 10; ++plant) {
      const auto& d = definitions[std::uniform_int_distribution<int>(0, count - 1)(rng)];
      if (d.seq.size() >= text.size()) continue;
      // Up to a sixth of the bases plus one may change, which falls on both sides of the 15% that
      // the threshold allows: 0 to 11 for 60 bases, where 9 still pass.
      std::string copy = mutate(rng, d.seq, std::uniform_int_distribution<std::size_t>(0, d.seq.size() / 6 + 1)(rng));
      if (plant % 2) copy = core::reverse_complement(copy);
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - copy.size())(rng);
      text.replace(at, copy.size(), copy);
      // A shifted second copy gives overlap fractions near 0.8.
      const std::size_t shift = std::max<std::size_t>(1, copy.size() / 5);
      // Without the check, replace would lengthen the text when the second copy runs past its end.
      if (at + shift + copy.size() <= text.size()) text.replace(at + shift, copy.size(), copy);
    }
    ASSERT_EQ(detect_features_in_sequence(text, definitions), reference_detection(text, definitions)) << round;
  }
}

// Sequences far longer than the random plasmids above, so the search runs over
// many stretches of window offsets with long and short definitions alike:
// copies with mismatches around the threshold on both strands, packed next to
// each other and at positions near powers of two. The sequence is linear: a
// copy split across its end and its start (the origin of a circular plasmid)
// is not found.
TEST(DetectFeatures, LongSequencesWithPlantedFeaturesAgreeWithReference) {
  std::mt19937 rng(2097152);
  std::vector<FeatureDefinition> definitions;
  for (const std::size_t length : {17, 23, 40, 75, 160, 420, 1700}) {
    definitions.push_back(definition("f" + std::to_string(length), random_dna(rng, length), length % 2 ? "-" : "+"));
  }
  std::string text = random_dna(rng, 90000);
  std::vector<std::size_t> places;  // where copies start
  for (std::size_t power = 1024; power < text.size(); power *= 2) places.insert(places.end(), {power - 1, power});
  for (std::size_t multiple = 16384; multiple < text.size(); multiple += 16384) {
    places.insert(places.end(), {multiple - 1, multiple + 2000});
  }
  for (int extra = 0; extra < 20; ++extra) places.push_back(std::uniform_int_distribution<std::size_t>(0, text.size())(rng));
  for (std::size_t i = 0; i < places.size(); ++i) {
    const FeatureDefinition& d = definitions[i % definitions.size()];
    const std::size_t boundary = d.seq.size() - static_cast<std::size_t>(std::ceil(0.85 * d.seq.size()));
    // Just reaching 85%, or just missing it.
    std::string copy = i % 4 < 2 ? spread_mismatches(d.seq, boundary + (i % 4 == 1)) : mutate(rng, d.seq, boundary + (i % 3 == 0));
    if (i % 2) copy = core::reverse_complement(copy);
    // Pulls a late start back so that the copy ends with the text; the length stays the same and
    // the remaining places stay valid.
    text.replace(std::min(places[i], text.size() - copy.size()), copy.size(), copy);
  }
  const auto found = detect_features_in_sequence(text, definitions);
  // Agreement alone would also hold if both sides found nothing, so a minimum number of hits is
  // required.
  EXPECT_GE(found.size(), 10u);
  EXPECT_EQ(found, reference_detection(text, definitions));
  // definitions[4] has 160 bases, so 0.7 allows 48 mismatches and 1.0 none.
  for (const double threshold : {0.7, 1.0}) {
    EXPECT_EQ(sliding_identity_matches(text, definitions[4].seq, threshold),
              reference_matches(text, definitions[4].seq, threshold));
  }

  const std::string& longest = definitions.back().seq;
  // The 1700 bases are split into 900 at the start and 800 at the end. Neither part comes near 85%
  // of the pattern, so a hit could only come from joining the two ends.
  const std::string across_origin = longest.substr(800) + random_dna(rng, 30000) + longest.substr(0, 800);
  EXPECT_TRUE(detect_features_in_sequence(across_origin, {definitions.back()}).empty());
}

TEST(DetectFeatures, ShippedLibraryOnARealPlasmidAgreesWithReference) {
  const auto definitions = load_feature_definitions(testing::run_dir() / "feature_sequences.csv");
  ASSERT_GT(definitions.size(), 200u);
  std::mt19937 rng(7);
  // A synthetic plasmid built of slightly mutated library elements between random spacers.
  std::string plasmid;
  for (int i = 0; i < 12; ++i) {
    plasmid += random_dna(rng, 200);
    const auto& d = definitions[std::uniform_int_distribution<std::size_t>(0, definitions.size() - 1)(rng)];
    // Cleaning comes first because mutate accepts only A, C, G and T. Changing about a twelfth of
    // the bases leaves each element well above 85%.
    std::string element = mutate(rng, core::acgt_normalise(d.seq), d.seq.size() / 12);
    plasmid += i % 2 ? core::reverse_complement(element) : element;
  }
  const auto found = detect_features_in_sequence(plasmid, definitions);
  // Each of the 12 elements should be found at least once; related library entries may add further
  // hits.
  EXPECT_GE(found.size(), 12u);
  EXPECT_EQ(found, reference_detection(plasmid, definitions));
}

}  // namespace
}  // namespace tavrel::analysis
