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

// Positions of every q-gram of an ACGT text, grouped by gram code, ascending
// within a group; each group ends with kEnd, which is above every position.
struct GramIndex {
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;
  std::vector<std::uint32_t> bucket_start;  // 4^q + 1 entries
  std::vector<std::uint32_t> positions;
};
GramIndex build_gram_index(std::string_view acgt_text, std::size_t q);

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

// Searches one text for many patterns; the text's q-gram indexes are built on
// first use and kept for the next pattern.
class SlidingMatcher {
 public:
  explicit SlidingMatcher(std::string_view text);

  // Every window of the pattern whose identity reaches `min_identity`, in window order.
  std::vector<IdentityMatch> matches(const PreparedPattern& pattern, double min_identity);
  std::vector<IdentityMatch> matches(std::string_view pattern, double min_identity);

 private:
  // Which q-grams of the pattern are looked up, and how many must hit one diagonal.
  struct FilterPlan {
    std::size_t q = 0;
    std::size_t step = 1;  // 1: every overlapping gram; q: disjoint grams
    std::size_t shared_needed = 0;
  };

  std::optional<FilterPlan> cheapest_plan(std::size_t length, std::size_t mismatches) const;
  const GramIndex& index_for(std::size_t q);
  // Offsets whose diagonal holds at least plan.shared_needed of the grams, ascending.
  const std::vector<std::uint32_t>& candidate_offsets(const PreparedPattern& pattern, const FilterPlan& plan);
  template <typename Count>
  std::vector<Count>& counters(std::size_t block_length);
  std::optional<IdentityMatch> compared_window(std::size_t offset, std::string_view pattern, std::size_t needed) const;

  std::string_view text_;
  bool text_is_acgt_;
  std::array<std::optional<GramIndex>, kMaxGramLength + 1> indexes_;
  // Diagonal counters of one block of offsets, as narrow as the pattern's gram
  // count allows; all zero between uses.
  std::vector<std::uint8_t> counts8_;
  std::vector<std::uint16_t> counts16_;
  std::vector<std::uint32_t> counts32_;
  // Working space kept from one pattern to the next.
  std::vector<std::uint32_t> codes_;
  std::vector<std::uint32_t> offsets_;
};

}  // namespace tavrel::analysis
