#include "primers/binding_search.hpp"

#include <algorithm>
#include <array>

#include "core/nucleotides.hpp"
#include "core/sequence.hpp"

namespace tavrel::primers {
namespace {

using core::kBaseCodes;

// Aho-Corasick automaton over distinct A/C/G/T patterns, with every transition
// filled in so the scan takes one table step per base. States are numbered
// breadth first, so linking them walks the tables in order and the failure
// targets, being shallow, stay in cache.
class PatternAutomaton {
 public:
  // `patterns`: distinct, sorted; a pattern's id is its position.
  explicit PatternAutomaton(const std::vector<std::string_view>& patterns) {
    std::size_t total_length = 1;
    std::size_t longest = 0;
    for (std::string_view pattern : patterns) {
      total_length += pattern.size();
      longest = std::max(longest, pattern.size());
      lengths_.push_back(pattern.size());
    }
    next_.reserve(total_length);
    pattern_.reserve(total_length);
    add_state();
    build_trie_by_levels(patterns, longest);
    link_states();
  }

  // Calls found(pattern_id, start) for every occurrence, by ascending end; for
  // one pattern that is ascending start.
  template <typename Found>
  void scan(std::string_view text, Found&& found) const {
    std::size_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::int8_t code = kBaseCodes[static_cast<unsigned char>(text[i])];
      state = code < 0 ? 0 : static_cast<std::size_t>(next_[state][static_cast<std::size_t>(code)]);
      for (std::int32_t hit = pattern_[state] >= 0 ? static_cast<std::int32_t>(state) : output_[state]; hit >= 0;
           hit = output_[static_cast<std::size_t>(hit)]) {
        const std::int32_t pattern = pattern_[static_cast<std::size_t>(hit)];
        found(pattern, i + 1 - lengths_[static_cast<std::size_t>(pattern)]);
      }
    }
  }

 private:
  std::int32_t add_state() {
    next_.push_back({-1, -1, -1, -1});
    pattern_.push_back(-1);
    return static_cast<std::int32_t>(next_.size() - 1);
  }

  // Depth by depth over the sorted patterns: the states of one depth are made
  // in order, after all shallower ones.
  void build_trie_by_levels(const std::vector<std::string_view>& patterns, std::size_t longest) {
    std::vector<std::int32_t> node(patterns.size(), 0);  // each pattern's state at the current depth
    for (std::size_t depth = 0; depth < longest; ++depth) {
      for (std::size_t id = 0; id < patterns.size(); ++id) {
        if (patterns[id].size() <= depth) continue;
        const auto code = static_cast<std::size_t>(kBaseCodes[static_cast<unsigned char>(patterns[id][depth])]);
        auto& transitions = next_[static_cast<std::size_t>(node[id])];
        if (transitions[code] < 0) {
          const std::int32_t child = add_state();
          next_[static_cast<std::size_t>(node[id])][code] = child;  // add_state may have moved the table
        }
        node[id] = next_[static_cast<std::size_t>(node[id])][code];
        if (patterns[id].size() == depth + 1) pattern_[static_cast<std::size_t>(node[id])] = static_cast<std::int32_t>(id);
      }
    }
  }

  // In state order, which is breadth first: every failure target is complete before it is used.
  void link_states() {
    output_.assign(next_.size(), -1);
    std::vector<std::int32_t> failure(next_.size(), 0);
    for (std::int32_t& child : next_[0]) {
      if (child < 0) child = 0;
    }
    for (std::size_t from = 1; from < next_.size(); ++from) {
      const auto& fallbacks = next_[static_cast<std::size_t>(failure[from])];
      for (std::size_t code = 0; code < 4; ++code) {
        std::int32_t& child = next_[from][code];
        if (child < 0) {
          child = fallbacks[code];
          continue;
        }
        const auto target = static_cast<std::size_t>(child);
        const auto fallback = static_cast<std::size_t>(fallbacks[code]);
        failure[target] = fallbacks[code];
        output_[target] = pattern_[fallback] >= 0 ? fallbacks[code] : output_[fallback];
      }
    }
  }

  std::vector<std::array<std::int32_t, 4>> next_;
  std::vector<std::int32_t> pattern_;  // the pattern ending at a state, or -1
  std::vector<std::int32_t> output_;   // nearest state on the failure chain that ends a pattern, or -1
  std::vector<std::size_t> lengths_;   // by pattern
};

// Strands whose first six bases are shared by more than this many others are
// left to the automaton: the seed scan checks every strand of a bucket at each
// position, so a crowded bucket would make its cost grow with the primers.
constexpr std::size_t kMaxSeedBucket = 32;
constexpr std::size_t kSeedLength = kMinPrimerLength;
constexpr std::size_t kAutomatonTargetFactor = 8;  // target bases per strand base from which the automaton pays
constexpr std::size_t kKeyLength = 12;  // bases compared as one integer before the full comparison

std::uint32_t seed_code(std::string_view bases) {
  std::uint32_t code = 0;
  for (char base : bases.substr(0, kSeedLength)) {
    code = (code << 2) | static_cast<std::uint32_t>(kBaseCodes[static_cast<unsigned char>(base)]);
  }
  return code;
}

// Strands bucketed by their first six bases, each with an integer key of its
// first twelve (or fewer) bases. Refers to the caller's strands, which must
// outlive it.
class SeedIndex {
 public:
  explicit SeedIndex(const std::vector<std::string_view>& strands) : strands_(strands), offsets_((1u << (2 * kSeedLength)) + 1, 0) {
    for (std::string_view strand : strands) ++offsets_[seed_code(strand) + 1];
    for (std::size_t i = 1; i < offsets_.size(); ++i) offsets_[i] += offsets_[i - 1];
    entries_.resize(strands.size());
    std::vector<std::uint32_t> filled(offsets_.begin(), offsets_.end() - 1);
    for (std::size_t id = 0; id < strands.size(); ++id) {
      entries_[filled[seed_code(strands[id])]++] = static_cast<std::uint32_t>(id);
      const std::size_t key_length = std::min(strands[id].size(), kKeyLength);
      std::uint32_t key = 0;
      for (char base : strands[id].substr(0, key_length)) {
        key = (key << 2) | static_cast<std::uint32_t>(kBaseCodes[static_cast<unsigned char>(base)]);
      }
      keys_.push_back(key);
      key_shifts_.push_back(static_cast<std::uint8_t>(2 * (kKeyLength - key_length)));
    }
  }

  std::size_t largest_bucket() const {
    std::size_t largest = 0;
    for (std::size_t i = 1; i < offsets_.size(); ++i) largest = std::max<std::size_t>(largest, offsets_[i] - offsets_[i - 1]);
    return largest;
  }

  // Calls found(strand_id, start) for every occurrence, by ascending start.
  template <typename Found>
  void scan(std::string_view text, Found&& found) const {
    if (text.size() < kSeedLength) return;
    constexpr std::uint32_t kWindowMask = (1u << (2 * kKeyLength)) - 1;
    // The twelve bases from the current start, padded with A past the end: a
    // strand is only compared where it fits, so the padding never decides.
    const auto base_at = [&](std::size_t i) -> std::uint32_t {
      if (i >= text.size()) return 0;
      const std::int8_t code = kBaseCodes[static_cast<unsigned char>(text[i])];
      return code < 0 ? 0 : static_cast<std::uint32_t>(code);  // the full comparison rejects other letters
    };
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < kKeyLength; ++i) window = (window << 2) | base_at(i);
    for (std::size_t start = 0; start + kSeedLength <= text.size(); ++start) {
      if (start > 0) window = ((window << 2) | base_at(start + kKeyLength - 1)) & kWindowMask;
      const std::uint32_t seed = window >> (2 * (kKeyLength - kSeedLength));
      for (std::uint32_t e = offsets_[seed]; e < offsets_[seed + 1]; ++e) {
        const std::uint32_t id = entries_[e];
        const std::string_view strand = strands_[id];
        if (strand.size() > text.size() - start || (window >> key_shifts_[id]) != keys_[id]) continue;
        if (text.compare(start, strand.size(), strand) == 0) found(id, start);
      }
    }
  }

 private:
  const std::vector<std::string_view>& strands_;
  std::vector<std::uint32_t> offsets_;  // bucket of seed s: entries_[offsets_[s] .. offsets_[s + 1])
  std::vector<std::uint32_t> entries_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> key_shifts_;
};

// Sites of every strand: starts[pattern_of_strand[j]] holds strand j's starts, ascending.
struct StrandSites {
  std::vector<std::size_t> pattern_of_strand;
  std::vector<std::vector<std::size_t>> starts;
};

StrandSites sites_by_automaton(std::string_view target, const std::vector<std::string_view>& strands) {
  // Primers sharing a sequence, and a palindrome with its own reverse
  // complement, share one pattern; each still reports its own sites.
  std::vector<std::string_view> patterns = strands;
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  StrandSites sites;
  for (std::string_view strand : strands) {
    sites.pattern_of_strand.push_back(
        static_cast<std::size_t>(std::lower_bound(patterns.begin(), patterns.end(), strand) - patterns.begin()));
  }
  sites.starts.resize(patterns.size());
  PatternAutomaton(patterns).scan(target, [&](std::int32_t pattern, std::size_t start) {
    sites.starts[static_cast<std::size_t>(pattern)].push_back(start);
  });
  return sites;
}

StrandSites sites_by_seeds(std::string_view target, const std::vector<std::string_view>& strands, const SeedIndex& seeds) {
  StrandSites sites;
  sites.pattern_of_strand.resize(strands.size());
  for (std::size_t i = 0; i < strands.size(); ++i) sites.pattern_of_strand[i] = i;
  sites.starts.resize(strands.size());
  seeds.scan(target, [&](std::uint32_t strand, std::size_t start) { sites.starts[strand].push_back(start); });
  return sites;
}

std::string site_name(const std::string& stored_name, std::int64_t start, bool reverse) {
  std::string name = stored_name.empty() ? "primer_" + std::to_string(start) : stored_name;
  if (reverse) name += " (RC)";
  return name;
}

}  // namespace

std::string clean_search_primer(std::string_view stored_sequence) {
  std::string out;
  out.reserve(stored_sequence.size());
  for (char c : stored_sequence) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'A' || c == 'C' || c == 'G' || c == 'T') out.push_back(c);
  }
  return out;
}

std::vector<PrimerMatch> find_primer_matches(std::string_view cleaned_target, const std::vector<StoredPrimer>& primers,
                                             PrimerIndex index) {
  // The cleaned primers and their reverse complements, side by side in one buffer.
  struct Strands {
    std::size_t primer = 0;  // position in the caller's list
    std::size_t offset = 0;  // forward strand in `bases`, reverse strand right after it
    std::size_t length = 0;
  };
  std::string bases;
  std::vector<Strands> searched;
  for (std::size_t i = 0; i < primers.size(); ++i) {
    const std::string cleaned = clean_search_primer(primers[i].sequence);
    if (cleaned.size() < kMinPrimerLength) continue;
    searched.push_back({i, bases.size(), cleaned.size()});
    bases += cleaned;
    bases += core::reverse_complement(cleaned);
  }
  if (searched.empty()) return {};
  const std::string_view all(bases);
  std::vector<std::string_view> strands;  // forward then reverse strand of each searched primer
  strands.reserve(searched.size() * 2);
  for (const Strands& primer : searched) {
    strands.push_back(all.substr(primer.offset, primer.length));
    strands.push_back(all.substr(primer.offset + primer.length, primer.length));
  }

  StrandSites sites;
  if (index == PrimerIndex::automaton) {
    sites = sites_by_automaton(cleaned_target, strands);
  } else {
    const SeedIndex seeds(strands);
    // The automaton scans faster but costs more to build: worth it on long
    // targets, and needed where a crowded bucket would slow the seed scan.
    const bool automaton = index == PrimerIndex::automatic &&
                           (seeds.largest_bucket() > kMaxSeedBucket ||
                            cleaned_target.size() >= kAutomatonTargetFactor * bases.size());
    sites = automaton ? sites_by_automaton(cleaned_target, strands) : sites_by_seeds(cleaned_target, strands, seeds);
  }

  std::vector<PrimerMatch> matches;
  for (std::size_t i = 0; i < searched.size(); ++i) {
    const auto length = static_cast<std::int64_t>(searched[i].length);
    const std::string& name = primers[searched[i].primer].name;
    for (const bool reverse : {false, true}) {
      for (std::size_t start : sites.starts[sites.pattern_of_strand[2 * i + (reverse ? 1 : 0)]]) {
        const auto first = static_cast<std::int64_t>(start) + 1;
        matches.push_back({first, first + length - 1, reverse ? "-" : "+", site_name(name, first, reverse)});
      }
    }
  }
  return matches;
}

std::vector<StoredPrimer> read_stored_primers(const PrimerStore& store) {
  std::vector<StoredPrimer> primers;
  try {
    const auto db = store.get_primers_db();
    core::sqlite::Statement rows = db->prepare("SELECT name, sequence FROM primers");
    while (rows.step()) primers.push_back({rows.column_text(0), rows.column_text(1)});
  } catch (...) {
    return {};
  }
  return primers;
}

std::vector<PrimerMatch> search_primers_in_sequence(const PrimerStore& store, std::string_view dna_seq) {
  const std::string target = core::acgt_normalise(dna_seq);
  if (target.empty()) return {};
  return find_primer_matches(target, read_stored_primers(store));
}

}  // namespace tavrel::primers
