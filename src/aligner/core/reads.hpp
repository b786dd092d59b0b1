#pragma once
// Reads against one reference: quality trimming, the better strand, the
// judgement of a poor read, the differences the reads show (with codon and
// amino-acid changes inside CDS features), and the consensus with coverage.
#include <cstddef>
#include <string>
#include <vector>

#include "aligner/core/alignment.hpp"
#include "aligner/core/reference.hpp"
#include "aligner/core/trim.hpp"

namespace tavrel::aligner {

// Calls below this Phred quality are low-quality calls.
inline constexpr int kLowQuality = 20;
// A read is poor when less than this share of its trimmed calls aligned, or
// its identity is under kPoorIdentity percent.
inline constexpr double kPoorAlignedShare = 0.5;
inline constexpr double kPoorIdentity = 90.0;

struct ReadOptions {
  double error_limit = kDefaultTrimErrorLimit;
  Scoring scoring;
};

struct ReadAlignment {
  SequenceRecord read;         // as aligned: the other strand reverse-complemented, with its trace
  Alignment alignment;         // of the trimmed calls; start2 counts in `read`
  TrimRange trim;              // the kept calls, in `read`
  bool quality_trimmed = false;  // false: the read has no quality values and is aligned whole
  bool poor = false;
  std::string poor_reason;     // why the read is poor, or empty

  std::size_t aligned_bases() const;  // read calls inside the alignment
  int quality_at(std::size_t read_index) const;  // -1 without quality values
  // Read position (0-based, in `read`) of each alignment column; -1 for a gap.
  std::vector<long> read_index_of_columns() const;
  // Stretch position (0-based) of each alignment column; for a gap in the
  // stretch, the position of the stretch base before it.
  std::vector<long> stretch_index_of_columns() const;
};

// Trims `read` by quality, aligns the kept calls on the better strand.
// Throws std::invalid_argument when the sizes cannot be aligned.
ReadAlignment align_read(const Reference& reference, const SequenceRecord& read, const ReadOptions& options = {});

enum class DifferenceKind { mismatch, insertion, deletion, ambiguous };
const char* difference_kind_name(DifferenceKind kind);  // "mismatch", "insertion", "deletion", "ambiguous call"

struct Difference {
  DifferenceKind kind = DifferenceKind::mismatch;
  std::size_t stretch_index = 0;  // first stretch base concerned; for an insertion the base before it
  std::string reference_bases;    // empty for an insertion
  std::string read_bases;         // empty for a deletion
  std::vector<std::size_t> reads; // which reads show it (indexes into the read list)
  std::vector<long> read_positions;  // 1-based position in each of those reads, as loaded
  int quality = -1;               // the best quality among the calls that show it; -1 unknown
  std::string effect;             // inside a CDS: "lacZ: D12E (GAC>GAA)", "lacZ: frameshift", ...
  bool low_quality() const { return quality >= 0 && quality < kLowQuality; }
};

// Differences of all usable (not poor) reads, merged where reads agree, in
// stretch order.
std::vector<Difference> find_differences(const Reference& reference, const std::vector<ReadAlignment>& reads);

struct Pileup {
  std::string consensus;      // per stretch base: the majority call, '-' for a deletion, ' ' without coverage
  std::vector<int> coverage;  // per stretch base: how many usable reads cover it
};

Pileup build_pileup(const Reference& reference, const std::vector<ReadAlignment>& reads);

}  // namespace tavrel::aligner
