/*
 * Aligns single reads to the stretch, then combines the usable ones into a list of differences and
 * a consensus. Aligning a read leaves its trim range and start2 counted in the whole oriented
 * read, and the column index methods and quality lookups depend on that. Differences are collected
 * column by column for each read and merged across reads. Their CDS effects come last, because a
 * changed codon is read from the consensus of all usable reads. Poor reads keep their result but
 * add nothing to differences, coverage or consensus.
 */
#include "aligner/core/reads.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

#include "core/sequence.hpp"
#include "core/translation.hpp"

namespace tavrel::aligner {
namespace {

// Upper case only; a lowercase letter counts as ambiguous throughout this code.
bool is_acgt(char base) { return base == 'A' || base == 'C' || base == 'G' || base == 'T'; }

std::string percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The read's 1-based position as loaded, from its index as aligned.
long loaded_position(const ReadAlignment& read, long index) {
  // An antisense read was reversed, so its positions count down: of 100 bases, index 0 is loaded
  // position 100 and index 99 is position 1.
  const long size = static_cast<long>(read.read.bases.size());
  return read.alignment.strand == Strand::sense ? index + 1 : size - index;
}

// Stretch index of a plasmid position, when the stretch holds it.
std::optional<std::size_t> stretch_index_of(const Reference& reference, long position) {
  long offset = position - reference.first;
  // The remainder of a negative number is negative in C++, hence the second step. On a 5000-base
  // circle with first at 4900, position 50 gives -4850, then 150.
  if (reference.map_length > 0) offset = ((offset % reference.map_length) + reference.map_length) % reference.map_length;
  if (offset < 0 || offset >= static_cast<long>(reference.record.bases.size())) return std::nullopt;
  return static_cast<std::size_t>(offset);
}

// The plasmid positions of a feature's bases in coding order.
std::vector<long> coding_positions(const Reference& reference, const MapFeature& feature) {
  // Positions are 1-based. On a circle of 5000, a segment from 4990 to 10 yields 4990 to 5000 and
  // then 1 to 10, 21 positions in all. Without a map length such a segment yields none.
  std::vector<long> positions;
  for (const auto& [first, last] : feature.segments) {
    if (first <= last) {
      for (long p = first; p <= last; ++p) positions.push_back(p);
    } else if (reference.map_length > 0) {  // across the origin
      for (long p = first; p <= reference.map_length; ++p) positions.push_back(p);
      for (long p = 1; p <= last; ++p) positions.push_back(p);
    }
  }
  // The list is reversed as a whole, so the segments change order as well as their bases.
  // Complementing is left to the caller.
  if (feature.strand == '-') std::reverse(positions.begin(), positions.end());
  return positions;
}

char complement(char base) { return core::reverse_complement(std::string(1, base))[0]; }

// What a difference does to the CDS features it lies in. The changed codon
// takes the reads' consensus at its other positions, so two changes in one
// codon give one amino-acid change.
std::string effect_in_cds(const Reference& reference, const std::string& consensus, const Difference& difference) {
  std::string effects;
  const long position = reference.position_of(difference.stretch_index);
  for (const MapFeature& feature : reference.features) {
    if (feature.type != "CDS") continue;
    const std::vector<long> coding = coding_positions(reference, feature);
    const auto at = std::find(coding.begin(), coding.end(), position);
    if (at == coding.end()) continue;
    std::string effect;
    if (difference.kind == DifferenceKind::mismatch) {
      const std::size_t k = static_cast<std::size_t>(at - coding.begin());
      // k counts coding bases from 0. For k = 35 the codon starts at 33, is numbered 33 / 3 + 1 =
      // 12, and the changed base is its third, 35 % 3 = 2.
      const std::size_t codon_start = k - k % 3;
      // An incomplete codon at the end of the feature has no amino acid to report.
      if (codon_start + 3 > coding.size()) continue;
      std::string before, after;
      for (std::size_t i = codon_start; i < codon_start + 3; ++i) {
        const std::optional<std::size_t> index = stretch_index_of(reference, coding[i]);
        // The codon runs past the selected stretch. Stopping here leaves it shorter than three
        // bases, and the length check below then skips the feature.
        if (!index) break;
        const char base = reference.record.bases[*index];
        // Without coverage, or where the consensus is a deletion or N, the reference base stands
        // in so the codon can still be translated.
        const char agreed = is_acgt(consensus[*index]) ? consensus[*index] : base;
        before += feature.strand == '-' ? complement(base) : base;
        after += feature.strand == '-' ? complement(agreed) : agreed;
      }
      if (before.size() != 3 || after.size() != 3) continue;
      const char called = difference.read_bases[0];
      // The difference's own call replaces the consensus at its position, so a change seen in a
      // minority of reads still shows its own effect.
      after[k % 3] = feature.strand == '-' ? complement(called) : called;
      const char old_amino = core::translate_codon(before[0], before[1], before[2]);
      const char new_amino = core::translate_codon(after[0], after[1], after[2]);
      const std::string codon = std::to_string(codon_start / 3 + 1);
      effect = feature.name + ": " + old_amino + codon + new_amino + (old_amino == new_amino ? " silent" : "") + " (" +
               before + ">" + after + ")";
    } else if (difference.kind != DifferenceKind::ambiguous) {
      // One of the two strings is empty for an insertion or deletion, so the larger size is its
      // length: 3 bases stay in frame, 4 shift it.
      const std::size_t length = std::max(difference.reference_bases.size(), difference.read_bases.size());
      effect = feature.name + (length % 3 == 0 ? ": in-frame " + std::string(difference_kind_name(difference.kind))
                                               : ": frameshift");
    }
    // Overlapping CDS features each add their part, separated by "; ".
    if (!effect.empty()) effects += (effects.empty() ? "" : "; ") + effect;
  }
  return effects;
}

// Carries the position in this one read beside the difference until merging moves it into the list
// of positions.
struct ReadDifference {
  Difference difference;
  long read_position = 0;
};

// Walks the alignment columns once. A run of gaps in the same sequence becomes one entry, while
// neighbouring mismatches stay separate entries.
std::vector<ReadDifference> differences_of(const ReadAlignment& read) {
  std::vector<ReadDifference> found;
  const Alignment& alignment = read.alignment;
  const std::vector<long> read_index = read.read_index_of_columns();
  const std::vector<long> stretch_index = read.stretch_index_of_columns();
  for (std::size_t column = 0; column < alignment.aligned1.size();) {
    const char reference_base = alignment.aligned1[column];
    const char read_base = alignment.aligned2[column];
    ReadDifference entry;
    Difference& difference = entry.difference;
    std::size_t next = column + 1;
    if (reference_base == '-' || read_base == '-') {
      const bool insertion = reference_base == '-';
      difference.kind = insertion ? DifferenceKind::insertion : DifferenceKind::deletion;
      while (next < alignment.aligned1.size() && (insertion ? alignment.aligned1[next] : alignment.aligned2[next]) == '-') {
        ++next;
      }
      for (std::size_t c = column; c < next; ++c) {
        (insertion ? difference.read_bases : difference.reference_bases) += insertion ? alignment.aligned2[c] : alignment.aligned1[c];
      }
      // A gap before the stretch's first base would have index -1, which the unsigned field can't
      // hold, so it is clamped to 0.
      difference.stretch_index = static_cast<std::size_t>(std::max(0L, stretch_index[column]));
      // A deletion is as good as the calls on either side of it.
      const long before = column > 0 ? read_index[column - 1] : -1;
      const long after = next < read_index.size() ? read_index[next] : -1;
      if (insertion) {
        // An inserted run is rated by its best call, and its position is that of the run's first
        // column, even on the antisense strand.
        for (std::size_t c = column; c < next; ++c) difference.quality = std::max(difference.quality, read.quality_at(read_index[c]));
        entry.read_position = loaded_position(read, read_index[column]);
      } else {
        const int q1 = before >= 0 ? read.quality_at(before) : -1;
        const int q2 = after >= 0 ? read.quality_at(after) : -1;
        // The weaker neighbour decides: qualities 40 and 15 give 15. If one side is unknown (-1)
        // the maximum picks the known one, and -1 remains only if both are unknown.
        difference.quality = q1 < 0 || q2 < 0 ? std::max(q1, q2) : std::min(q1, q2);
        // No read base lies in a deletion, so it is placed at the call before it in alignment
        // order.
        entry.read_position = loaded_position(read, std::max(0L, before));
      }
    } else if (!is_acgt(read_base)) {
      // Tested before the mismatch case, since an N usually differs from the reference too. An N
      // is reported even where the reference also has N.
      difference.kind = DifferenceKind::ambiguous;
    } else if (read_base != reference_base) {
      difference.kind = DifferenceKind::mismatch;
    } else {
      column = next;
      continue;
    }
    // Gap entries filled these fields above from their whole run; these two kinds concern a single
    // column.
    if (difference.kind == DifferenceKind::ambiguous || difference.kind == DifferenceKind::mismatch) {
      difference.reference_bases = std::string(1, reference_base);
      difference.read_bases = std::string(1, read_base);
      difference.stretch_index = static_cast<std::size_t>(stretch_index[column]);
      difference.quality = read.quality_at(read_index[column]);
      entry.read_position = loaded_position(read, read_index[column]);
    }
    found.push_back(std::move(entry));
    column = next;
  }
  return found;
}

}  // namespace

// These words also appear in the report and in the effect text of in-frame changes.
const char* difference_kind_name(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::mismatch: return "mismatch";
    case DifferenceKind::insertion: return "insertion";
    case DifferenceKind::deletion: return "deletion";
    case DifferenceKind::ambiguous: return "ambiguous call";
  }
  return "";
}

std::size_t ReadAlignment::aligned_bases() const {
  return static_cast<std::size_t>(
      std::count_if(alignment.aligned2.begin(), alignment.aligned2.end(), [](char c) { return c != '-'; }));
}

// Callers pass signed column indexes; a gap's -1 converts to a huge unsigned value, fails the
// range test and so comes back as unknown.
int ReadAlignment::quality_at(std::size_t read_index) const {
  if (!read.trace || !read.trace->has_quality || read_index >= read.trace->quality.size()) return -1;
  return read.trace->quality[read_index];
}

// Counts on from start2, which must already include the trimmed front. With start2 5, "AC-G" gives
// 5, 6, -1, 7.
std::vector<long> ReadAlignment::read_index_of_columns() const {
  std::vector<long> indexes;
  long next = static_cast<long>(alignment.start2);
  for (const char base : alignment.aligned2) indexes.push_back(base == '-' ? -1 : next++);
  return indexes;
}

// With start1 5, "AC-G" gives 5, 6, 6, 7: the gap repeats the base before it, which anchors an
// insertion.
std::vector<long> ReadAlignment::stretch_index_of_columns() const {
  std::vector<long> indexes;
  long next = static_cast<long>(alignment.start1);
  for (const char base : alignment.aligned1) indexes.push_back(base == '-' ? next - 1 : next++);
  return indexes;
}

// Trims, aligns only the kept calls, then shifts the result back to the full read and judges it. A
// read without quality values is kept whole.
ReadAlignment align_read(const Reference& reference, const SequenceRecord& read, const ReadOptions& options) {
  ReadAlignment result;
  const std::size_t size = read.bases.size();
  TrimRange trim{0, size};
  if (read.trace && read.trace->has_quality) {
    trim = mott_trim(read.trace->quality, options.error_limit);
    result.quality_trimmed = true;
  }
  // Nothing is left to align, and align_both_strands is not called. The read comes back in its
  // loaded orientation with an empty alignment.
  if (trim.size() == 0) {
    result.read = read;
    result.trim = trim;
    result.poor = true;
    result.poor_reason = "no call passes the quality limit";
    return result;
  }
  // Only name and kept bases are passed on. The full read, with its trace and trimmed ends, is
  // oriented separately below.
  SequenceRecord kept;
  kept.name = read.name;
  kept.bases = read.bases.substr(trim.begin, trim.size());
  const StrandAlignment best = align_both_strands(reference.record.bases, kept, options.scoring);
  result.alignment = best.alignment;
  if (best.alignment.strand == Strand::antisense) {
    result.read = reverse_complement_record(read);
    // Mirrors the half-open range onto the reversed read: of 100 bases, 10 to 80 becomes 20 to 90.
    result.trim = TrimRange{size - trim.end, size - trim.begin};
  } else {
    result.read = read;
    result.trim = trim;
  }
  // The aligner counted from the first kept call. With 20 calls trimmed in front, start2 3 becomes
  // 23. This needs result.trim in its final orientation, so it follows both branches.
  result.alignment.start2 += result.trim.begin;
  const std::size_t aligned = result.aligned_bases();
  // Tested first so that an empty alignment gets its own reason rather than the one about too few
  // aligned bases.
  if (aligned == 0) {
    result.poor = true;
    result.poor_reason = "no alignment on either strand";
  } else if (static_cast<double>(aligned) < kPoorAlignedShare * static_cast<double>(trim.size())) {
    // The comparison is strict: of 600 kept calls, 299 aligned make the read poor and 300 do not.
    result.poor = true;
    result.poor_reason = "only " + std::to_string(aligned) + " of " + std::to_string(trim.size()) +
                         " trimmed bases aligned";
  } else if (result.alignment.identity() < kPoorIdentity) {
    result.poor = true;
    result.poor_reason = "identity " + percent(result.alignment.identity()) + "% is under " + percent(kPoorIdentity) + "%";
  }
  return result;
}

Pileup build_pileup(const Reference& reference, const std::vector<ReadAlignment>& reads);

std::vector<Difference> find_differences(const Reference& reference, const std::vector<ReadAlignment>& reads) {
  using Key = std::tuple<std::size_t, int, std::string, std::string>;
  // The key starts with the stretch index, so going through the map yields stretch order; at the
  // same index the kind decides, in enum order. Reads merge only if both base strings match as
  // well.
  std::map<Key, Difference> merged;
  for (std::size_t r = 0; r < reads.size(); ++r) {
    if (reads[r].poor) continue;
    for (ReadDifference& entry : differences_of(reads[r])) {
      Difference& found = entry.difference;
      const Key key{found.stretch_index, static_cast<int>(found.kind), found.reference_bases, found.read_bases};
      auto [at, inserted] = merged.try_emplace(key, found);
      Difference& difference = at->second;
      // An unknown quality of -1 loses to any known one.
      if (!inserted) difference.quality = std::max(difference.quality, found.quality);
      // Both lists grow together, so entry i of one belongs to entry i of the other.
      difference.reads.push_back(r);
      difference.read_positions.push_back(entry.read_position);
    }
  }
  // Needed before any effect is worked out, since codons take their other bases from this
  // consensus.
  const Pileup pileup = build_pileup(reference, reads);
  std::vector<Difference> differences;
  for (auto& [key, difference] : merged) {
    difference.effect = effect_in_cds(reference, pileup.consensus, difference);
    differences.push_back(std::move(difference));
  }
  return differences;
}

Pileup build_pileup(const Reference& reference, const std::vector<ReadAlignment>& reads) {
  const std::size_t size = reference.record.bases.size();
  Pileup pileup;
  pileup.coverage.assign(size, 0);
  // Votes per stretch base: A, C, G, T, N (any other call) and '-' (deletion).
  std::vector<std::array<int, 6>> votes(size, std::array<int, 6>{});
  // A letter's place here is its vote index; the literal 4 for N and 5 for a deletion below depend
  // on this order.
  static const std::string kVoteLetters = "ACGTN-";
  for (const ReadAlignment& read : reads) {
    if (read.poor) continue;
    const Alignment& alignment = read.alignment;
    std::size_t stretch = alignment.start1;
    for (std::size_t column = 0; column < alignment.aligned1.size(); ++column) {
      // Inserted bases have no stretch position, so they get no vote and the stretch index stays
      // put.
      if (alignment.aligned1[column] == '-') continue;
      const char base = alignment.aligned2[column];
      const std::size_t vote = base == '-' ? 5 : is_acgt(base) ? kVoteLetters.find(base) : 4;
      ++votes[stretch][vote];
      // A deletion counts as coverage: the read spans the base even though it lacks it.
      ++pileup.coverage[stretch];
      ++stretch;
    }
  }
  pileup.consensus.assign(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    if (pileup.coverage[i] == 0) continue;
    const auto& count = votes[i];
    const int best = *std::max_element(count.begin(), count.end());
    // npos when the reference has a letter outside A, C, G, T and N; it must be ruled out before
    // it is used as an index below.
    const std::size_t reference_vote = kVoteLetters.find(reference.record.bases[i]);
    // A tie keeps the reference's base when it is among the best, N otherwise.
    const int tied = static_cast<int>(std::count(count.begin(), count.end(), best));
    // With two votes each for A and G, a reference G keeps G, while a reference C gives N. Three A
    // against one G gives A whatever the reference says.
    if (tied == 1) pileup.consensus[i] = kVoteLetters[static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin())];
    else pileup.consensus[i] = reference_vote != std::string::npos && count[reference_vote] == best ? reference.record.bases[i] : 'N';
  }
  return pileup;
}

}  // namespace tavrel::aligner
