#include "analysis/restriction_sites.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <map>

#include "core/csv.hpp"
#include "core/sequence.hpp"
#include "core/nucleotides.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

// The bases each IUPAC code stands for, as bits: A 1, C 2, G 4, T 8. A letter
// outside the codes gets 0 here and is handled by `iupac_match` itself.
constexpr std::uint8_t iupac_bases(char letter) { return core::iupac_mask(letter); }

// T for anything else: the normalised sequence holds nothing else.
constexpr int base_index(char base) { return core::base_code(base) < 0 ? 3 : core::base_code(base); }

constexpr std::array<char, 4> kBases = {'A', 'C', 'G', 'T'};

// Shift-And over all distinct patterns at once. Pattern p owns the bits
// [offset_p, offset_p + length_p) of one long bit vector; bit k of the state
// is set after reading a base when the last k + 1 - offset_p bases match the
// first letters of p. A bit that shifts out of one pattern lands on the next
// pattern's first bit, which every step sets anyway, so no masking is needed.
class MultiPatternMatcher {
 public:
  explicit MultiPatternMatcher(const std::vector<std::string>& patterns) {
    std::size_t bits = 0;
    for (const std::string& pattern : patterns) bits += pattern.size();
    words_ = (bits + 63) / 64;
    starts_.assign(words_, 0);
    ends_.assign(words_, 0);
    for (auto& mask : base_masks_) mask.assign(words_, 0);
    end_owner_.assign(words_ * 64, 0);
    std::size_t offset = 0;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const std::string& pattern = patterns[p];
      set_bit(starts_, offset);
      set_bit(ends_, offset + pattern.size() - 1);
      end_owner_[offset + pattern.size() - 1] = p;
      for (std::size_t k = 0; k < pattern.size(); ++k) {
        for (std::size_t b = 0; b < kBases.size(); ++b) {
          if (iupac_match(pattern[k], kBases[b])) set_bit(base_masks_[b], offset + k);
        }
      }
      offset += pattern.size();
    }
  }

  // Calls `on_match(pattern index, 0-based index of the window's last base)`;
  // each pattern's matches come in ascending order.
  template <typename OnMatch>
  void scan(std::string_view text, OnMatch&& on_match) const {
    std::vector<std::uint64_t> state(words_, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::vector<std::uint64_t>& mask = base_masks_[base_index(text[i])];
      // From the top word down, so each word still sees its lower neighbour's old top bit.
      for (std::size_t w = words_; w-- > 0;) {
        const std::uint64_t carry = w > 0 ? state[w - 1] >> 63 : 0;
        state[w] = ((state[w] << 1) | carry | starts_[w]) & mask[w];
        std::uint64_t found = state[w] & ends_[w];
        while (found != 0) {
          on_match(end_owner_[w * 64 + static_cast<std::size_t>(std::countr_zero(found))], i);
          found &= found - 1;
        }
      }
    }
  }

 private:
  static void set_bit(std::vector<std::uint64_t>& words, std::size_t bit) {
    words[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

  std::size_t words_ = 0;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint64_t> ends_;
  std::array<std::vector<std::uint64_t>, 4> base_masks_;
  std::vector<std::size_t> end_owner_;
};

bool can_match(std::string_view pattern) {
  for (char letter : pattern) {
    if (iupac_bases(letter) == 0) return false;  // only the four bases occur in the sequence
  }
  return true;
}

}  // namespace

std::vector<RestrictionDefinition> load_restriction_definitions(const std::filesystem::path& csv_path) {
  const core::CsvFile file = core::read_csv_file(csv_path);
  std::vector<RestrictionDefinition> definitions;
  if (file.status != core::CsvFileStatus::ok) return definitions;
  for (const core::CsvRecord& record : file.records) {
    if (record.empty() || record[0].empty()) continue;
    const std::string_view first = core::trim_unicode(record[0]);
    if (first.starts_with("#")) continue;
    if (record.size() < 2) continue;
    // Full upper-casing: a letter such as the long s is written S, and "ß" as "SS".
    std::string pattern_text = core::to_upper_unicode(first);
    for (char& letter : pattern_text) {
      if (letter == 'U') letter = 'T';
    }
    std::string name(core::trim_unicode(record[1]));
    if (pattern_text.empty() || name.empty()) continue;
    // Counted in characters: the slash comes after the letters before it.
    const std::size_t slash = pattern_text.find('/');
    const std::string_view before_cut = std::string_view(pattern_text).substr(0, slash);
    const std::size_t cut_idx = core::count_code_points(before_cut);
    std::string pattern;
    for (char letter : pattern_text) {
      if (letter != '/') pattern.push_back(letter);
    }
    if (pattern.empty()) continue;
    definitions.push_back({std::move(name), std::move(pattern), cut_idx});
  }
  return definitions;
}

bool iupac_match(char pat_char, char base) {
  const std::uint8_t bases = iupac_bases(pat_char);
  if (bases == 0) return pat_char == base;
  const bool is_base = base == 'A' || base == 'C' || base == 'G' || base == 'T';
  return is_base && (bases & iupac_bases(base)) != 0;
}

std::vector<SiteHit> find_restriction_sites(std::string_view seq,
                                            const std::vector<RestrictionDefinition>& definitions) {
  const std::string text = core::acgt_normalise(seq);
  if (text.empty() || definitions.empty()) return {};

  // Enzymes that share a recognition sequence are matched once.
  std::map<std::string_view, std::size_t> pattern_ids;
  std::vector<std::string> patterns;
  std::vector<long long> definition_pattern(definitions.size(), -1);
  for (std::size_t d = 0; d < definitions.size(); ++d) {
    const std::string& pattern = definitions[d].pattern;
    if (pattern.empty() || pattern.size() > text.size() || !can_match(pattern)) continue;
    const auto [found, inserted] = pattern_ids.try_emplace(pattern, patterns.size());
    if (inserted) patterns.push_back(pattern);
    definition_pattern[d] = static_cast<long long>(found->second);
  }
  if (patterns.empty()) return {};

  std::vector<std::vector<std::size_t>> window_ends(patterns.size());
  MultiPatternMatcher(patterns).scan(text, [&](std::size_t pattern, std::size_t last) {
    window_ends[pattern].push_back(last);
  });

  std::size_t total = 0;
  for (const long long pattern : definition_pattern) {
    if (pattern >= 0) total += window_ends[static_cast<std::size_t>(pattern)].size();
  }
  std::vector<SiteHit> hits;
  hits.reserve(total);  // a long sequence can hold millions of sites
  for (std::size_t d = 0; d < definitions.size(); ++d) {
    if (definition_pattern[d] < 0) continue;
    const RestrictionDefinition& definition = definitions[d];
    const auto length = static_cast<long long>(definition.pattern.size());
    for (const std::size_t last : window_ends[static_cast<std::size_t>(definition_pattern[d])]) {
      const long long end = static_cast<long long>(last) + 1;
      const long long start = end - length + 1;
      hits.push_back({definition.name, start, end, start + static_cast<long long>(definition.cut_idx)});
    }
  }
  return hits;
}

}  // namespace tavrel::analysis
