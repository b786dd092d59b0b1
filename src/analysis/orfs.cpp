#include "analysis/orfs.hpp"

#include "core/sequence.hpp"
#include "core/translation.hpp"

namespace tavrel::analysis {
namespace {

bool is_start_codon(std::string_view strand, std::size_t i) {
  return strand[i] == 'A' && strand[i + 1] == 'T' && strand[i + 2] == 'G';
}

// Only the plain codons TAA, TAG and TGA: a codon with an ambiguity code is
// never a stop for the scan, even where every reading of it would be one.
bool is_stop_codon(std::string_view strand, std::size_t j) {
  if (strand[j] != 'T') return false;
  const char second = strand[j + 1];
  const char third = strand[j + 2];
  return (second == 'A' && (third == 'A' || third == 'G')) || (second == 'G' && third == 'A');
}

// One frame of one strand. The literal stepping looks, at every ATG, for the
// next in-frame stop and resumes after it. When no stop is left downstream,
// no later ATG of this frame can find one either, so the frame ends there:
// this keeps a stop-free stretch from being searched once per ATG.
void scan_frame(std::string_view strand, int frame, const char* label, long long min_length,
                std::vector<OrfRecord>& orfs) {
  const std::size_t n = strand.size();
  const bool reverse = label[0] == '-';
  std::size_t i = static_cast<std::size_t>(frame);
  while (i + 3 <= n) {
    if (!is_start_codon(strand, i)) {
      i += 3;
      continue;
    }
    std::size_t j = i + 3;
    while (j + 3 <= n && !is_stop_codon(strand, j)) j += 3;
    if (j + 3 > n) return;
    const long long length = static_cast<long long>(j + 3 - i);
    if (length >= min_length) {
      OrfRecord orf;
      const auto first = static_cast<long long>(i);
      const auto stop = static_cast<long long>(j);
      const auto total = static_cast<long long>(n);
      orf.start = reverse ? total - stop - 2 : first + 1;
      orf.end = reverse ? total - first : stop + 3;
      orf.strand = label;
      orf.frame = frame;
      orf.length = length;
      orf.translation = core::translate_to_stop(strand.substr(i, j + 3 - i));
      orfs.push_back(std::move(orf));
    }
    i = j + 3;
  }
}

// Frames 0-2 from the forward strand, 3-5 read backwards from it as the reverse strand.
std::string translate_cleaned_frame(std::string_view forward, int frame) {
  const auto offset = static_cast<std::size_t>(frame % 3);
  if (frame >= 3) return core::translate_reverse_strand(forward, offset);
  return offset < forward.size() ? core::translate(forward.substr(offset)) : "";
}

}  // namespace

std::string clean_for_translation(std::string_view seq) { return core::iupac_clean_u_as_t(seq); }

std::vector<OrfRecord> detect_orfs(std::string_view seq, long long min_length, bool has_seq_toolkit) {
  if (!has_seq_toolkit) return {};
  const std::string forward = clean_for_translation(seq);
  if (static_cast<long long>(forward.size()) < min_length) return {};
  const std::string reverse = core::reverse_complement_codes(forward);
  std::vector<OrfRecord> orfs;
  for (int frame = 0; frame < 3; ++frame) scan_frame(forward, frame, "+", min_length, orfs);
  for (int frame = 0; frame < 3; ++frame) scan_frame(reverse, frame, "-", min_length, orfs);
  return orfs;
}

std::string translate_frame(std::string_view seq, int frame, bool has_seq_toolkit) {
  if (!has_seq_toolkit) return "";
  return translate_cleaned_frame(clean_for_translation(seq), frame);
}

std::array<std::string, 6> translate_all_frames(std::string_view seq, bool has_seq_toolkit) {
  std::array<std::string, 6> translations;
  if (!has_seq_toolkit) return translations;
  const std::string forward = clean_for_translation(seq);  // cleaned once for all six frames
  for (int frame = 0; frame < 6; ++frame) translations[frame] = translate_cleaned_frame(forward, frame);
  return translations;
}

}  // namespace tavrel::analysis
