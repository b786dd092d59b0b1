/*
 * Runs find_cuts and cut_into_pieces on short made-up sequences and compares cut positions,
 * overhangs, warnings and piece ends with values worked out by hand. An enzyme from the shared
 * list and a fragment go into find_cuts, and the cuts it returns go with the same fragment into
 * cut_into_pieces. Cut positions count from 0 while site positions count from 1, so the two differ
 * by one for the same base.
 */
#include "cloning/digest.hpp"

#include <gtest/gtest.h>

#include "cloning/cloning_fixtures.hpp"

namespace tavrel::cloning {
namespace {

using fixtures::enzymes;

// The name given here is the one that the warning test expects to read back in its message.
Fragment fragment_of(std::string sequence, bool circular = false) {
  Fragment fragment;
  fragment.name = "test";
  fragment.sequence = std::move(sequence);
  fragment.circular = circular;
  return fragment;
}

// Each enzyme cut on a short linear fragment: where the overhang lies, its
// kind and bases, on either strand.
TEST(FindCuts, BothStrandsOfEachKindOfEnd) {
  struct Case {
    const char* enzyme;
    const char* sequence;
    // 0-based index of the first overhang base on the top strand, or of the base after the cut
    // when the end is blunt.
    long long left;
    EndKind kind;
    const char* overhang;
  };
  // In the first BsaI row the site fills bases 2 to 7 and base 8 is the free one, so the overhang
  // starts at 9. In the bottom-strand row the site reads GAGACC at 9 to 14 and the cut falls
  // before it: GGAG at 4 to 7, still read on the top strand.
  for (const Case& c : std::vector<Case>{
           {"EcoRI", "AAAGAATTCAAA", 4, EndKind::five_prime, "AATT"},       // G^AATT_C
           {"KpnI", "AAAGGTACCAAA", 4, EndKind::three_prime, "GTAC"},       // G_GTAC^C
           {"SmaI", "AAACCCGGGAAA", 6, EndKind::blunt, ""},                 // CCC^GGG
           {"BsaI", "AAGGTCTCAGGAGTTTT", 9, EndKind::five_prime, "GGAG"},   // GGTCTC N^NNNN_
           {"BsaI", "TTTTGGAGTGAGACCAA", 4, EndKind::five_prime, "GGAG"},   // the site on the bottom strand
           {"SapI", "AAGCTCTTCAATGCCCC", 10, EndKind::five_prime, "ATG"},  // GCTCTTC N^NNN_
       }) {
    const auto enzyme = analysis::find_enzyme(enzymes(), c.enzyme);
    ASSERT_TRUE(enzyme);
    const Fragment fragment = fragment_of(c.sequence);
    const Digest digest = find_cuts(fragment, *enzyme);
    ASSERT_EQ(digest.cuts.size(), 1u) << c.enzyme << " " << c.sequence;
    const Cut& cut = digest.cuts.front();
    EXPECT_EQ(cut.left, c.left) << c.enzyme << " " << c.sequence;
    EXPECT_EQ(cut.kind, c.kind) << c.enzyme;
    // The overhang is read out of the fragment itself, so left and length must agree; SmaI's blunt
    // cut has length 0 and gives an empty string.
    EXPECT_EQ(fragment.sequence.substr(static_cast<std::size_t>(cut.left), static_cast<std::size_t>(cut.length)), c.overhang);
  }
}

TEST(FindCuts, CircularFragmentIsCutAcrossItsOrigin) {
  const auto ecori = analysis::find_enzyme(enzymes(), "EcoRI");
  // GAATTC written across the origin: ATTC ... GA
  const Fragment circle = fragment_of("ATTCCCCCCCCCGA", true);
  const Digest digest = find_cuts(circle, *ecori);
  ASSERT_EQ(digest.cuts.size(), 1u);
  // The G is the 13th of 14 bases, so the site starts at 13 counted from 1; the cut after it lies
  // before index 13 counted from 0.
  EXPECT_EQ(digest.cuts.front().site_start, 13);
  EXPECT_EQ(digest.cuts.front().left, 13);  // AATT begins on the last base
  const PieceCutting cutting = cut_into_pieces(circle, 0, digest.cuts);
  ASSERT_EQ(cutting.pieces.size(), 1u);
  // 18 bases from a circle of 14, because the four overhang bases are written at both ends.
  EXPECT_EQ(cutting.pieces.front().sequence, "AATTCCCCCCCCCGAATT");  // opened: the overhang at both ends
  EXPECT_EQ(cutting.pieces.front().left.bases, "AATT");
  EXPECT_EQ(cutting.pieces.front().right.bases, "AATT");
  // On a linear fragment the same bases hold no site.
  EXPECT_TRUE(find_cuts(fragment_of(circle.sequence), *ecori).cuts.empty());
}

TEST(FindCuts, ACutPastTheEndOfALinearFragmentIsLeftOutWithAWarning) {
  const auto bsai = analysis::find_enzyme(enzymes(), "BsaI");
  // The site starts at index 2, so the overhang would take bases 9 to 12, but the fragment ends at
  // base 10.
  const Digest digest = find_cuts(fragment_of("AAGGTCTCAGG"), *bsai);
  EXPECT_TRUE(digest.cuts.empty());
  ASSERT_EQ(digest.warnings.size(), 1u);
  EXPECT_EQ(digest.warnings.front(), "Fragment 'test': the BsaI site at 3 would cut past its end and is left out");
}

TEST(CutIntoPieces, PiecesBetweenCutsShareTheOverhangs) {
  const auto ecori = analysis::find_enzyme(enzymes(), "EcoRI");
  const auto hindiii = analysis::find_enzyme(enzymes(), "HindIII");
  const Fragment linear = fragment_of("CCGAATTCTTTTAAGCTTGG");
  std::vector<Cut> cuts = find_cuts(linear, *ecori).cuts;
  const std::vector<Cut> more = find_cuts(linear, *hindiii).cuts;
  cuts.insert(cuts.end(), more.begin(), more.end());
  // The overhangs start at 3 and 13, so the pieces cover bases 0 to 6, 3 to 16 and 13 to 19, and
  // neighbours overlap by four bases.
  const PieceCutting cutting = cut_into_pieces(linear, 0, cuts);
  ASSERT_EQ(cutting.pieces.size(), 3u);
  EXPECT_EQ(cutting.pieces[0].sequence, "CCGAATT");
  EXPECT_EQ(cutting.pieces[1].sequence, "AATTCTTTTAAGCT");
  EXPECT_EQ(cutting.pieces[2].sequence, "AGCTTGG");
  EXPECT_EQ(cutting.pieces[0].left.kind, EndKind::uncut);
  EXPECT_EQ(describe_end(cutting.pieces[1].left), "EcoRI, 5' overhang AATT");
  EXPECT_EQ(describe_end(cutting.pieces[1].right), "HindIII, 5' overhang AGCT");
  // The source position counts from 0 and includes the overhang, while piece numbers count from 1.
  EXPECT_EQ(cutting.pieces[1].source_start, 3);
  EXPECT_EQ(cutting.pieces[1].number, 2);
  // Turned round: the reverse complement, its ends exchanged and read on the other strand.
  const Piece turned = flipped(cutting.pieces[1]);
  EXPECT_EQ(turned.sequence, "AGCTTAAAAGAATT");
  EXPECT_EQ(turned.left.bases, "AGCT");
  EXPECT_EQ(turned.left.enzyme, "HindIII");
  EXPECT_TRUE(ends_join(cutting.pieces[0].right, cutting.pieces[1].left));
  // Both ends have 5' overhangs of four bases, but AGCT does not pair with AATT.
  EXPECT_FALSE(ends_join(cutting.pieces[1].right, cutting.pieces[1].left));
}

}  // namespace
}  // namespace tavrel::cloning
