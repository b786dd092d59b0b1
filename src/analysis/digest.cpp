#include "analysis/digest.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/sequence.hpp"

namespace tavrel::analysis {
namespace {

struct RankedCut {
  DigestCut cut;
  std::size_t rank = 0;  // the enzyme's place in the request
};

// Fragments of a linear molecule of `length` bases cut before each of the
// sorted, distinct `positions` (all between 2 and length).
std::vector<DigestFragment> linear_fragments(long long length, const std::vector<long long>& positions,
                                             const std::vector<std::string>& names) {
  std::vector<DigestFragment> fragments;
  long long start = 1;
  std::optional<std::string> left;
  for (std::size_t i = 0; i <= positions.size(); ++i) {
    const bool last = i == positions.size();
    const long long end = last ? length : positions[i] - 1;
    std::optional<std::string> right = last ? std::nullopt : std::optional<std::string>(names[i]);
    fragments.push_back({start, end, end - start + 1, left, right});
    if (!last) {
      start = positions[i];
      left = names[i];
    }
  }
  return fragments;
}

// Fragments of a circle of `length` bases cut before each of the sorted,
// distinct `positions` (between 1 and length); the last one runs across the
// origin unless a cut lies there.
std::vector<DigestFragment> circular_fragments(long long length, const std::vector<long long>& positions,
                                               const std::vector<std::string>& names) {
  if (positions.empty()) return {{1, length, length, std::nullopt, std::nullopt}};
  std::vector<DigestFragment> fragments;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::size_t next = (i + 1) % positions.size();
    const long long start = positions[i];
    long long size = positions[next] - start;
    if (size <= 0) size += length;  // across the origin, or the whole circle for one cut
    const long long end = (start - 1 + size - 1) % length + 1;
    fragments.push_back({start, end, size, names[i], names[next]});
  }
  return fragments;
}

}  // namespace

std::vector<std::string> unknown_enzymes(const std::vector<std::string>& enzymes,
                                         const std::vector<RestrictionDefinition>& definitions) {
  std::set<std::string_view> known;
  for (const RestrictionDefinition& definition : definitions) known.insert(definition.name);
  std::vector<std::string> unknown;
  for (const std::string& name : enzymes) {
    if (!known.contains(name) && std::find(unknown.begin(), unknown.end(), name) == unknown.end()) {
      unknown.push_back(name);
    }
  }
  return unknown;
}

DigestResult digest(std::string_view seq, bool circular, const std::vector<std::string>& enzymes,
                    const std::vector<RestrictionDefinition>& definitions) {
  const std::string text = core::acgt_normalise(seq);
  const auto length = static_cast<long long>(text.size());
  std::map<std::string_view, std::size_t> rank;
  for (const std::string& name : enzymes) rank.try_emplace(name, rank.size());

  std::vector<RestrictionDefinition> chosen;
  std::size_t longest = 0;
  for (const RestrictionDefinition& definition : definitions) {
    // A site longer than the molecule cannot lie on it, not even round a circle.
    if (!rank.contains(definition.name) || definition.pattern.size() > text.size()) continue;
    chosen.push_back(definition);
    longest = std::max(longest, definition.pattern.size());
  }

  DigestResult result;
  std::vector<RankedCut> ranked;
  if (!chosen.empty()) {
    // A circle is searched with its first bases once more after the end, so
    // that sites across the origin are found; those starting past the end are
    // the ones already found at the start.
    const std::string searched = circular ? text + text.substr(0, longest - 1) : text;
    for (const SiteHit& hit : find_restriction_sites(searched, chosen)) {
      if (hit.start > length) continue;
      long long position = hit.cut_pos;
      if (circular) {
        position = (position - 1) % length + 1;
      } else if (position <= 1 || position > length) {
        continue;
      }
      ranked.push_back({{hit.name, position}, rank.at(hit.name)});
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedCut& a, const RankedCut& b) {
    return a.cut.cut_pos != b.cut.cut_pos ? a.cut.cut_pos < b.cut.cut_pos : a.rank < b.rank;
  });

  // Where several cuts fall between the same two bases, the first of them names the end.
  std::vector<long long> positions;
  std::vector<std::string> names;
  for (const RankedCut& entry : ranked) {
    result.cuts.push_back(entry.cut);
    if (positions.empty() || positions.back() != entry.cut.cut_pos) {
      positions.push_back(entry.cut.cut_pos);
      names.push_back(entry.cut.enzyme);
    }
  }
  if (length == 0) return result;
  result.fragments = circular ? circular_fragments(length, positions, names) : linear_fragments(length, positions, names);
  return result;
}

}  // namespace tavrel::analysis
