#include "analysis/features_matcher.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/nucleotides.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::analysis {
namespace {

constexpr std::array<std::int8_t, 256> make_base_codes() {
  std::array<std::int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(core::base_code(static_cast<char>(c)));
  return table;
}
constexpr std::array<std::int8_t, 256> kBaseCodes = make_base_codes();

std::uint32_t code_of(char base) { return static_cast<std::uint32_t>(kBaseCodes[static_cast<unsigned char>(base)]); }

bool is_acgt_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return kBaseCodes[static_cast<unsigned char>(c)] >= 0; });
}

// Offsets counted at once: the block's counters stay in the first-level cache
// however long the text is, where one counter per offset of a long text would
// miss the cache on nearly every hit.
constexpr std::size_t kBlockLength = std::size_t{1} << 14;

// Windows longer than this are compared in chunks and given up once too many
// positions differ.
constexpr std::size_t kVerifyChunk = 256;

// The gram lengths whose disjoint codes a prepared pattern keeps: shorter
// grams occur too often in a long text to be chosen for long patterns.
constexpr std::size_t kFirstKeptGramLength = 4;

struct GramCursor {
  const std::uint32_t* next;         // first occurrence not yet counted
  const std::uint32_t* block_begin;  // where the current block's occurrences began
  std::size_t gram_start;            // where the gram lies in the pattern
};

// Blocks with more counts than a sixteenth of their counters are zeroed whole.
constexpr double kClearWholeBlockRatio = 16.0;

// Codes of the pattern's q-grams starting at 0, step, 2 step, ...
void gram_codes(std::string_view acgt_pattern, std::size_t q, std::size_t step, std::vector<std::uint32_t>& codes) {
  codes.clear();
  if (acgt_pattern.size() < q) return;
  if (step == 1) {  // overlapping grams: one rolling code
    const auto mask = static_cast<std::uint32_t>((std::size_t{1} << (2 * q)) - 1);
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < acgt_pattern.size(); ++i) {
      code = ((code << 2) | code_of(acgt_pattern[i])) & mask;
      if (i + 1 >= q) codes.push_back(code);
    }
    return;
  }
  for (std::size_t gram_start = 0; gram_start + q <= acgt_pattern.size(); gram_start += step) {
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < q; ++k) code = (code << 2) | code_of(acgt_pattern[gram_start + k]);
    codes.push_back(code);
  }
}

// Counts, block by block of window offsets, how many of the grams occur on
// each offset's diagonal, and appends the offsets that reach `needed` (each
// once: a counter passes `needed` only once, and it cannot wrap since it holds
// at most one hit per gram). Each cursor starts at its gram's first
// occurrence at or after the gram's place in the pattern.
template <typename Count>
void append_offsets_reaching(std::vector<GramCursor>& cursors, std::size_t needed, std::size_t last_offset,
                             bool clear_whole_block, std::vector<Count>& counts, std::vector<std::uint32_t>& offsets) {
  const std::size_t block_length = counts.size();
  const auto target = static_cast<Count>(needed);
  for (std::size_t block = 0; block <= last_offset; block += block_length) {
    const std::size_t block_end = std::min(block + block_length, last_offset + 1);
    for (GramCursor& cursor : cursors) {
      cursor.block_begin = cursor.next;
      // A gram at text position p lies on the diagonal of offset p - gram_start.
      const std::size_t first_position = block + cursor.gram_start;
      const auto limit = static_cast<std::uint32_t>(block_end + cursor.gram_start);
      const std::uint32_t* p = cursor.next;
      for (; *p < limit; ++p) {  // the bucket's end marker stops it too
        if (++counts[*p - first_position] == target) offsets.push_back(static_cast<std::uint32_t>(*p - cursor.gram_start));
      }
      cursor.next = p;
    }
    if (clear_whole_block) {
      std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(block_end - block), Count{0});
      continue;
    }
    // Clearing only what was counted keeps sparse patterns cheap.
    for (const GramCursor& cursor : cursors) {
      const std::size_t first_position = block + cursor.gram_start;
      for (const std::uint32_t* p = cursor.block_begin; p != cursor.next; ++p) counts[*p - first_position] = 0;
    }
  }
}

// The same for a text whose offsets fit in one block: each gram's occurrences
// are walked straight from the index, without cursors.
template <typename Count>
void append_offsets_reaching(const GramIndex& index, const std::vector<std::uint32_t>& codes, std::size_t step,
                             std::size_t needed, std::size_t last_offset, std::vector<Count>& counts,
                             std::vector<std::uint32_t>& offsets) {
  const auto target = static_cast<Count>(needed);
  const std::uint32_t* positions = index.positions.data();
  for (std::size_t g = 0, gram_start = 0; g < codes.size(); ++g, gram_start += step) {
    for (const std::uint32_t* p = positions + index.bucket_start[codes[g]]; *p != GramIndex::kEnd; ++p) {
      const std::size_t offset = *p - gram_start;  // wraps past last_offset when *p < gram_start
      if (offset <= last_offset && ++counts[offset] == target) offsets.push_back(static_cast<std::uint32_t>(offset));
    }
  }
  for (std::size_t g = 0, gram_start = 0; g < codes.size(); ++g, gram_start += step) {
    for (const std::uint32_t* p = positions + index.bucket_start[codes[g]]; *p != GramIndex::kEnd; ++p) {
      const std::size_t offset = *p - gram_start;
      if (offset <= last_offset) counts[offset] = 0;
    }
  }
}

}  // namespace

std::size_t count_equal_positions(const char* a, const char* b, std::size_t length) {
  std::size_t equal = 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (length - k >= 16) {
    // Each byte lane counts its equal positions (a match compares as -1); the
    // lanes are summed before 255 rounds could overflow them.
    __m128i lanes = zero;
    const std::size_t rounds = std::min<std::size_t>((length - k) / 16, 255);
    for (std::size_t r = 0; r < rounds; ++r, k += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, y));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    equal += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; k < length; ++k) equal += a[k] == b[k];
  return equal;
}

std::optional<std::size_t> minimum_equal_positions(std::size_t length, double min_identity) {
  std::size_t low = 0;
  std::size_t high = length + 1;  // first count known to reach the threshold, or past the end
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (static_cast<double>(middle) / static_cast<double>(length) >= min_identity) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low > length) return std::nullopt;
  return low;
}

PreparedPattern::PreparedPattern(std::string sequence) : sequence_(std::move(sequence)), is_acgt_(is_acgt_only(sequence_)) {
  if (!is_acgt_) return;
  for (std::size_t q = kFirstKeptGramLength; q <= kMaxGramLength; ++q) gram_codes(sequence_, q, q, disjoint_codes_[q]);
}

const std::vector<std::uint32_t>* PreparedPattern::disjoint_codes(std::size_t q) const {
  if (!is_acgt_ || q < kFirstKeptGramLength || q > kMaxGramLength) return nullptr;
  return &disjoint_codes_[q];
}

GramIndex build_gram_index(std::string_view acgt_text, std::size_t q) {
  GramIndex index;
  const std::size_t buckets = std::size_t{1} << (2 * q);
  index.bucket_start.assign(buckets + 1, 0);
  const std::size_t grams = acgt_text.size() >= q ? acgt_text.size() - q + 1 : 0;
  const auto mask = static_cast<std::uint32_t>(buckets - 1);
  // Two passes over the text (count, then place) instead of storing every
  // gram's code: recomputing the rolling code is cheaper than the memory.
  const auto for_each_gram = [&](auto&& visit) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < acgt_text.size(); ++i) {
      code = ((code << 2) | code_of(acgt_text[i])) & mask;
      if (i + 1 >= q) visit(code, static_cast<std::uint32_t>(i + 1 - q));
    }
  };
  for_each_gram([&](std::uint32_t code, std::uint32_t) { ++index.bucket_start[code + 1]; });
  for (std::size_t b = 0; b < buckets; ++b) index.bucket_start[b + 1] += index.bucket_start[b] + 1;  // + end marker
  index.positions.assign(grams + buckets, GramIndex::kEnd);
  std::vector<std::uint32_t> fill(index.bucket_start.begin(), index.bucket_start.end() - 1);
  for_each_gram([&](std::uint32_t code, std::uint32_t position) { index.positions[fill[code]++] = position; });
  return index;
}

SlidingMatcher::SlidingMatcher(std::string_view text) : text_(text), text_is_acgt_(is_acgt_only(text)) {}

std::vector<IdentityMatch> SlidingMatcher::matches(std::string_view pattern, double min_identity) {
  return matches(PreparedPattern(std::string(pattern)), min_identity);
}

std::vector<IdentityMatch> SlidingMatcher::matches(const PreparedPattern& prepared, double min_identity) {
  const std::string_view pattern = prepared.sequence();
  const std::size_t length = pattern.size();
  if (text_.empty() || length == 0 || text_.size() < length) return {};
  const auto needed = minimum_equal_positions(length, min_identity);
  if (!needed) return {};
  const std::size_t last_offset = text_.size() - length;
  const std::optional<FilterPlan> plan = cheapest_plan(length, length - *needed);
  std::vector<IdentityMatch> found;
  const auto compare = [&](std::size_t offset) {
    if (auto match = compared_window(offset, pattern, *needed)) found.push_back(*match);
  };
  // Offsets are held in 32 bits; a longer text (beyond any posted sequence) is compared window by window.
  const bool indexable = text_.size() <= std::numeric_limits<std::uint32_t>::max();
  if (!plan || !indexable || !text_is_acgt_ || !prepared.is_acgt()) {
    for (std::size_t offset = 0; offset <= last_offset; ++offset) compare(offset);
    return found;
  }
  for (const std::uint32_t offset : candidate_offsets(prepared, *plan)) compare(offset);
  return found;
}

// With k mismatches allowed, a true window keeps at least (L - q + 1) - k*q of
// its overlapping q-grams (a mismatch spoils at most q of them) and at least
// floor(L / q) - k of its disjoint ones (a mismatch spoils at most one). Of the
// plans that still demand one gram or more, take the cheapest on a random
// text: every text occurrence of a gram is counted, every gram visits every
// block of offsets, and every offset that passes is compared in full, which
// costs as much as many counts since it reads the text out of order.
std::optional<SlidingMatcher::FilterPlan> SlidingMatcher::cheapest_plan(std::size_t length,
                                                                        std::size_t mismatches) const {
  std::optional<FilterPlan> best;
  double best_cost = 0;
  const double text_length = static_cast<double>(text_.size());
  const double offsets = static_cast<double>(text_.size() - length + 1);
  const double blocks = std::ceil(offsets / static_cast<double>(kBlockLength));
  const double candidate_cost = 32.0 + static_cast<double>(length) / 16.0;
  // Longer grams first: their plans are usually the cheapest, so most shorter
  // ones are ruled out by their counting cost before the chance term is worked out.
  for (std::size_t q = std::min(length, kMaxGramLength); q >= 1; --q) {
    const double occurrence = 1.0 / static_cast<double>(std::size_t{1} << (2 * q));
    const long long overlapping = static_cast<long long>(length - q + 1) - static_cast<long long>(mismatches * q);
    const long long disjoint = static_cast<long long>(length / q) - static_cast<long long>(mismatches);
    const std::array<std::pair<FilterPlan, std::size_t>, 2> options = {{
        {FilterPlan{q, q, static_cast<std::size_t>(std::max(disjoint, 0LL))}, length / q},
        {FilterPlan{q, 1, static_cast<std::size_t>(std::max(overlapping, 0LL))}, length - q + 1},
    }};
    for (const auto& [plan, grams] : options) {
      if (plan.shared_needed == 0) continue;
      const double counting = static_cast<double>(grams) * (blocks + text_length * occurrence);
      if (best && counting >= best_cost) continue;
      // The leading term of the binomial tail: offsets where `shared_needed` of the grams occur by chance.
      const double log_chance = std::lgamma(static_cast<double>(grams) + 1.0) -
                                std::lgamma(static_cast<double>(plan.shared_needed) + 1.0) -
                                std::lgamma(static_cast<double>(grams - plan.shared_needed) + 1.0) +
                                static_cast<double>(plan.shared_needed) * std::log(occurrence);
      const double cost = counting + offsets * std::min(1.0, std::exp(log_chance)) * candidate_cost;
      if (!best || cost < best_cost) best = plan, best_cost = cost;
    }
  }
  return best;
}

const GramIndex& SlidingMatcher::index_for(std::size_t q) {
  if (!indexes_[q]) indexes_[q] = build_gram_index(text_, q);
  return *indexes_[q];
}

template <typename Count>
std::vector<Count>& SlidingMatcher::counters(std::size_t block_length) {
  std::vector<Count>* counts = nullptr;
  if constexpr (sizeof(Count) == 1) counts = &counts8_;
  else if constexpr (sizeof(Count) == 2) counts = &counts16_;
  else counts = &counts32_;
  if (counts->size() < block_length) counts->assign(block_length, 0);
  return *counts;
}

const std::vector<std::uint32_t>& SlidingMatcher::candidate_offsets(const PreparedPattern& pattern,
                                                                   const FilterPlan& plan) {
  const std::size_t q = plan.q;
  const GramIndex& index = index_for(q);
  const std::vector<std::uint32_t>* codes = plan.step == q ? pattern.disjoint_codes(q) : nullptr;
  if (!codes) {
    gram_codes(pattern.sequence(), q, plan.step, codes_);
    codes = &codes_;
  }
  const std::size_t last_offset = text_.size() - pattern.sequence().size();
  offsets_.clear();
  const auto count = [&](auto& counts) {
    if (last_offset < kBlockLength) {
      append_offsets_reaching(index, *codes, plan.step, plan.shared_needed, last_offset, counts, offsets_);
      return;
    }
    std::vector<GramCursor> cursors;
    cursors.reserve(codes->size());
    for (std::size_t g = 0; g < codes->size(); ++g) {
      const std::size_t gram_start = g * plan.step;
      const std::uint32_t* first = index.positions.data() + index.bucket_start[(*codes)[g]];
      while (*first < gram_start) ++first;  // these have no diagonal of their own
      cursors.push_back({first, first, gram_start});
    }
    // Zeroing the whole block is cheaper than undoing each count once a block
    // holds more than a few counts per cache line of counters.
    const double counts_per_block = static_cast<double>(codes->size()) * static_cast<double>(counts.size()) /
                                    static_cast<double>(std::size_t{1} << (2 * plan.q));
    const bool clear_whole_block = counts_per_block * kClearWholeBlockRatio > static_cast<double>(counts.size());
    append_offsets_reaching(cursors, plan.shared_needed, last_offset, clear_whole_block, counts, offsets_);
  };
  // The narrowest counter that holds one hit per gram.
  const std::size_t block_length = std::min(kBlockLength, last_offset + 1);
  if (codes->size() <= std::numeric_limits<std::uint8_t>::max()) {
    count(counters<std::uint8_t>(block_length));
  } else if (codes->size() <= std::numeric_limits<std::uint16_t>::max()) {
    count(counters<std::uint16_t>(block_length));
  } else {
    count(counters<std::uint32_t>(block_length));
  }
  std::sort(offsets_.begin(), offsets_.end());
  return offsets_;
}

std::optional<IdentityMatch> SlidingMatcher::compared_window(std::size_t offset, std::string_view pattern,
                                                             std::size_t needed) const {
  const std::size_t length = pattern.size();
  const std::size_t allowed_mismatches = length - needed;
  const char* window = text_.data() + offset;
  std::size_t equal = 0;
  // Giving up once more positions differ than allowed changes no answer: the
  // count could no longer reach `needed`.
  for (std::size_t k = 0; k < length; k += kVerifyChunk) {
    const std::size_t chunk = std::min(kVerifyChunk, length - k);
    equal += count_equal_positions(window + k, pattern.data() + k, chunk);
    if (k + chunk - equal > allowed_mismatches) return std::nullopt;
  }
  return IdentityMatch{static_cast<long long>(offset) + 1, static_cast<long long>(offset + length),
                       static_cast<double>(equal) / static_cast<double>(length)};
}

}  // namespace tavrel::analysis
