#pragma once
// The exact ungapped window search behind feature detection: q-grams shared
// on one diagonal pick the candidate windows, and every candidate is compared
// position by position, so the windows and identities are those of comparing
// every window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::analysis {

struct IdentityMatch {
  long long start = 0;  // 1-based
  long long end = 0;    // inclusive
  double identity = 0.0;
  bool operator==(const IdentityMatch&) const = default;
};

// Positions of equal characters among the first `length` of `a` and `b`.
std::size_t count_equal_positions(const char* a, const char* b, std::size_t length);

// Smallest number of equal positions whose identity, computed as the literal
// comparison does (count / length in double), reaches the threshold; nullopt
// when not even a full match does.
std::optional<std::size_t> minimum_equal_positions(std::size_t length, double min_identity);

inline constexpr std::size_t kMaxGramLength = 8;

// A pattern made ready for searching many texts: whether it is pure ACGT, and
// the codes of its disjoint q-grams for the gram lengths long patterns use.
class PreparedPattern {
 public:
  explicit PreparedPattern(std::string sequence);
  const std::string& sequence() const { return sequence_; }
  bool is_acgt() const { return is_acgt_; }
  // Codes of the grams starting at 0, q, 2q, ...; nullptr when not kept for this q.
  const std::vector<std::uint32_t>* disjoint_codes(std::size_t q) const;

 private:
  std::string sequence_;
  bool is_acgt_;
  std::array<std::vector<std::uint32_t>, kMaxGramLength + 1> disjoint_codes_;
};

// Positions of the q-grams that start in one stretch of an ACGT text, grouped
// by gram code, ascending within a group; each group ends with kEnd, which is
// above every position.
struct GramIndex {
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;
  std::vector<std::uint32_t> bucket_start;  // 4^q + 1 entries
  std::vector<std::uint32_t> positions;
};
// Indexes the grams starting at `first` up to, not including, `end` (both
// positions in the text); reuses the index's storage.
void build_gram_index(std::string_view acgt_text, std::size_t q, std::size_t first, std::size_t end, GramIndex& index);

// Searches one text for many patterns at once. The window offsets are taken
// in blocks: for each block, the grams of the stretch of text that its windows
// cover are indexed, and every pattern counts its grams' hits on the block's
// diagonals, so the index and the counters stay in the processor's caches
// however long the text is.
class SlidingMatcher {
 public:
  explicit SlidingMatcher(std::string_view text);

  // For each pattern, every window whose identity reaches `min_identity`, in window order.
  std::vector<std::vector<IdentityMatch>> matches(const std::vector<const PreparedPattern*>& patterns,
                                                  double min_identity);
  std::vector<IdentityMatch> matches(std::string_view pattern, double min_identity);

 private:
  // Which q-grams of the pattern are looked up, and how many must hit one diagonal.
  struct FilterPlan {
    std::size_t q = 0;
    std::size_t step = 1;  // 1: every overlapping gram; q: disjoint grams
    std::size_t shared_needed = 0;
  };
  struct Search;

  std::optional<FilterPlan> cheapest_plan(std::size_t length, std::size_t mismatches,
                                          const std::array<bool, kMaxGramLength + 1>& indexed) const;
  void count_block(Search& search, std::size_t block);
  template <typename Count>
  std::vector<Count>& counters();

  std::string_view text_;
  bool text_is_acgt_;
  std::array<GramIndex, kMaxGramLength + 1> indexes_;  // of the current block
  std::size_t block_length_ = 0;                       // offsets of the longest search, at most one block
  // Diagonal counters of one block of offsets, as narrow as the pattern's gram
  // count allows; all zero between uses.
  std::vector<std::uint8_t> counts8_;
  std::vector<std::uint16_t> counts16_;
  std::vector<std::uint32_t> counts32_;
};

// Many patterns made ready to search short texts together. Each pattern's
// q-gram plan is fixed beforehand and the grams of all patterns are indexed
// by code, so a search reads the text once per gram length and sets up
// nothing per pattern but a small ring of diagonal counters, reused as the
// text is read, so that the counters stay in the processor's caches. Finds
// the same windows as SlidingMatcher, which serves longer texts, texts with
// other characters than A, C, G and T, and the patterns no plan fits.
class ShortTextMatcher {
 public:
  // Measured with the shipped library: 2 to 4 times as fast as a
  // SlidingMatcher up to 8 kb; at 10 kb as fast when warm and slower on a
  // request after the caches were used by other work (rings and grams take
  // about 1 MB).
  static constexpr std::size_t kMaxTextLength = 8192;

  // The patterns must outlive the matcher.
  ShortTextMatcher(std::vector<const PreparedPattern*> patterns, double min_identity);

  double min_identity() const { return min_identity_; }
  // For each pattern, every window whose identity reaches min_identity(), in window order.
  std::vector<std::vector<IdentityMatch>> matches(std::string_view text) const;

 private:
  struct Pattern {
    std::size_t needed = 0;           // equal positions a match needs
    std::uint32_t shared_needed = 0;  // grams a candidate window shares with the text; 0: not counted
  };
  // One gram of one pattern.
  struct Gram {
    std::uint32_t pattern = 0;
    std::uint32_t start = 0;  // in the pattern
  };
  // The grams of the patterns whose plans use one gram length, by code.
  struct GramGroup {
    std::size_t q = 0;
    std::vector<std::uint32_t> code_start;  // 4^q + 1 entries
    std::vector<Gram> grams;
    std::vector<std::uint32_t> members;
  };
  struct Counting;

  void count_group(const GramGroup& group, std::string_view text, Counting& counting) const;

  std::vector<const PreparedPattern*> prepared_;
  double min_identity_;
  std::vector<Pattern> patterns_;
  std::vector<GramGroup> groups_;
  std::vector<const PreparedPattern*> unplanned_;  // searched by a SlidingMatcher
  std::vector<std::uint32_t> unplanned_index_;     // their places among the patterns
};

}  // namespace tavrel::analysis
