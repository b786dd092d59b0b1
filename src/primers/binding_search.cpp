#include "primers/binding_search.hpp"

#include <array>
#include <unordered_map>

#include "core/sequence.hpp"

namespace tavrel::primers {
namespace {

constexpr std::array<std::int8_t, 256> make_base_codes() {
  std::array<std::int8_t, 256> codes{};
  codes.fill(-1);
  codes['A'] = 0;
  codes['C'] = 1;
  codes['G'] = 2;
  codes['T'] = 3;
  return codes;
}
constexpr auto kBaseCodes = make_base_codes();

// Aho-Corasick automaton over distinct A/C/G/T patterns, with every transition
// filled in so the scan takes one table step per base.
class PatternAutomaton {
 public:
  explicit PatternAutomaton(const std::vector<std::string>& patterns) {
    states_.emplace_back();
    for (std::size_t id = 0; id < patterns.size(); ++id) add_pattern(patterns[id], static_cast<std::int32_t>(id));
    link_states();
  }

  // Calls found(pattern_id, start) for every occurrence, by ascending end; for
  // one pattern that is ascending start.
  template <typename Found>
  void scan(std::string_view text, Found&& found) const {
    std::int32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::int8_t code = kBaseCodes[static_cast<unsigned char>(text[i])];
      state = code < 0 ? 0 : states_[static_cast<std::size_t>(state)].next[static_cast<std::size_t>(code)];
      const State& here = states_[static_cast<std::size_t>(state)];
      for (std::int32_t hit = here.pattern >= 0 ? state : here.output; hit >= 0;
           hit = states_[static_cast<std::size_t>(hit)].output) {
        const State& match = states_[static_cast<std::size_t>(hit)];
        found(match.pattern, i + 1 - match.depth);
      }
    }
  }

 private:
  struct State {
    std::array<std::int32_t, 4> next{-1, -1, -1, -1};
    std::int32_t pattern = -1;  // the pattern ending here, if any
    std::int32_t output = -1;   // nearest state on the failure chain that ends a pattern
    std::int32_t failure = 0;
    std::size_t depth = 0;
  };

  void add_pattern(std::string_view pattern, std::int32_t id) {
    std::int32_t state = 0;
    for (char base : pattern) {
      const auto code = static_cast<std::size_t>(kBaseCodes[static_cast<unsigned char>(base)]);
      std::int32_t next = states_[static_cast<std::size_t>(state)].next[code];
      if (next < 0) {
        next = static_cast<std::int32_t>(states_.size());
        State child;
        child.depth = states_[static_cast<std::size_t>(state)].depth + 1;
        states_.push_back(child);
        states_[static_cast<std::size_t>(state)].next[code] = next;
      }
      state = next;
    }
    states_[static_cast<std::size_t>(state)].pattern = id;
  }

  // Breadth first, so every failure target is complete before it is used.
  void link_states() {
    std::vector<std::int32_t> queue;
    for (std::int32_t& child : states_[0].next) {
      if (child < 0) {
        child = 0;
      } else {
        queue.push_back(child);
      }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const auto from = static_cast<std::size_t>(queue[head]);
      for (std::size_t code = 0; code < 4; ++code) {
        const std::int32_t fallback = states_[static_cast<std::size_t>(states_[from].failure)].next[code];
        std::int32_t& child = states_[from].next[code];
        if (child < 0) {
          child = fallback;
          continue;
        }
        State& target = states_[static_cast<std::size_t>(child)];
        target.failure = fallback;
        const State& failure = states_[static_cast<std::size_t>(fallback)];
        target.output = failure.pattern >= 0 ? fallback : failure.output;
        queue.push_back(child);
      }
    }
  }

  std::vector<State> states_;
};

struct IndexedPrimer {
  std::size_t primer = 0;  // position in the caller's list
  std::int32_t forward = 0;
  std::int32_t reverse = 0;
};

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

std::vector<PrimerMatch> find_primer_matches(std::string_view cleaned_target, const std::vector<StoredPrimer>& primers) {
  // Primers sharing a sequence, and a palindrome with its own reverse
  // complement, share one pattern; each still reports its own sites.
  std::vector<std::string> patterns;
  std::unordered_map<std::string, std::int32_t> pattern_ids;
  const auto intern = [&](std::string pattern) {
    const auto [entry, added] = pattern_ids.try_emplace(pattern, static_cast<std::int32_t>(patterns.size()));
    if (added) patterns.push_back(std::move(pattern));
    return entry->second;
  };
  std::vector<IndexedPrimer> indexed;
  for (std::size_t i = 0; i < primers.size(); ++i) {
    std::string cleaned = clean_search_primer(primers[i].sequence);
    if (cleaned.size() < kMinPrimerLength) continue;
    std::string reverse = core::reverse_complement(cleaned);
    const std::int32_t forward_id = intern(std::move(cleaned));
    indexed.push_back({i, forward_id, intern(std::move(reverse))});
  }
  if (indexed.empty()) return {};

  std::vector<std::vector<std::size_t>> starts(patterns.size());
  PatternAutomaton(patterns).scan(cleaned_target, [&](std::int32_t pattern, std::size_t start) {
    starts[static_cast<std::size_t>(pattern)].push_back(start);
  });

  std::vector<PrimerMatch> matches;
  const auto report = [&](const IndexedPrimer& primer, std::int32_t pattern, bool reverse) {
    const std::size_t length = patterns[static_cast<std::size_t>(pattern)].size();
    for (std::size_t start : starts[static_cast<std::size_t>(pattern)]) {
      const auto first = static_cast<std::int64_t>(start) + 1;
      matches.push_back({first, first + static_cast<std::int64_t>(length) - 1, reverse ? "-" : "+",
                         site_name(primers[primer.primer].name, first, reverse)});
    }
  };
  for (const IndexedPrimer& primer : indexed) {
    report(primer, primer.forward, false);
    report(primer, primer.reverse, true);
  }
  return matches;
}

std::vector<PrimerMatch> search_primers_in_sequence(const PrimerStore& store, std::string_view dna_seq) {
  const std::string target = core::acgt_normalise(dna_seq);
  if (target.empty()) return {};
  std::vector<StoredPrimer> primers;
  try {
    const auto db = store.get_primers_db();
    core::sqlite::Statement rows = db->prepare("SELECT name, sequence FROM primers");
    while (rows.step()) primers.push_back({rows.column_text(0), rows.column_text(1)});
  } catch (...) {
    return {};  // a locked or damaged store gives no matches, not a failed request
  }
  return find_primer_matches(target, primers);
}

}  // namespace tavrel::primers
