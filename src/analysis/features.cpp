#include "analysis/features.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/csv.hpp"
#include "core/nucleotides.hpp"
#include "core/palette.hpp"
#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

constexpr std::size_t kMaxGramLength = 8;

using core::base_code;

bool is_acgt_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return base_code(c) >= 0; });
}

// Smallest number of equal positions whose identity, computed as the literal
// comparison does (count / length in double), reaches the threshold.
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

std::vector<IdentityMatch> literal_matches(std::string_view text, std::string_view pattern, double min_identity) {
  std::vector<IdentityMatch> matches;
  const std::size_t length = pattern.size();
  for (std::size_t offset = 0; offset + length <= text.size(); ++offset) {
    std::size_t equal = 0;
    for (std::size_t k = 0; k < length; ++k) equal += text[offset + k] == pattern[k];
    const double identity = static_cast<double>(equal) / static_cast<double>(length);
    if (identity >= min_identity) {
      matches.push_back({static_cast<long long>(offset + 1), static_cast<long long>(offset + length), identity});
    }
  }
  return matches;
}

// Positions of every q-gram of an ACGT text, grouped by gram code (counting sort).
struct GramIndex {
  std::vector<std::uint32_t> bucket_start;  // 4^q + 1 entries
  std::vector<std::uint32_t> positions;
};

GramIndex build_gram_index(std::string_view text, std::size_t q) {
  GramIndex index;
  const std::size_t buckets = std::size_t{1} << (2 * q);
  index.bucket_start.assign(buckets + 1, 0);
  if (text.size() < q) return index;
  const std::size_t grams = text.size() - q + 1;
  const std::uint32_t mask = static_cast<std::uint32_t>(buckets - 1);
  std::vector<std::uint32_t> codes(grams);
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    code = ((code << 2) | static_cast<std::uint32_t>(base_code(text[i]))) & mask;
    if (i + 1 >= q) codes[i + 1 - q] = code;
  }
  for (std::uint32_t c : codes) ++index.bucket_start[c + 1];
  for (std::size_t b = 0; b < buckets; ++b) index.bucket_start[b + 1] += index.bucket_start[b];
  index.positions.resize(grams);
  std::vector<std::uint32_t> fill(index.bucket_start.begin(), index.bucket_start.end() - 1);
  for (std::size_t i = 0; i < grams; ++i) index.positions[fill[codes[i]]++] = static_cast<std::uint32_t>(i);
  return index;
}

// Finds windows with at most k mismatches through the q-gram lemma: such a
// window shares at least (L - q + 1) - k*q q-grams with the pattern on its own
// diagonal, because each mismatch spoils at most q of them. Candidate diagonals
// are then verified position by position, so results equal the literal scan.
class SlidingMatcher {
 public:
  explicit SlidingMatcher(std::string_view text) : text_(text), text_is_acgt_(is_acgt_only(text)) {}

  std::vector<IdentityMatch> matches(std::string_view pattern, double min_identity) {
    const std::size_t length = pattern.size();
    if (text_.empty() || length == 0 || text_.size() < length) return {};
    const auto needed = minimum_equal_positions(length, min_identity);
    if (!needed) return {};
    const std::optional<FilterPlan> plan = cheapest_plan(length, length - *needed);
    if (!plan || !text_is_acgt_ || !is_acgt_only(pattern)) return literal_matches(text_, pattern, min_identity);
    return filtered_matches(pattern, min_identity, *plan);
  }

 private:
  // Which q-grams of the pattern are looked up, and how many must hit one diagonal.
  struct FilterPlan {
    std::size_t q = 0;
    std::size_t step = 1;  // 1: every overlapping gram; q: disjoint grams
    std::size_t shared_needed = 0;
  };

  // With k mismatches allowed, a true window keeps at least (L - q + 1) - k*q of
  // its overlapping q-grams (a mismatch spoils at most q of them) and at least
  // floor(L / q) - k of its disjoint ones (a mismatch spoils at most one). Of the
  // plans that still demand one gram or more, take the one with the fewest
  // expected text occurrences to count.
  std::optional<FilterPlan> cheapest_plan(std::size_t length, std::size_t mismatches) const {
    std::optional<FilterPlan> best;
    double best_cost = 0;
    const double text_length = static_cast<double>(text_.size());
    for (std::size_t q = 1; q <= std::min(length, kMaxGramLength); ++q) {
      const double per_gram = 1.0 + text_length / static_cast<double>(std::size_t{1} << (2 * q));
      const long long overlapping = static_cast<long long>(length - q + 1) - static_cast<long long>(mismatches * q);
      const long long disjoint = static_cast<long long>(length / q) - static_cast<long long>(mismatches);
      const std::array<std::pair<FilterPlan, double>, 2> options = {{
          {FilterPlan{q, 1, static_cast<std::size_t>(std::max(overlapping, 0LL))}, static_cast<double>(length - q + 1) * per_gram},
          {FilterPlan{q, q, static_cast<std::size_t>(std::max(disjoint, 0LL))}, static_cast<double>(length / q) * per_gram},
      }};
      for (const auto& [plan, cost] : options) {
        if (plan.shared_needed == 0) continue;
        if (!best || cost < best_cost) best = plan, best_cost = cost;
      }
    }
    return best;
  }

  const GramIndex& index_for(std::size_t q) {
    if (!indexes_[q]) indexes_[q] = build_gram_index(text_, q);
    return *indexes_[q];
  }

  std::vector<IdentityMatch> filtered_matches(std::string_view pattern, double min_identity, const FilterPlan& plan) {
    const std::size_t q = plan.q;
    const std::size_t shared_needed = plan.shared_needed;
    const GramIndex& index = index_for(q);
    const std::size_t length = pattern.size();
    const std::size_t last_offset = text_.size() - length;
    if (shared_counts_.size() < last_offset + 1) shared_counts_.assign(last_offset + 1, 0);
    std::vector<std::uint32_t> candidates;
    touched_.clear();

    const std::uint32_t mask = static_cast<std::uint32_t>((std::size_t{1} << (2 * q)) - 1);
    std::uint32_t code = 0;
    for (std::size_t j = 0; j < length; ++j) {
      code = ((code << 2) | static_cast<std::uint32_t>(base_code(pattern[j]))) & mask;
      if (j + 1 < q) continue;
      const std::size_t gram_start = j + 1 - q;
      if (gram_start % plan.step != 0) continue;
      const std::uint32_t* begin = index.positions.data() + index.bucket_start[code];
      const std::uint32_t* end = index.positions.data() + index.bucket_start[code + 1];
      // Occurrences before gram_start would give a negative offset.
      begin = std::lower_bound(begin, end, static_cast<std::uint32_t>(gram_start));
      for (const std::uint32_t* p = begin; p != end; ++p) {
        const std::size_t offset = *p - gram_start;
        if (offset > last_offset) break;
        std::uint32_t& count = shared_counts_[offset];
        if (count == 0) touched_.push_back(static_cast<std::uint32_t>(offset));
        if (++count == shared_needed) candidates.push_back(static_cast<std::uint32_t>(offset));
      }
    }
    for (std::uint32_t offset : touched_) shared_counts_[offset] = 0;

    std::sort(candidates.begin(), candidates.end());
    std::vector<IdentityMatch> matches;
    for (std::uint32_t offset : candidates) {
      std::size_t equal = 0;
      for (std::size_t k = 0; k < length; ++k) equal += text_[offset + k] == pattern[k];
      const double identity = static_cast<double>(equal) / static_cast<double>(length);
      if (identity >= min_identity) {
        matches.push_back({static_cast<long long>(offset) + 1, static_cast<long long>(offset + length), identity});
      }
    }
    return matches;
  }

  std::string_view text_;
  bool text_is_acgt_;
  std::array<std::optional<GramIndex>, kMaxGramLength + 1> indexes_;
  std::vector<std::uint32_t> shared_counts_;
  std::vector<std::uint32_t> touched_;
};

std::string remove_spaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

}  // namespace

std::vector<FeatureDefinition> load_feature_definitions(const std::filesystem::path& csv_path) {
  const core::CsvFile file = core::read_csv_file(csv_path);
  std::vector<FeatureDefinition> definitions;
  if (file.status != core::CsvFileStatus::ok) return definitions;
  for (const core::CsvRecord& record : file.records) {
    if (record.empty() || record[0].empty()) continue;
    std::string name(core::trim_unicode(record[0]));
    if (name.starts_with("#")) continue;
    if (record.size() < 4) continue;
    std::string seq = remove_spaces(core::to_upper_ascii(core::trim_unicode(record[3])));
    if (seq.empty()) continue;
    definitions.push_back({std::move(name), std::string(core::trim_unicode(record[1])),
                           std::string(core::trim_unicode(record[2])), std::move(seq)});
  }
  return definitions;
}

std::vector<IdentityMatch> sliding_identity_matches(std::string_view text, std::string_view pattern,
                                                    double min_identity) {
  return SlidingMatcher(text).matches(pattern, min_identity);
}

double overlap_fraction(long long start1, long long end1, long long start2, long long end2) {
  const long long intersection = std::min(end1, end2) - std::max(start1, start2) + 1;
  if (intersection <= 0) return 0.0;
  const long long span = std::max(end1, end2) - std::min(start1, start2) + 1;
  return static_cast<double>(intersection) / static_cast<double>(span);
}

std::vector<FeatureMatch> merge_near_duplicates(std::vector<FeatureMatch> matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const FeatureMatch& a, const FeatureMatch& b) {
    if (a.name != b.name) return a.name < b.name;  // byte order of UTF-8 is code point order
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  std::vector<FeatureMatch> kept;
  for (FeatureMatch& match : matches) {
    if (!kept.empty()) {
      FeatureMatch& last = kept.back();
      if (match.name == last.name &&
          overlap_fraction(match.start, match.end, last.start, last.end) >= kMergeOverlapFraction) {
        if (match.identity > last.identity) last = std::move(match);
        continue;
      }
    }
    kept.push_back(std::move(match));
  }
  return kept;
}

std::vector<FeatureMatch> detect_features_in_sequence(std::string_view seq,
                                                      const std::vector<FeatureDefinition>& definitions,
                                                      double min_identity) {
  const std::string text = core::acgt_normalise(seq);
  if (text.empty() || definitions.empty()) return {};
  SlidingMatcher matcher(text);
  std::vector<FeatureMatch> raw;
  for (std::size_t index = 0; index < definitions.size(); ++index) {
    const FeatureDefinition& definition = definitions[index];
    const std::string color(core::palette_color(index));  // skipped definitions keep their colour index
    const std::string pattern = core::acgt_normalise(definition.seq);
    if (pattern.empty()) continue;
    const bool listed_on_reverse = core::to_lower_ascii(core::trim_unicode(definition.strand_info)) == "-";
    const auto append = [&](const std::string& oriented, const char* strand) {
      for (const IdentityMatch& hit : matcher.matches(oriented, min_identity)) {
        std::string name = definition.name.empty()
                               ? std::to_string(hit.start) + "-" + std::to_string(hit.end)
                               : definition.name;
        raw.push_back({hit.start, hit.end, std::move(name), color, strand, definition.description, hit.identity});
      }
    };
    append(pattern, listed_on_reverse ? "-" : "+");
    append(core::reverse_complement(pattern), listed_on_reverse ? "+" : "-");
  }
  if (raw.empty()) return {};
  return merge_near_duplicates(std::move(raw));
}

}  // namespace tavrel::analysis
