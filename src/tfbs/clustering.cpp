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

// Places of the spans by start, ties in place order: sorted as (start, place)
// pairs, which are all distinct, so no stable sort is needed.
std::vector<std::size_t> in_order_of_start(const std::vector<ClusterSpan>& spans) {
  std::vector<std::pair<std::int64_t, std::size_t>> keys(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) keys[i] = {spans[i].start, i};
  std::sort(keys.begin(), keys.end());
  std::vector<std::size_t> order(spans.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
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
  for (const std::size_t j : in_order_of_start(spans)) {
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
  // By start, then relative score, highest first, then cluster order: every
  // key differs, so a plain sort gives the stable order.
  struct Placing {
    std::int64_t start;
    double relative_score;
    std::size_t cluster;
    std::size_t span;
  };
  std::vector<Placing> placings(kept.size());
  for (std::size_t c = 0; c < kept.size(); ++c) placings[c] = {spans[kept[c]].start, spans[kept[c]].relative_score, c, kept[c]};
  std::sort(placings.begin(), placings.end(), [](const Placing& a, const Placing& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.relative_score > b.relative_score) return true;
    if (b.relative_score > a.relative_score) return false;
    return a.cluster < b.cluster;
  });
  for (std::size_t c = 0; c < kept.size(); ++c) kept[c] = placings[c].span;
  return kept;
}

}  // namespace tavrel::tfbs
