#pragma once
// Clustering of overlapping hits of one motif family, on light records: the
// scan clusters tens of thousands of candidate hits and makes full hit records
// only of the survivors.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrel::tfbs {

// Motif family names (a hit's trimmed name, or its id when the name is
// empty), each under one id, with the similarity between them worked out once:
// equal non-empty names, or both at least `min_prefix` code points long and
// one a prefix of the other.
class FamilyTable {
 public:
  // One id per distinct name (already trimmed; the texts must outlive the table).
  explicit FamilyTable(const std::vector<std::string_view>& names, std::size_t min_prefix = 5);

  // ids()[i]: the id of names[i].
  const std::vector<std::uint32_t>& ids() const { return ids_; }
  bool similar(std::uint32_t a, std::uint32_t b) const;

 private:
  struct Family {
    std::string_view text;
    std::size_t length = 0;                   // code points
    std::vector<std::uint32_t> prefix_links;  // ids of the other similar names, ascending
  };
  void link_prefixes(std::size_t min_prefix);

  std::vector<Family> families_;
  std::vector<std::uint32_t> ids_;
};

// The trimmed family name of a motif with this name and id.
std::string_view family_text(const std::string& motif_name, const std::string& motif_id);

struct ClusterSpan {
  std::int64_t start = 0;  // 1-based, inclusive
  std::int64_t end = 0;
  double relative_score = 0.0;  // rounded
  std::uint32_t family = 0;     // id in the FamilyTable
};

// Positions in `spans` of the span kept from each cluster of linked spans
// (similar families and at least `min_overlap` shared positions,
// transitively): the first with the greatest relative score. Ordered by start,
// then by relative score, highest first, ties in cluster order.
std::vector<std::size_t> cluster_survivors(const std::vector<ClusterSpan>& spans, const FamilyTable& families,
                                           std::int64_t min_overlap = 3);

}  // namespace tavrel::tfbs
