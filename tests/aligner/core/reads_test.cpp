// Sequence 1 with its place on the map, quality trimming, reads on their
// better strand, poor reads, the difference list with codon changes, the
// pileup, and alignments against references too large for a full matrix.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "aligner/core/reads.hpp"
#include "core/sequence.hpp"
#include "support/test_service.hpp"

namespace {
namespace fs = std::filesystem;
using namespace tavrel::aligner;

fs::path data_path(const char* name) { return tavrel::testing::test_data_dir() / "abi" / name; }

std::string random_bases(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<int> pick(0, 3);
  std::string bases;
  for (std::size_t i = 0; i < length; ++i) bases += "ACGT"[pick(random)];
  return bases;
}

TEST(ReferenceText, EditorHeaderGivesPlasmidPositionsAcrossTheOrigin) {
  const Reference across = parse_reference_text(
      ">my map_4701-5 range=4701..5 length=4712 topology=circular map=my map\n"
      ";feature CDS - 4705..3 bla\n"
      ";feature misc_feature + 1..2,4710..4711 split\n"
      "ACGTACGTACGTACGTA\n",
      "fallback");
  EXPECT_EQ(across.record.name, "my map_4701-5");
  EXPECT_EQ(across.map_name, "my map");
  EXPECT_TRUE(across.circular);
  EXPECT_EQ(across.record.bases.size(), 17u);
  EXPECT_EQ(across.position_of(0), 4701);
  EXPECT_EQ(across.position_of(11), 4712);
  EXPECT_EQ(across.position_of(12), 1);
  EXPECT_EQ(across.range_text(), "4701..5");
  ASSERT_EQ(across.features.size(), 2u);
  EXPECT_EQ(across.features[0].name, "bla");
  EXPECT_EQ(across.features[0].strand, '-');
  EXPECT_EQ(across.features[0].segments, (std::vector<std::pair<long, long>>{{4705, 3}}));
  EXPECT_EQ(across.features[1].segments.size(), 2u);

  // Without the editor's keys the whole header names the stretch, counted from 1.
  const Reference bare = parse_reference_text(">from Tavrel\nACGT\n", "fallback");
  EXPECT_EQ(bare.record.name, "from Tavrel");
  EXPECT_EQ(bare.position_of(3), 4);
  EXPECT_TRUE(bare.map_name.empty());
}

TEST(ReferenceText, GenBankAndMultiRecordFasta) {
  const std::string genbank =
      "LOCUS       pSmall                    24 bp    DNA     circular SYN 01-JAN-2026\n"
      "FEATURES             Location/Qualifiers\n"
      "     CDS             complement(join(3..8,\n"
      "                     12..20))\n"
      "                     /label=\"tiny gene\"\n"
      "     misc_feature    1..4\n"
      "ORIGIN\n"
      "        1 atgcatgcat gcatgcatgc atgc\n"
      "//\n";
  const Reference map = parse_reference_text(genbank, "fallback");
  EXPECT_EQ(map.record.bases, "ATGCATGCATGCATGCATGCATGC");  // no header letters among the bases
  EXPECT_EQ(map.map_name, "pSmall");
  EXPECT_TRUE(map.circular);
  EXPECT_EQ(map.map_length, 24);
  ASSERT_EQ(map.features.size(), 2u);
  EXPECT_EQ(map.features[0].name, "tiny gene");
  EXPECT_EQ(map.features[0].strand, '-');
  EXPECT_EQ(map.features[0].segments, (std::vector<std::pair<long, long>>{{3, 8}, {12, 20}}));
  EXPECT_EQ(map.features[1].name, "misc_feature");

  const std::string fasta = ">one\nACGTACGT\n>two\nGGGGCCCC\n>empty\n\n";
  EXPECT_EQ(count_reference_records(fasta), 2u);
  EXPECT_EQ(parse_reference_text(fasta, "f", 1).record.bases, "GGGGCCCC");
  EXPECT_THROW(parse_reference_text(fasta, "f", 2), InputError);
  const std::vector<SequenceRecord> reads = parse_sequence_records(fasta, "f");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].name, "two");
}

TEST(QualityTrimming, MottKeepsTheBestScoringStretch) {
  // The real 3730 read: Biopython's abi trimming starts at the same call
  // (index 14); it ends one call earlier, leaving out the best-scoring call.
  const SequenceRecord trace = read_sequence_file(data_path("3730.ab1"));
  const TrimRange trimmed = mott_trim(trace.trace->quality);
  EXPECT_EQ(trimmed.begin, 14u);
  EXPECT_EQ(trimmed.end, 1090u);
  // A stricter limit keeps less.
  EXPECT_LT(mott_trim(trace.trace->quality, 0.001).size(), trimmed.size());

  // Against every segment on seeded random qualities.
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> quality(0, 45);
  for (int round = 0; round < 40; ++round) {
    std::vector<int> qualities(5 + round);
    for (int& q : qualities) q = quality(random);
    const auto score = [&](std::size_t b, std::size_t e) {
      double sum = 0;
      for (std::size_t i = b; i < e; ++i) sum += 0.05 - std::pow(10.0, -qualities[i] / 10.0);
      return sum;
    };
    double best = 0;
    for (std::size_t b = 0; b < qualities.size(); ++b) {
      for (std::size_t e = b + 1; e <= qualities.size(); ++e) best = std::max(best, score(b, e));
    }
    const TrimRange range = mott_trim(qualities);
    EXPECT_NEAR(range.size() == 0 ? 0.0 : score(range.begin, range.end), best, 1e-12);
  }
  EXPECT_EQ(mott_trim({}).size(), 0u);
  EXPECT_EQ(mott_trim({0, 2, 5, 1}).size(), 0u);  // no call better than 5 % error
}

TEST(ReadAlignmentFigures, TracesAgainstTheirReferences) {
  const Reference fusion = read_reference_file(data_path("3730-reference.fa"));
  const ReadAlignment read = align_read(fusion, read_sequence_file(data_path("3730.ab1")));
  EXPECT_TRUE(read.quality_trimmed);
  EXPECT_EQ(read.trim.begin, 14u);
  EXPECT_EQ(read.alignment.strand, Strand::sense);
  EXPECT_FALSE(read.poor);
  EXPECT_EQ(read.aligned_bases(), 1043u);
  EXPECT_EQ(read.alignment.mismatches, 10u);
  EXPECT_NEAR(read.alignment.identity(), 99.04, 0.01);

  // The clone carries EGFP where the reference has EYFP: two changes in one
  // codon make one amino-acid change.
  const std::vector<Difference> differences = find_differences(fusion, {read});
  ASSERT_EQ(differences.size(), 10u);
  EXPECT_EQ(fusion.position_of(differences[3].stretch_index), 916);
  EXPECT_EQ(differences[3].effect, "EYFP: G66T (GGC>ACC)");
  EXPECT_EQ(differences[4].effect, "EYFP: G66T (GGC>ACC)");
  EXPECT_EQ(differences[0].effect, "mCherry: L118L silent (TTG>CTG)");
  EXPECT_EQ(differences[0].quality, 55);

  // The 310 trace carries no quality values: aligned whole, and its N calls
  // make it a poor read.
  const Reference own = read_reference_file(data_path("310-reference.fa"));
  const ReadAlignment old = align_read(own, read_sequence_file(data_path("310.ab1")));
  EXPECT_FALSE(old.quality_trimmed);
  EXPECT_EQ(old.trim.size(), 868u);
  EXPECT_TRUE(old.poor);
  EXPECT_NE(old.poor_reason.find("identity 78.7%"), std::string::npos) << old.poor_reason;
}

TEST(ReadAlignmentFigures, UnrelatedReadIsPoorAndLeftOutOfTheDifferences) {
  std::mt19937 random(7);
  const Reference reference = plain_reference(SequenceRecord{"ref", random_bases(random, 2000), {}, {}});
  const ReadAlignment unrelated = align_read(reference, SequenceRecord{"other", random_bases(random, 795), {}, {}});
  EXPECT_TRUE(unrelated.poor);
  EXPECT_NE(unrelated.poor_reason.find("of 795 trimmed bases aligned"), std::string::npos) << unrelated.poor_reason;
  EXPECT_TRUE(find_differences(reference, {unrelated}).empty());
  EXPECT_EQ(build_pileup(reference, {unrelated}).coverage[100], 0);
}

TEST(ReadAlignmentFigures, DifferencesOfSeveralReadsAcrossTheOrigin) {
  std::mt19937 random(11);
  const std::string map = random_bases(random, 3000);
  // The stretch 2801..200 of a circular 3,000 bp map, with a CDS across the origin.
  const std::string stretch = map.substr(2800) + map.substr(0, 200);
  std::ostringstream text;
  text << ">m_2801-200 range=2801..200 length=3000 topology=circular map=m\n;feature CDS + 2901..90 orf\n" << stretch;
  const Reference reference = parse_reference_text(text.str(), "f");
  // Read one: the other strand, with a substitution at plasmid 10 and a base
  // lost at plasmid 50; read two: the same substitution and an N call.
  std::string one = stretch.substr(100, 250);
  const std::size_t at10 = 209, at50 = 249;  // stretch indexes of plasmid 10 and 50
  one[at10 - 100] = one[at10 - 100] == 'A' ? 'C' : 'A';
  std::string two = one;
  one.erase(at50 - 100, 1);
  two[30] = 'N';
  const std::vector<ReadAlignment> reads = {
      align_read(reference, SequenceRecord{"one", tavrel::core::reverse_complement(one), {}, {}}),
      align_read(reference, SequenceRecord{"two", two, {}, {}})};
  EXPECT_EQ(reads[0].alignment.strand, Strand::antisense);
  EXPECT_EQ(reads[1].alignment.strand, Strand::sense);
  const std::vector<Difference> differences = find_differences(reference, reads);
  ASSERT_EQ(differences.size(), 3u);
  EXPECT_EQ(differences[0].kind, DifferenceKind::ambiguous);
  EXPECT_EQ(reference.position_of(differences[0].stretch_index), 2931);
  EXPECT_EQ(differences[1].kind, DifferenceKind::mismatch);
  EXPECT_EQ(reference.position_of(differences[1].stretch_index), 10);
  EXPECT_EQ(differences[1].reads, (std::vector<std::size_t>{0, 1}));
  // Read one is reversed: its position counts from its own start as loaded.
  EXPECT_EQ(differences[1].read_positions[0], static_cast<long>(one.size()) - (static_cast<long>(at10) - 100));
  EXPECT_EQ(differences[1].read_positions[1], static_cast<long>(at10) - 100 + 1);
  // Plasmid 10 is base 110 of the CDS that starts at 2901: codon 37.
  EXPECT_NE(differences[1].effect.find("orf: "), std::string::npos);
  EXPECT_NE(differences[1].effect.find("37"), std::string::npos) << differences[1].effect;
  EXPECT_EQ(differences[2].kind, DifferenceKind::deletion);
  EXPECT_EQ(reference.position_of(differences[2].stretch_index), 50);
  EXPECT_EQ(differences[2].effect, "orf: frameshift");

  const Pileup pileup = build_pileup(reference, reads);
  EXPECT_EQ(pileup.coverage[at10], 2);
  EXPECT_EQ(pileup.coverage[50], 0);
  EXPECT_EQ(pileup.consensus[at10], one[at10 - 100]);
  EXPECT_EQ(pileup.consensus[at50], stretch[at50]);  // one read lost it, the other has it: a tie keeps the reference
  EXPECT_EQ(pileup.consensus[150], stretch[150]);
}

TEST(LargeReferences, WindowedAlignmentEqualsTheFullMatrix) {
  std::mt19937 random(5);
  const Scoring scoring;
  for (int round = 0; round < 6; ++round) {
    const std::string stretch = random_bases(random, 20000 + 3000 * static_cast<std::size_t>(round));
    std::string read = stretch.substr(1000 + 2000 * static_cast<std::size_t>(round), 700);
    for (std::size_t i = 13; i < read.size(); i += 61) read[i] = read[i] == 'G' ? 'T' : 'G';
    read.erase(300, 2);
    read.insert(500, "TTT");
    const Alignment full = align_local(stretch, read, scoring);
    const Alignment windowed = align_local_windowed(stretch, read, scoring);
    EXPECT_EQ(windowed.score, full.score);
    EXPECT_EQ(windowed.start1, full.start1);
    EXPECT_EQ(windowed.aligned1, full.aligned1);
    EXPECT_EQ(windowed.aligned2, full.aligned2);
  }
}

TEST(LargeReferences, TwoMegabaseReferenceTakesATwoKilobaseRead) {
  std::mt19937 random(9);
  const std::string stretch = random_bases(random, kMaxStretchBases);
  std::string read = tavrel::core::reverse_complement(stretch.substr(1'500'000, 2000));
  read[700] = read[700] == 'A' ? 'C' : 'A';
  const ReadAlignment result =
      align_read(plain_reference(SequenceRecord{"big", stretch, {}, {}}), SequenceRecord{"read", read, {}, {}});
  EXPECT_EQ(result.alignment.strand, Strand::antisense);
  EXPECT_EQ(result.alignment.start1, 1'500'000u);
  EXPECT_EQ(result.aligned_bases(), 2000u);
  EXPECT_EQ(result.alignment.mismatches, 1u);
}

}  // namespace
