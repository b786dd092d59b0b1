#include "analysis/features_matcher.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>

#include "core/nucleotides.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel::analysis {
namespace {

using core::kBaseCodes;

std::uint32_t code_of(char base) { return static_cast<std::uint32_t>(kBaseCodes[static_cast<unsigned char>(base)]); }

bool is_acgt_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return kBaseCodes[static_cast<unsigned char>(c)] >= 0; });
}

// Window offsets taken at once: the block's counters and the index of the
// text its windows cover stay in the processor's caches.
constexpr std::size_t kBlockLength = std::size_t{1} << 16;

// What clearing a block's counters costs, in processor cycles: undoing the
// counts walks each gram's occurrences again (a visit costs about as much as a
// mispredicted branch and a cache miss), zeroing the block whole writes 32
// bytes a cycle.
constexpr double kCyclesPerGramVisit = 30.0;
constexpr double kCyclesPerCount = 1.5;
constexpr double kZeroedBytesPerCycle = 32.0;

// Grams looked up this far ahead are fetched into the cache while the current
// one is counted.
constexpr std::size_t kPrefetchDistance = 8;

// Windows longer than this are compared in chunks and given up once too many
// positions differ.
constexpr std::size_t kVerifyChunk = 256;

// The gram lengths whose disjoint codes a prepared pattern keeps: shorter
// grams occur too often in a long text to be chosen for long patterns.
constexpr std::size_t kFirstKeptGramLength = 4;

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

// The narrowest counter that holds one hit per gram.
std::size_t counter_bytes(std::size_t grams) {
  if (grams <= std::numeric_limits<std::uint8_t>::max()) return 1;
  if (grams <= std::numeric_limits<std::uint16_t>::max()) return 2;
  return 4;
}

// Whether zeroing a block of `span` counters beats undoing each count, for a
// pattern of `grams` grams of length q.
bool zeroing_is_cheaper(std::size_t grams, std::size_t q, std::size_t span) {
  const double counts_per_gram = static_cast<double>(span) / static_cast<double>(std::size_t{1} << (2 * q));
  const double undoing = static_cast<double>(grams) * (kCyclesPerGramVisit + kCyclesPerCount * counts_per_gram);
  return undoing > static_cast<double>(span * counter_bytes(grams)) / kZeroedBytesPerCycle;
}

// log(n!), looked up for the gram counts of ordinary patterns: working it out
// for every plan of every pattern cost more than a short search.
double log_factorial(std::size_t n) {
  constexpr std::size_t kTabled = 4096;
  static const std::vector<double> table = [] {
    std::vector<double> values(kTabled);
    for (std::size_t i = 0; i < kTabled; ++i) values[i] = std::lgamma(static_cast<double>(i) + 1.0);
    return values;
  }();
  return n < kTabled ? table[n] : std::lgamma(static_cast<double>(n) + 1.0);
}

// The leading term of the binomial tail: the chance that `needed` of `grams`
// grams, each found at a given place with probability exp(`log_occurrence`), are all found.
double chance_of_candidate(std::size_t grams, std::size_t needed, double log_occurrence) {
  const double log_chance = log_factorial(grams) - log_factorial(needed) - log_factorial(grams - needed) +
                            static_cast<double>(needed) * log_occurrence;
  return std::min(1.0, std::exp(log_chance));
}

// Which q-grams of a pattern a filter looks up (every one, step 1, or the
// disjoint ones, step q), how many those are and how many of them a window
// must share with the text.
struct GramPlan {
  std::size_t q = 0;
  std::size_t step = 1;
  std::size_t grams = 0;
  std::size_t shared_needed = 0;  // 0: the plan cannot tell windows apart
};

// With k mismatches allowed, a true window keeps at least (L - q + 1) - k*q of
// its overlapping q-grams (a mismatch spoils at most q of them) and at least
// floor(L / q) - k of its disjoint ones (a mismatch spoils at most one).
std::array<GramPlan, 2> gram_plans(std::size_t length, std::size_t mismatches, std::size_t q) {
  const long long overlapping = static_cast<long long>(length - q + 1) - static_cast<long long>(mismatches * q);
  const long long disjoint = static_cast<long long>(length / q) - static_cast<long long>(mismatches);
  return {{{q, q, length / q, static_cast<std::size_t>(std::max(disjoint, 0LL))},
           {q, 1, length - q + 1, static_cast<std::size_t>(std::max(overlapping, 0LL))}}};
}

// The chance that a window of a random text shares enough grams to be compared.
double candidate_chance(const GramPlan& plan) {
  const double log_occurrence = -static_cast<double>(2 * plan.q) * std::numbers::ln2;
  double chance = chance_of_candidate(plan.grams, plan.shared_needed, log_occurrence);
  if (plan.step == 1) {
    // Overlapping grams are found together: a run of q + n - 1 equal bases holds n of them.
    const double run = std::ldexp(1.0, -2 * static_cast<int>(plan.q + plan.shared_needed - 1));  // 0.25^n
    chance = std::min(1.0, chance + static_cast<double>(plan.grams - plan.shared_needed + 1) * run);
  }
  return chance;
}

// What comparing a candidate window costs, in counts.
double candidate_cost(std::size_t length) { return 32.0 + static_cast<double>(length) / 16.0; }

// Of the plans that still demand one gram or more, the cheapest: what
// `counting_cost(plan)` gives plus comparing the offsets expected to pass.
// Longer grams first: their plans are usually the cheapest, so most shorter
// ones are ruled out by their counting cost before their chance is worked out.
template <typename CountingCost>
std::optional<GramPlan> cheapest_gram_plan(std::size_t length, std::size_t mismatches, double offsets,
                                           CountingCost counting_cost) {
  std::optional<GramPlan> best;
  double best_cost = 0;
  for (std::size_t q = std::min(length, kMaxGramLength); q >= 1; --q) {
    for (const GramPlan& plan : gram_plans(length, mismatches, q)) {
      if (plan.shared_needed == 0) continue;
      const double counting = counting_cost(plan);
      if (best && counting >= best_cost) continue;
      const double cost = counting + offsets * candidate_chance(plan) * candidate_cost(length);
      if (!best || cost < best_cost) best = plan, best_cost = cost;
    }
  }
  return best;
}

// Compares the window at `offset` position by position; nullopt when fewer
// than `needed` positions are equal.
std::optional<IdentityMatch> compared_window(std::string_view text, std::size_t offset, std::string_view pattern,
                                             std::size_t needed) {
  const std::size_t length = pattern.size();
  const std::size_t allowed_mismatches = length - needed;
  const char* window = text.data() + offset;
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

}  // namespace

// One pattern's search of the text.
struct SlidingMatcher::Search {
  std::size_t pattern_index = 0;
  std::string_view pattern;
  std::size_t needed = 0;  // equal positions a match needs
  std::size_t last_offset = 0;
  FilterPlan plan;
  std::span<const std::uint32_t> codes;  // of the grams the plan looks up, in pattern order
  std::vector<std::uint32_t> own_codes;  // where `codes` lie when the pattern has not kept them
  bool clear_whole_block = false;
  std::vector<std::uint32_t> candidates;
};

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

PreparedPattern::PreparedPattern(std::string sequence)
    : sequence_(std::move(sequence)), is_acgt_(is_acgt_only(sequence_)) {
  if (!is_acgt_) return;
  for (std::size_t q = kFirstKeptGramLength; q <= kMaxGramLength; ++q) gram_codes(sequence_, q, q, disjoint_codes_[q]);
}

const std::vector<std::uint32_t>* PreparedPattern::disjoint_codes(std::size_t q) const {
  if (!is_acgt_ || q < kFirstKeptGramLength || q > kMaxGramLength) return nullptr;
  return &disjoint_codes_[q];
}

void build_gram_index(std::string_view acgt_text, std::size_t q, std::size_t first, std::size_t end,
                      GramIndex& index) {
  const std::size_t buckets = std::size_t{1} << (2 * q);
  index.bucket_start.assign(buckets + 1, 0);
  end = std::max(first, end);
  const auto mask = static_cast<std::uint32_t>(buckets - 1);
  // Two passes over the stretch (count, then place) instead of storing every
  // gram's code: recomputing the rolling code is cheaper than the memory.
  const auto for_each_gram = [&](auto&& visit) {
    std::uint32_t code = 0;
    for (std::size_t i = first; i + 1 < first + q && i < acgt_text.size(); ++i) code = (code << 2) | code_of(acgt_text[i]);
    for (std::size_t position = first; position < end; ++position) {
      code = ((code << 2) | code_of(acgt_text[position + q - 1])) & mask;
      visit(code, static_cast<std::uint32_t>(position));
    }
  };
  for_each_gram([&](std::uint32_t code, std::uint32_t) { ++index.bucket_start[code + 1]; });
  for (std::size_t b = 0; b < buckets; ++b) index.bucket_start[b + 1] += index.bucket_start[b] + 1;  // + end marker
  index.positions.assign(end - first + buckets, GramIndex::kEnd);
  std::uint32_t* positions = index.positions.data();
  // Filling each group forwards moves its start up to its end marker; each
  // start is then the one after its predecessor's marker, so no copy of the
  // starts is needed.
  std::vector<std::uint32_t>& start = index.bucket_start;
  for_each_gram([&](std::uint32_t code, std::uint32_t position) { positions[start[code]++] = position; });
  for (std::size_t b = buckets; b > 0; --b) start[b] = start[b - 1] + 1;
  start[0] = 0;
}

SlidingMatcher::SlidingMatcher(std::string_view text) : text_(text), text_is_acgt_(is_acgt_only(text)) {}

std::vector<IdentityMatch> SlidingMatcher::matches(std::string_view pattern, double min_identity) {
  const PreparedPattern prepared{std::string(pattern)};
  return std::move(matches({&prepared}, min_identity).front());
}

std::vector<std::vector<IdentityMatch>> SlidingMatcher::matches(const std::vector<const PreparedPattern*>& patterns,
                                                                double min_identity) {
  std::vector<std::vector<IdentityMatch>> found(patterns.size());
  std::vector<Search> searches;
  std::array<bool, kMaxGramLength + 1> indexed{};
  std::array<std::size_t, kMaxGramLength + 1> reach{};  // how far past its window's offset a gram can start
  // Offsets are held in 32 bits; a longer text (beyond any posted sequence) is compared window by window.
  const bool indexable = text_is_acgt_ && text_.size() <= std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const PreparedPattern& prepared = *patterns[i];
    const std::string_view pattern = prepared.sequence();
    if (text_.empty() || pattern.empty() || text_.size() < pattern.size()) continue;
    const auto needed = minimum_equal_positions(pattern.size(), min_identity);
    if (!needed) continue;
    const std::size_t last_offset = text_.size() - pattern.size();
    const auto plan = cheapest_plan(pattern.size(), pattern.size() - *needed, indexed);
    if (!plan || !indexable || !prepared.is_acgt()) {
      for (std::size_t offset = 0; offset <= last_offset; ++offset) {
        if (auto match = compared_window(text_, offset, pattern, *needed)) found[i].push_back(*match);
      }
      continue;
    }
    Search search{i, pattern, *needed, last_offset, *plan, {}, {}, false, {}};
    const std::vector<std::uint32_t>* kept = plan->step == plan->q ? prepared.disjoint_codes(plan->q) : nullptr;
    if (kept) {
      search.codes = *kept;
    } else {
      gram_codes(pattern, plan->q, plan->step, search.own_codes);
      search.codes = search.own_codes;  // stays valid when the search is moved: the buffer moves with it
    }
    search.clear_whole_block = zeroing_is_cheaper(search.codes.size(), plan->q, std::min(kBlockLength, last_offset + 1));
    indexed[plan->q] = true;
    reach[plan->q] = std::max(reach[plan->q], pattern.size() - plan->q);
    searches.push_back(std::move(search));
  }

  std::size_t last_offset = 0;
  for (const Search& search : searches) last_offset = std::max(last_offset, search.last_offset);
  block_length_ = std::min(kBlockLength, last_offset + 1);
  for (std::size_t block = 0; !searches.empty() && block <= last_offset; block += kBlockLength) {
    // A window at offset o holds the grams starting from o to o + length - q.
    for (std::size_t q = 1; q <= kMaxGramLength; ++q) {
      if (!indexed[q]) continue;
      const std::size_t end = std::min(block + kBlockLength + reach[q], text_.size() - q + 1);
      build_gram_index(text_, q, block, end, indexes_[q]);
    }
    for (Search& search : searches) {
      if (block <= search.last_offset) count_block(search, block);
    }
  }

  for (Search& search : searches) {
    std::sort(search.candidates.begin(), search.candidates.end());
    for (const std::uint32_t offset : search.candidates) {
      if (auto match = compared_window(text_, offset, search.pattern, search.needed)) {
        found[search.pattern_index].push_back(*match);
      }
    }
  }
  return found;
}

// The cheapest plan on a random text: every text occurrence of a gram is
// counted, every gram visits every block of offsets, every offset that passes
// is compared in full (which costs as much as many counts since it reads the
// text out of order), and a gram length not yet indexed adds its index.
std::optional<SlidingMatcher::FilterPlan> SlidingMatcher::cheapest_plan(
    std::size_t length, std::size_t mismatches, const std::array<bool, kMaxGramLength + 1>& indexed) const {
  const double text_length = static_cast<double>(text_.size());
  const double offsets = static_cast<double>(text_.size() - length + 1);
  const double blocks = std::ceil(offsets / static_cast<double>(kBlockLength));
  const auto plan = cheapest_gram_plan(length, mismatches, offsets, [&](const GramPlan& plan) {
    const auto buckets = static_cast<double>(std::size_t{1} << (2 * plan.q));
    const double occurrence = 1.0 / buckets;
    const double indexing = indexed[plan.q] ? 0.0 : 4.0 * text_length + blocks * buckets / 4.0;
    return indexing + static_cast<double>(plan.grams) * (2.0 * blocks + text_length * occurrence);
  });
  if (!plan) return std::nullopt;
  return FilterPlan{plan->q, plan->step, plan->shared_needed};
}

template <typename Count>
std::vector<Count>& SlidingMatcher::counters() {
  std::vector<Count>* counts = nullptr;
  if constexpr (sizeof(Count) == 1) {
    counts = &counts8_;
  } else if constexpr (sizeof(Count) == 2) {
    counts = &counts16_;
  } else {
    counts = &counts32_;
  }
  if (counts->size() < block_length_) counts->assign(block_length_, 0);
  return *counts;
}

namespace {

// Counts how many of the grams occur on the diagonal of each offset from
// `block` to `block_end`, and appends the offsets that reach `needed` (each
// once: a counter passes `needed` only once, and it cannot wrap since it holds
// at most one hit per gram). A gram at text position p lies on the diagonal of
// offset p - gram_start.
template <typename Count>
void count_diagonals(const GramIndex& index, std::span<const std::uint32_t> codes, std::size_t step,
                     std::size_t needed, std::size_t block, std::size_t block_end, bool clear_whole_block,
                     Count* counts, std::vector<std::uint32_t>& candidates) {
  const auto target = static_cast<Count>(needed);
  const std::uint32_t* positions = index.positions.data();
  // The occurrences of each gram that fall in the block: they start at or after
  // `first` and end before `limit`, where the group's end marker stops too.
  const auto for_each_in_block = [&](auto&& visit) {
    for (std::size_t g = 0, gram_start = 0; g < codes.size(); ++g, gram_start += step) {
      const std::size_t first = block + gram_start;
      const auto limit = static_cast<std::uint32_t>(block_end + gram_start);
      if (g + kPrefetchDistance < codes.size()) {
        __builtin_prefetch(positions + index.bucket_start[codes[g + kPrefetchDistance]]);
      }
      const std::uint32_t* p = positions + index.bucket_start[codes[g]];
      while (*p < first) ++p;
      for (; *p < limit; ++p) visit(*p - first);
    }
  };
  for_each_in_block([&](std::size_t at) {
    if (++counts[at] == target) candidates.push_back(static_cast<std::uint32_t>(block + at));
  });
  if (clear_whole_block) {
    std::fill(counts, counts + (block_end - block), Count{0});
  } else {
    for_each_in_block([&](std::size_t at) { counts[at] = 0; });
  }
}

}  // namespace

void SlidingMatcher::count_block(Search& search, std::size_t block) {
  const std::size_t block_end = std::min(block + kBlockLength, search.last_offset + 1);
  const GramIndex& index = indexes_[search.plan.q];
  const auto count = [&](auto& counts) {
    count_diagonals(index, search.codes, search.plan.step, search.plan.shared_needed, block, block_end,
                    search.clear_whole_block, counts.data(), search.candidates);
  };
  switch (counter_bytes(search.codes.size())) {
    case 1: count(counters<std::uint8_t>()); break;
    case 2: count(counters<std::uint16_t>()); break;
    default: count(counters<std::uint32_t>()); break;
  }
}

namespace {

// Diagonals that come into use together in a short-text search: each
// pattern's ring is zeroed for them at once, before the text positions that
// can reach them are read.
constexpr std::size_t kRingChunk = 128;

// The plan a pattern takes in short texts: the fewest counts and compared
// windows expected on a random text of this length, where a gram length that
// no earlier pattern uses adds a pass over the text.
constexpr double kReferenceTextLength = 10000.0;
constexpr double kCostPerTextGram = 2.0;

std::optional<GramPlan> short_text_plan(std::size_t length, std::size_t mismatches,
                                        const std::array<bool, kMaxGramLength + 1>& used) {
  const double offsets = std::max(1.0, kReferenceTextLength - static_cast<double>(length) + 1.0);
  return cheapest_gram_plan(length, mismatches, offsets, [&](const GramPlan& plan) {
    const double occurrences = kReferenceTextLength / static_cast<double>(std::size_t{1} << (2 * plan.q));
    const double pass = used[plan.q] ? 0.0 : kCostPerTextGram * kReferenceTextLength;
    return pass + static_cast<double>(plan.grams) * occurrences;
  });
}

}  // namespace

// One search's diagonal counters. Pattern p counts diagonal d (the window at
// offset d) in counts[base + (d & mask)]; its ring holds at least its length
// plus kRingChunk diagonals, so a diagonal's slot is reused only after every
// text position that can reach it has been read. One-byte counters may wrap
// for a pattern of more than 255 grams: a diagonal then passes its target
// more than once, and the repeated candidates are dropped.
struct ShortTextMatcher::Counting {
  struct Ring {
    std::uint32_t base = 0;
    std::uint32_t mask = 0;
    std::uint32_t limit = 0;  // diagonals below it are windows within the text
    std::uint32_t target = 0;
  };
  std::vector<Ring> rings;
  std::unique_ptr<std::uint8_t[]> counts;
  std::vector<std::uint64_t> candidates;  // pattern in the high half, offset in the low half
};

namespace {

std::size_t ring_length(std::size_t pattern_length) { return std::bit_ceil(pattern_length + kRingChunk); }

// Zeroes kRingChunk counters (past a pattern's last window too: those are
// never counted). Plain vector stores: a call to memset costs more than the
// stores for so few bytes.
void clear_ring_chunk(std::uint8_t* counters) {
#if defined(__SSE2__)
  for (std::size_t k = 0; k < kRingChunk; k += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counters + k), _mm_setzero_si128());
  }
#else
  std::fill_n(counters, kRingChunk, std::uint8_t{0});
#endif
}

}  // namespace

ShortTextMatcher::ShortTextMatcher(std::vector<const PreparedPattern*> patterns, double min_identity)
    : prepared_(std::move(patterns)), min_identity_(min_identity), patterns_(prepared_.size()) {
  std::array<bool, kMaxGramLength + 1> used{};
  std::array<std::vector<std::pair<std::uint32_t, GramPlan>>, kMaxGramLength + 1> planned;
  for (std::size_t i = 0; i < prepared_.size(); ++i) {
    const std::string_view sequence = prepared_[i]->sequence();
    if (sequence.empty()) continue;
    const auto needed = minimum_equal_positions(sequence.size(), min_identity);
    if (!needed) continue;  // never matches
    patterns_[i].needed = *needed;
    const auto plan = prepared_[i]->is_acgt() ? short_text_plan(sequence.size(), sequence.size() - *needed, used)
                                              : std::nullopt;
    if (!plan || plan->shared_needed > std::numeric_limits<std::uint8_t>::max()) {
      unplanned_.push_back(prepared_[i]);
      unplanned_index_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    used[plan->q] = true;
    patterns_[i].shared_needed = static_cast<std::uint32_t>(plan->shared_needed);
    planned[plan->q].emplace_back(static_cast<std::uint32_t>(i), *plan);
  }
  std::vector<std::uint32_t> codes;
  for (std::size_t q = 1; q <= kMaxGramLength; ++q) {
    if (planned[q].empty()) continue;
    GramGroup& group = groups_.emplace_back();
    group.q = q;
    group.code_start.assign((std::size_t{1} << (2 * q)) + 1, 0);
    // Counted, then placed: the grams of each code in pattern order.
    for (const auto& [index, plan] : planned[q]) {
      gram_codes(prepared_[index]->sequence(), plan.q, plan.step, codes);
      for (const std::uint32_t code : codes) ++group.code_start[code + 1];
    }
    for (std::size_t c = 1; c < group.code_start.size(); ++c) group.code_start[c] += group.code_start[c - 1];
    group.grams.resize(group.code_start.back());
    std::vector<std::uint32_t> next(group.code_start.begin(), group.code_start.end() - 1);
    for (const auto& [index, plan] : planned[q]) {
      group.members.push_back(index);
      gram_codes(prepared_[index]->sequence(), plan.q, plan.step, codes);
      for (std::size_t g = 0; g < codes.size(); ++g) {
        group.grams[next[codes[g]]++] = Gram{index, static_cast<std::uint32_t>(g * plan.step)};
      }
    }
  }
}

std::vector<std::vector<IdentityMatch>> ShortTextMatcher::matches(std::string_view text) const {
  if (text.size() > kMaxTextLength || !is_acgt_only(text)) return SlidingMatcher(text).matches(prepared_, min_identity_);
  std::vector<std::vector<IdentityMatch>> found(prepared_.size());
  if (text.empty()) return found;

  Counting counting;
  counting.rings.resize(patterns_.size());
  std::size_t ring_total = 0;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const std::size_t length = prepared_[i]->sequence().size();
    if (patterns_[i].shared_needed == 0 || length > text.size()) continue;  // limit 0: no window
    const std::size_t ring = ring_length(length);
    counting.rings[i] = {static_cast<std::uint32_t>(ring_total), static_cast<std::uint32_t>(ring - 1),
                         static_cast<std::uint32_t>(text.size() - length + 1), patterns_[i].shared_needed};
    ring_total += ring;
  }
  counting.counts = std::make_unique_for_overwrite<std::uint8_t[]>(ring_total);
  for (const GramGroup& group : groups_) count_group(group, text, counting);

  std::sort(counting.candidates.begin(), counting.candidates.end());
  counting.candidates.erase(std::unique(counting.candidates.begin(), counting.candidates.end()),
                            counting.candidates.end());
  for (const std::uint64_t candidate : counting.candidates) {
    const auto index = static_cast<std::size_t>(candidate >> 32);
    const auto offset = static_cast<std::size_t>(candidate & 0xFFFFFFFF);
    if (auto match = compared_window(text, offset, prepared_[index]->sequence(), patterns_[index].needed)) {
      found[index].push_back(*match);
    }
  }
  if (!unplanned_.empty()) {
    std::vector<std::vector<IdentityMatch>> rest = SlidingMatcher(text).matches(unplanned_, min_identity_);
    for (std::size_t k = 0; k < rest.size(); ++k) found[unplanned_index_[k]] = std::move(rest[k]);
  }
  return found;
}

// Reads the text's q-grams in order; each is looked up among the group's
// grams, and a pattern gram starting at s that equals the text gram at j
// counts for the window at offset j - s.
void ShortTextMatcher::count_group(const GramGroup& group, std::string_view text, Counting& counting) const {
  const std::size_t q = group.q;
  if (text.size() < q) return;
  const std::size_t positions = text.size() - q + 1;
  const auto code_mask = static_cast<std::uint32_t>((std::size_t{1} << (2 * q)) - 1);
  const std::uint32_t* const code_start = group.code_start.data();
  const Gram* const grams = group.grams.data();
  const Counting::Ring* const rings = counting.rings.data();
  std::uint8_t* const counts = counting.counts.get();
  std::uint32_t code = 0;
  for (std::size_t k = 0; k + 1 < q; ++k) code = (code << 2) | code_of(text[k]);
  for (std::size_t chunk = 0; chunk < positions; chunk += kRingChunk) {
    // The diagonals from `chunk` on are first reached from text position `chunk`.
    for (const std::uint32_t member : group.members) {
      const Counting::Ring& ring = rings[member];
      if (chunk < ring.limit) clear_ring_chunk(counts + ring.base + (chunk & ring.mask));
    }
    const std::size_t end = std::min(chunk + kRingChunk, positions);
    for (std::size_t j = chunk; j < end; ++j) {
      code = ((code << 2) | code_of(text[j + q - 1])) & code_mask;
      for (const Gram* gram = grams + code_start[code]; gram != grams + code_start[code + 1]; ++gram) {
        const Counting::Ring& ring = rings[gram->pattern];
        const auto offset = static_cast<std::uint32_t>(j) - gram->start;  // wraps past the limit when s > j
        if (offset >= ring.limit) continue;
        std::uint8_t& count = counts[ring.base + (offset & ring.mask)];
        if (++count == ring.target) {
          counting.candidates.push_back((static_cast<std::uint64_t>(gram->pattern) << 32) | offset);
        }
      }
    }
  }
}

}  // namespace tavrel::analysis
