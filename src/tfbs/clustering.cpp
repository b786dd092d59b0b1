#include "tfbs/clustering.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "core/text.hpp"

namespace tavrel::tfbs {

std::string_view family_text(const std::string& motif_name, const std::string& motif_id) {
  return core::trim_unicode(motif_name.empty() ? motif_id : motif_name);
}

FamilyTable::FamilyTable(const std::vector<std::string_view>& names, std::size_t min_prefix) {
  std::unordered_map<std::string_view, std::uint32_t> id_of;
  ids_.reserve(names.size());
  for (const std::string_view name : names) {
    const auto [found, inserted] = id_of.try_emplace(name, static_cast<std::uint32_t>(families_.size()));
    if (inserted) families_.push_back({name, core::count_code_points(name), {}});
    ids_.push_back(found->second);
  }
  link_prefixes(min_prefix);
}

// In byte order, the names that begin with a name follow it directly.
void FamilyTable::link_prefixes(std::size_t min_prefix) {
  std::vector<std::uint32_t> order(families_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return families_[a].text < families_[b].text; });
  for (std::size_t p = 0; p < order.size(); ++p) {
    const Family& shorter = families_[order[p]];
    if (shorter.text.empty() || shorter.length < min_prefix) continue;
    for (std::size_t q = p + 1; q < order.size() && families_[order[q]].text.starts_with(shorter.text); ++q) {
      if (families_[order[q]].length < min_prefix) continue;
      families_[order[p]].prefix_links.push_back(order[q]);
      families_[order[q]].prefix_links.push_back(order[p]);
    }
  }
  for (Family& family : families_) std::sort(family.prefix_links.begin(), family.prefix_links.end());
}

bool FamilyTable::similar(std::uint32_t a, std::uint32_t b) const {
  if (families_[a].text.empty() || families_[b].text.empty()) return false;
  if (a == b) return true;
  const std::vector<std::uint32_t>& links = families_[a].prefix_links;
  return std::binary_search(links.begin(), links.end(), b);
}

namespace {

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t find(std::size_t i) {
    std::size_t root = i;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[i] != root) i = std::exchange(parent_[i], root);
    return root;
  }
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<std::size_t> parent_;
};

// The places 0..count-1 in order of their starts, ties in place order: a
// counting sort when the starts span not much more than their number, else a
// sort of (start, place) pairs, which are all distinct.
template <typename StartOf>
std::vector<std::size_t> in_order_of_start(std::size_t count, StartOf start_of) {
  std::vector<std::size_t> order(count);
  if (count == 0) return order;
  std::int64_t lowest = start_of(0);
  std::int64_t highest = lowest;
  for (std::size_t i = 1; i < count; ++i) {
    lowest = std::min(lowest, start_of(i));
    highest = std::max(highest, start_of(i));
  }
  const auto span = static_cast<std::uint64_t>(highest - lowest);
  if (span > 4 * static_cast<std::uint64_t>(count) + 65536) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys(count);
    for (std::size_t i = 0; i < count; ++i) keys[i] = {start_of(i), i};
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].second;
    return order;
  }
  std::vector<std::size_t> first_of(static_cast<std::size_t>(span) + 2, 0);
  for (std::size_t i = 0; i < count; ++i) ++first_of[static_cast<std::size_t>(start_of(i) - lowest) + 1];
  for (std::size_t k = 1; k < first_of.size(); ++k) first_of[k] += first_of[k - 1];
  for (std::size_t i = 0; i < count; ++i) order[first_of[static_cast<std::size_t>(start_of(i) - lowest)]++] = i;
  return order;
}

std::int64_t shared_positions(const ClusterSpan& a, const ClusterSpan& b) {
  return std::min(a.end, b.end) - std::max(a.start, b.start) + 1;
}

// Links every pair of similar spans that share at least `min_overlap`
// positions. Spans are met in order of start; each is compared only with the
// spans of its own and of similar families that still reach far enough to the
// right. The clusters do not depend on the order of the joins.
void link_overlapping(const std::vector<ClusterSpan>& spans, const FamilyTable& families, std::int64_t min_overlap,
                      DisjointSets& sets) {
  if (min_overlap <= 0) {  // every pair overlaps enough: compare them all
    for (std::size_t i = 0; i < spans.size(); ++i)
      for (std::size_t j = i + 1; j < spans.size(); ++j)
        if (families.similar(spans[i].family, spans[j].family)) sets.join(i, j);
    return;
  }
  std::vector<std::vector<std::size_t>> active(families.size());  // per family
  for (const std::size_t j : in_order_of_start(spans.size(), [&](std::size_t i) { return spans[i].start; })) {
    const std::int64_t reach = spans[j].start + min_overlap - 1;  // an earlier span must end here or later
    const auto compare_with = [&](std::uint32_t family) {
      std::vector<std::size_t>& open = active[family];
      std::erase_if(open, [&](std::size_t i) { return spans[i].end < reach; });
      for (const std::size_t i : open) {
        if (shared_positions(spans[i], spans[j]) >= min_overlap) sets.join(i, j);
      }
    };
    const std::uint32_t family = spans[j].family;
    if (families.similar(family, family)) compare_with(family);
    for (const std::uint32_t other : families.links(family)) compare_with(other);
    active[family].push_back(j);
  }
}

}  // namespace

std::vector<std::size_t> cluster_survivors(const std::vector<ClusterSpan>& spans, const FamilyTable& families,
                                           std::int64_t min_overlap) {
  DisjointSets sets(spans.size());
  link_overlapping(spans, families, min_overlap, sets);
  // Clusters in order of their first member; the kept span is the first with
  // the greatest relative score.
  std::vector<std::size_t> kept;
  std::vector<std::size_t> cluster_of_root(spans.size(), spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::size_t root = sets.find(i);
    if (cluster_of_root[root] == spans.size()) {
      cluster_of_root[root] = kept.size();
      kept.push_back(i);
    } else if (spans[i].relative_score > spans[kept[cluster_of_root[root]]].relative_score) {
      kept[cluster_of_root[root]] = i;
    }
  }
  // By start, then relative score, highest first, then cluster order.
  std::vector<std::size_t> placed = in_order_of_start(kept.size(), [&](std::size_t c) { return spans[kept[c]].start; });
  for (std::size_t c = 0; c < placed.size(); ++c) placed[c] = kept[placed[c]];
  for (auto run = placed.begin(); run != placed.end();) {
    const auto run_end = std::find_if(run, placed.end(), [&](std::size_t i) { return spans[i].start != spans[*run].start; });
    std::stable_sort(run, run_end, [&](std::size_t a, std::size_t b) { return spans[a].relative_score > spans[b].relative_score; });
    run = run_end;
  }
  kept = std::move(placed);
  return kept;
}

}  // namespace tavrel::tfbs
