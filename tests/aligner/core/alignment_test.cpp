// Local alignment against a plain reference implementation, the choice of
// strand, and the payload handed back to the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "aligner/core/alignment.hpp"
#include "aligner/core/hand_back.hpp"
#include "aligner/core/reads.hpp"
#include "core/sequence.hpp"
#include "support/test_service.hpp"

namespace {
using tavrel::aligner::Alignment;
using tavrel::aligner::Scoring;
using tavrel::aligner::SequenceRecord;
using tavrel::aligner::Strand;

// Gotoh local alignment score, straight from the recurrences: a gap of length
// k costs open + (k - 1) * extend; only identical A, C, G or T score a match.
int reference_local_score(const std::string& a, const std::string& b, const Scoring& s) {
  // Letters such as N score as a mismatch even against themselves.
  const auto pair_score = [&](char x, char y) {
    return x == y && std::string("ACGT").find(x) != std::string::npos ? s.match : s.mismatch;
  };
  // Low enough never to win a maximum, yet far enough from the smallest int that taking a gap cost
  // off it cannot overflow.
  const int minus_infinity = -1000000;
  // One row is kept instead of a full matrix: h[j] is the best score ending at this pair, and e[j]
  // the best that ends with a letter of `a` against a gap.
  std::vector<int> h(b.size() + 1, 0), e(b.size() + 1, minus_infinity);
  int best = 0;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int diagonal = 0, f = minus_infinity, left = 0;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // h[j] still belongs to the row above here, while `left` below is already from the current
      // row.
      e[j] = std::max(e[j] - s.gap_extend, h[j] - s.gap_open);
      f = std::max(f - s.gap_extend, left - s.gap_open);
      // The 0 lets an alignment start afresh at any pair, which makes it local.
      const int value = std::max({0, diagonal + pair_score(a[i - 1], b[j - 1]), e[j], f});
      // The old h[j] must be saved before it is overwritten, as it is the diagonal neighbour of
      // the next column.
      diagonal = h[j];
      h[j] = left = value;
      best = std::max(best, value);
    }
  }
  return best;
}

// The alphabet must not be empty, or the upper bound would wrap around. The result depends on the
// generator's state, so adding a call changes all later draws.
std::string random_bases(std::mt19937& random, std::size_t length, const char* alphabet = "ACGT") {
  const std::string letters(alphabet);
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string bases;
  for (std::size_t i = 0; i < length; ++i) bases += letters[pick(random)];
  return bases;
}

// A copy with substitutions, insertions and deletions at the given rate.
std::string mutate(std::mt19937& random, const std::string& bases, double rate) {
  std::uniform_real_distribution<double> chance(0, 1);
  std::string out;
  for (char base : bases) {
    // One roll decides the fate of a base. At rate 0.15, below 0.05 deletes it, below 0.10 puts a
    // random base before it and below 0.15 replaces it, where the replacement may happen to be the
    // same letter.
    const double roll = chance(random);
    if (roll < rate / 3) continue;                                        // deletion
    if (roll < 2 * rate / 3) out += random_bases(random, 1) + base;       // insertion
    else if (roll < rate) out += random_bases(random, 1);                 // substitution
    else out += base;
  }
  return out;
}

// Earns the score again from the rows alone, without the aligner's own bookkeeping. The first
// column of a gap costs gap_open and later ones gap_extend; a gap that moves to the other row
// opens anew. Both rows must have the same length.
int rescore(const Alignment& alignment, const Scoring& s) {
  int score = 0;
  bool in_gap1 = false, in_gap2 = false;
  for (std::size_t i = 0; i < alignment.aligned1.size(); ++i) {
    const char a = alignment.aligned1[i], b = alignment.aligned2[i];
    if (a == '-') {
      score -= in_gap1 ? s.gap_extend : s.gap_open;
      in_gap1 = true, in_gap2 = false;
    } else if (b == '-') {
      score -= in_gap2 ? s.gap_extend : s.gap_open;
      in_gap2 = true, in_gap1 = false;
    } else {
      score += a == b && std::string("ACGT").find(a) != std::string::npos ? s.match : s.mismatch;
      in_gap1 = in_gap2 = false;
    }
  }
  return score;
}

std::string without_gaps(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

TEST(LocalAlignment, MatchesTheReferenceOnSeededRandomPairs) {
  std::mt19937 random(20261221);
  const Scoring scoring;
  for (int round = 0; round < 60; ++round) {
    // Stretches grow from 20 to 433 letters, and every fifth round mixes in N, R and Y, which must
    // never count as matches.
    const std::string stretch = random_bases(random, 20 + round * 7, round % 5 == 0 ? "ACGTNRY" : "ACGT");
    // The read is a damaged copy of half the stretch, from an offset of at most 12, so a real
    // alignment usually exists.
    std::string read = mutate(random, stretch.substr(round % 13, stretch.size() / 2), 0.15);
    // Deletions can remove every base, and an empty read would be refused with an exception.
    if (read.empty()) read = "A";
    const Alignment alignment = tavrel::aligner::align_local(stretch, read, scoring);
    ASSERT_EQ(alignment.score, reference_local_score(stretch, read, scoring)) << stretch << " / " << read;
    // Without a positive score there are no rows to check.
    if (alignment.score == 0) continue;
    // The rows are a real alignment of the two inputs that earns its score.
    EXPECT_EQ(rescore(alignment, scoring), alignment.score);
    // With the gaps taken out, each row must be one unbroken slice of its input, beginning at the
    // reported start.
    EXPECT_EQ(stretch.substr(alignment.start1, without_gaps(alignment.aligned1).size()), without_gaps(alignment.aligned1));
    EXPECT_EQ(read.substr(alignment.start2, without_gaps(alignment.aligned2).size()), without_gaps(alignment.aligned2));
    // Each column is a match, a mismatch or a gap, and none is counted twice.
    EXPECT_EQ(alignment.matches + alignment.mismatches + alignment.gaps, alignment.aligned1.size());
    EXPECT_EQ(static_cast<std::size_t>(std::count(alignment.match_line.begin(), alignment.match_line.end(), '|')),
              alignment.matches);
  }
}

TEST(LocalAlignment, RowsMatchLineAndCounts) {
  // One substitution and one base missing from the read.
  const Alignment alignment = tavrel::aligner::align_local("TTTTGATTACAGATTACAGGGG", "GATTCCAGTTACA");
  // The four T before the match are skipped, hence start1 is 4. The fifth column pairs A with C (a
  // dot in the match line) and the ninth pairs A with a gap (a blank).
  EXPECT_EQ(alignment.aligned1, "GATTACAGATTACA");
  EXPECT_EQ(alignment.aligned2, "GATTCCAG-TTACA");
  EXPECT_EQ(alignment.match_line, "||||.||| |||||");
  EXPECT_EQ(alignment.start1, 4u);
  EXPECT_EQ(alignment.start2, 0u);
  EXPECT_EQ(alignment.matches, 12u);
  EXPECT_EQ(alignment.mismatches, 1u);
  EXPECT_EQ(alignment.gaps, 1u);
  // Identity is taken over all 14 columns, the gap included: 12 / 14 is about 85.7 percent.
  EXPECT_NEAR(alignment.identity(), 100.0 * 12 / 14, 1e-9);
}

TEST(LocalAlignment, RefusesEmptyAndOversizedInputs) {
  EXPECT_THROW(tavrel::aligner::align_local("", "ACGT"), std::invalid_argument);
  EXPECT_THROW(tavrel::aligner::align_local("ACGT", ""), std::invalid_argument);
  // Past the full matrix, the stretch and the read each have a limit of their own.
  const std::string huge(tavrel::aligner::kMaxStretchBases + 1, 'A');
  // One base over the stretch's limit with a short read, then one base over the read's limit, so
  // that each check is reached on its own.
  EXPECT_THROW(tavrel::aligner::align_local(huge, std::string(1024, 'A')), std::invalid_argument);
  EXPECT_THROW(tavrel::aligner::align_local(std::string(1 << 20, 'A'), std::string(tavrel::aligner::kMaxReadBases + 1, 'A')),
               std::invalid_argument);
  // Nothing in common: no alignment, no failure.
  const Alignment none = tavrel::aligner::align_local("AAAAAAAA", "CCCC");
  // A score of 0 goes with empty rows, and callers must expect this result.
  EXPECT_EQ(none.score, 0);
  EXPECT_TRUE(none.aligned1.empty());
}

TEST(BothStrands, KeepsTheBetterStrandAndTurnsTheTraceWithIt) {
  const SequenceRecord trace = tavrel::aligner::read_sequence_file(tavrel::testing::test_data_dir() / "abi" / "3730.ab1");
  std::mt19937 random(7);
  // The stretch carries the other strand of the read's good middle part.
  const std::string middle = trace.bases.substr(100, 500);
  // The read's bases 100 to 599 are hidden as their reverse complement between random flanks, so
  // the read fits well only after being turned.
  const std::string stretch = random_bases(random, 300) + tavrel::core::reverse_complement(middle) + random_bases(random, 300);
  const auto result = tavrel::aligner::align_both_strands(stretch, trace);
  EXPECT_EQ(result.alignment.strand, Strand::antisense);
  EXPECT_GE(result.alignment.identity(), 95.0);
  // The whole read is turned, not just the part that aligned.
  EXPECT_EQ(result.oriented_read.bases, tavrel::core::reverse_complement(trace.bases));
  ASSERT_TRUE(result.oriented_read.trace);
  // The qualities must run backwards along with the bases, or they would describe the wrong
  // letters.
  EXPECT_EQ(result.oriented_read.trace->quality.front(), trace.trace->quality.back());

  // The same stretch on the sense strand; a tie (a palindrome) stays sense.
  const std::string sense_stretch = tavrel::core::reverse_complement(stretch);
  // Turning the stretch brings the middle part back as it was read, so the same read now fits
  // without turning.
  EXPECT_EQ(tavrel::aligner::align_both_strands(sense_stretch, trace).alignment.strand, Strand::sense);
  SequenceRecord palindrome;
  palindrome.bases = "GAATTC";
  // GAATTC is its own reverse complement, so both strands score the same.
  EXPECT_EQ(tavrel::aligner::align_both_strands("TTGAATTCTT", palindrome).alignment.strand, Strand::sense);
}

TEST(HandBack, PayloadCarriesTheEntryKeysAndTheOrientedTrace) {
  const SequenceRecord trace = tavrel::aligner::read_sequence_file(tavrel::testing::test_data_dir() / "abi" / "310.ab1");
  SequenceRecord stretch;
  stretch.name = "from Tavrel";
  // Taken from the other strand, so the payload must carry a turned trace and not the one read
  // from the file.
  stretch.bases = tavrel::core::reverse_complement(trace.bases.substr(50, 400));
  const auto reference = tavrel::aligner::plain_reference(stretch);
  const auto result = tavrel::aligner::align_read(reference, trace);
  const auto payload = tavrel::aligner::alignment_payload(reference, result);
  std::vector<std::string> keys;
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  // Compared as a list, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "seq1", "seq2", "aligned1", "aligned2", "match_line", "strand_used",
                                             "score", "ab1_path", "trace_hires", "seq2_name"}));
  EXPECT_EQ(payload["strand_used"], "antisense");
  EXPECT_EQ(payload["seq2_name"], "310.ab1");
  EXPECT_EQ(payload["ab1_path"], trace.trace_path.string());
  EXPECT_EQ(payload["seq1"], stretch.bases);
  const auto& hires = payload["trace_hires"];
  for (const char* channel : {"A", "C", "G", "T"}) EXPECT_EQ(hires[channel].size(), trace.trace->channels[0].size());
  // Checked against the read inside the result, which is already turned, and not against `trace`.
  EXPECT_EQ(hires["peaks"], result.read.trace->peaks);
  EXPECT_EQ(hires["quality"], result.read.trace->quality);
  // Channel 0 belongs to A after the turning too.
  EXPECT_EQ(hires["A"].get<std::vector<int>>(), result.read.trace->channels[0]);

  // A read without a trace: the trace member is left out altogether, while ab1_path stays as an
  // empty string.
  SequenceRecord fasta;
  fasta.name = "my read";
  fasta.bases = trace.bases.substr(60, 200);
  const auto plain = tavrel::aligner::alignment_payload(reference, tavrel::aligner::align_read(reference, fasta));
  EXPECT_FALSE(plain.contains("trace_hires"));
  EXPECT_EQ(plain["ab1_path"], "");
  // The entry is named after the stretch, and the read's name goes to seq2_name.
  EXPECT_EQ(plain["name"], "from Tavrel");
  EXPECT_EQ(plain["seq2_name"], "my read");
}

TEST(HandBack, PostReachesThePendingListAndReportsRefusals) {
  tavrel::testing::TempDir dir;
  tavrel::testing::InProcessService service(tavrel::testing::make_test_context(dir.path()));
  // The real service on its own port, so the posting code is tested together with the rules that
  // accept or refuse an entry.
  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/save-alignment";
  SequenceRecord stretch{"s", "ACGTACGTTTGACCA", {}, {}};
  SequenceRecord read{"r", "ACGTTTGAC", {}, {}};
  const auto reference = tavrel::aligner::plain_reference(stretch);
  const auto payload = tavrel::aligner::alignment_payload(reference, tavrel::aligner::align_read(reference, read));
  const auto saved = tavrel::aligner::post_alignment(url, payload);
  ASSERT_TRUE(saved.ok) << saved.error;
  auto client = service.client();
  const auto pending = nlohmann::json::parse(tavrel::testing::get(*client, "/api/pending-alignments").body)["alignments"];
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["id"], saved.id);
  // The read occurs unchanged in the stretch from index 4, so its row has no gaps.
  EXPECT_EQ(pending[0]["aligned2"], "ACGTTTGAC");

  // The service's own message must come through in the error, not just the fact of a refusal.
  const auto refused = tavrel::aligner::post_alignment(url, {{"name", "no alignment"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("Alignment data required"), std::string::npos) << refused.error;
  // Nothing is expected to listen on port 1, so the connection itself fails and must be reported
  // as a result, not thrown.
  const auto unreachable = tavrel::aligner::post_alignment("http://127.0.0.1:1/api/save-alignment", payload);
  EXPECT_FALSE(unreachable.ok);
  EXPECT_NE(unreachable.error.find("cannot reach the service"), std::string::npos) << unreachable.error;
}

}  // namespace
