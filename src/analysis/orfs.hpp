#pragma once
// Open reading frames on all six frames, and the translation of one frame.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.hpp"

namespace tavrel::analysis {

// The shortest ORF a scan reports (bases), as a request may set it.
inline constexpr core::LimitedInteger kOrfMinLength{.fallback = 100, .smallest = 30, .largest = 2000};
// The frame to translate: 0-2 on "+", 3-5 on "-".
inline constexpr core::LimitedInteger kTranslationFrame{.fallback = 0, .smallest = 0, .largest = 5};

struct OrfRecord {
  long long start = 0;  // 1-based, on the forward strand
  long long end = 0;    // inclusive, always greater than start
  std::string strand;   // "+" or "-"
  int frame = 0;        // 0, 1 or 2 on the ORF's own strand
  long long length = 0; // from the A of ATG to the last base of the stop codon
  std::string translation;
  bool operator==(const OrfRecord&) const = default;
};

// IUPAC-cleaned, then U replaced by T: the letters the ORF scan and the frame
// translation count positions on.
std::string clean_for_translation(std::string_view seq);

// Every ATG followed in frame by a stop codon, at least `min_length` bases
// from the A to the end of the stop, scanned "+" frames 0-2 then "-" frames
// 0-2. A scan resumes after each stop codon it reached, so an in-frame ATG
// inside an ORF never starts one of its own. Linear in the sequence length.
// Without the sequence toolkit there are no ORFs.
std::vector<OrfRecord> detect_orfs(std::string_view seq, long long min_length = kOrfMinLength.fallback,
                                   bool has_seq_toolkit = true);

// Frames 0-2 read the forward strand from offset 0-2, frames 3-5 the reverse
// complement (ambiguity codes complemented too) from offset 0-2; every whole
// codon is translated, stops as '*'.
// `frame` must lie in 0-5. Without the sequence toolkit the translation is "".
std::string translate_frame(std::string_view seq, int frame, bool has_seq_toolkit = true);

// All six frames at once, in frame order 0 to 5: each equal to translate_frame
// of that frame.
std::array<std::string, 6> translate_all_frames(std::string_view seq, bool has_seq_toolkit = true);

}  // namespace tavrel::analysis
