#include "cloning/product.hpp"

#include <algorithm>

namespace tavrel::cloning {
namespace {

long long modulo(long long value, long long length) {
  const long long rest = value % length;
  return rest < 0 ? rest + length : rest;
}

// A stretch of the product that one part of a feature segment maps to.
// `start` is counted before the product is turned to its final origin and may
// lie past its end (a circular product reads on). `low` and `high` are the
// segment's own ends in the fragment's left-to-right sense: `offset` is where
// the part begins within the segment, and a clipped side is one a junction cut.
struct Arc {
  std::size_t segment = 0;
  long long offset = 0;
  long long start = 0;
  long long length = 0;
  bool clipped_low = false;
  bool clipped_high = false;
  bool fuzzy_low = false;
  bool fuzzy_high = false;
};

long long segment_length(const Segment& segment, long long fragment_length, bool circular) {
  if (segment.start <= segment.end) return segment.end - segment.start + 1;
  return circular ? fragment_length - segment.start + 1 + segment.end : 0;
}

// The parts of one segment that lie on a piece placed at `offset` of the product.
std::vector<Arc> segment_arcs(const Segment& segment, std::size_t segment_index, const Fragment& fragment,
                              const Piece& piece, long long offset) {
  std::vector<Arc> arcs;
  const auto fragment_length = static_cast<long long>(fragment.sequence.size());
  const long long length = segment_length(segment, fragment_length, fragment.circular);
  if (length <= 0 || segment.start < 1 || segment.end > fragment_length || segment.end < 1 ||
      segment.start > fragment_length) {
    return arcs;
  }
  const auto piece_length = static_cast<long long>(piece.sequence.size());
  std::vector<long long> relative_starts;
  if (fragment.circular) {
    const long long relative = modulo(segment.start - 1 - piece.source_start, fragment_length);
    relative_starts = {relative - fragment_length, relative, relative + fragment_length};
  } else {
    relative_starts = {segment.start - 1 - piece.source_start};
  }
  for (const long long relative : relative_starts) {
    const long long low = std::max(relative, 0LL);
    const long long high = std::min(relative + length, piece_length);
    if (low >= high) continue;
    Arc arc;
    arc.segment = segment_index;
    arc.offset = low - relative;
    arc.length = high - low;
    arc.start = offset + (piece.flipped ? piece_length - high : low);
    arc.clipped_low = low > relative;
    arc.clipped_high = high < relative + length;
    arc.fuzzy_low = segment.fuzzy_start && !arc.clipped_low;
    arc.fuzzy_high = segment.fuzzy_end && !arc.clipped_high;
    arcs.push_back(arc);
  }
  return arcs;
}

// Where arc b begins relative to arc a's start, on the product (a circle when circular).
long long distance(const Arc& a, const Arc& b, long long product_length, bool circular) {
  return circular ? modulo(b.start - a.start, product_length) : b.start - a.start;
}

// Joins b into a when they overlap or touch on the product; a's low side stays
// the union's start. The two parts then meet and are no longer cut there.
bool absorb(Arc& a, const Arc& b, long long product_length, bool circular, bool flipped) {
  const long long gap = distance(a, b, product_length, circular);
  if (gap < 0 || gap > a.length) return false;
  a.length = std::min(std::max(a.length, gap + b.length), circular ? product_length : a.length + b.length);
  // In product order a comes first: its far side now belongs to b.
  if (flipped) {
    a.clipped_low = b.clipped_low;
    a.fuzzy_low = b.fuzzy_low;
  } else {
    a.clipped_high = b.clipped_high;
    a.fuzzy_high = b.fuzzy_high;
  }
  return true;
}

struct FeatureParts {
  std::vector<std::vector<Arc>> groups;  // each group one feature of the product
};

// Arcs in the feature's own order split into the runs a junction separates;
// runs that meet again on the product (a circle closed by one cut) are one.
std::vector<std::vector<Arc>> group_arcs(std::vector<Arc> arcs, long long product_length, bool circular,
                                         bool flipped) {
  std::sort(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.offset < b.offset;
  });
  std::vector<std::vector<Arc>> groups;
  for (const Arc& arc : arcs) {
    if (groups.empty() || groups.back().back().clipped_high || arc.clipped_low) {
      groups.push_back({arc});
    } else {
      groups.back().push_back(arc);
    }
  }
  // The last run of a feature cut by the junction of a circle and the first
  // run may lie side by side on the product: join them.
  if (groups.size() >= 2) {
    Arc& tail = groups.back().back();
    Arc& head = groups.front().front();
    if (tail.clipped_high && head.clipped_low && tail.segment == head.segment) {
      Arc& first_on_product = flipped ? head : tail;
      const Arc& second_on_product = flipped ? tail : head;
      Arc joined = first_on_product;
      if (absorb(joined, second_on_product, product_length, circular, false)) {
        joined.segment = tail.segment;
        joined.offset = tail.offset;
        joined.clipped_low = tail.clipped_low;
        joined.fuzzy_low = tail.fuzzy_low;
        joined.clipped_high = head.clipped_high;
        joined.fuzzy_high = head.fuzzy_high;
        std::vector<Arc> merged(groups.back().begin(), groups.back().end() - 1);
        merged.push_back(joined);
        merged.insert(merged.end(), groups.front().begin() + 1, groups.front().end());
        groups.pop_back();
        groups.front() = std::move(merged);
      }
    }
  }
  return groups;
}

Segment to_segment(const Arc& arc, bool flipped, std::optional<char> strand, long long rotation,
                   long long product_length, bool circular) {
  const long long first = circular ? modulo(arc.start - rotation, product_length) : arc.start;
  const long long last = circular ? modulo(arc.start + arc.length - 1 - rotation, product_length) : arc.start + arc.length - 1;
  Segment segment;
  segment.start = first + 1;
  segment.end = last + 1;
  if (strand) segment.strand = flipped ? (*strand == '+' ? '-' : '+') : *strand;
  segment.fuzzy_start = flipped ? (arc.fuzzy_high || arc.clipped_high) : (arc.fuzzy_low || arc.clipped_low);
  segment.fuzzy_end = flipped ? (arc.fuzzy_low || arc.clipped_low) : (arc.fuzzy_high || arc.clipped_high);
  return segment;
}

bool mixed_strands(const Feature& feature) {
  return std::any_of(feature.segments.begin(), feature.segments.end(),
                     [&](const Segment& s) { return s.strand && *s.strand != feature.strand; });
}

struct Layout {
  std::vector<long long> offsets;  // where each piece begins in the product, before turning
  long long length = 0;
  long long rotation = 0;  // the unturned position that becomes base 1
};

Layout lay_out(const std::vector<Fragment>& fragments, const std::vector<Piece>& pieces,
               const std::vector<Join>& joins, bool circular) {
  Layout layout;
  long long offset = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    layout.offsets.push_back(offset);
    offset += static_cast<long long>(pieces[i].sequence.size());
    if (i < joins.size()) offset -= joins[i].shared;
  }
  layout.length = offset;
  const Piece& first = pieces.front();
  const Fragment& vector = fragments[first.fragment];
  if (circular && vector.circular && !first.flipped && first.fragment == 0) {
    const long long base_one = modulo(-first.source_start, static_cast<long long>(vector.sequence.size()));
    if (base_one < static_cast<long long>(first.sequence.size())) layout.rotation = modulo(base_one, layout.length);
  }
  return layout;
}

std::string joined_sequence(const std::vector<Piece>& pieces, const std::vector<Join>& joins, long long length) {
  std::string sequence;
  sequence.reserve(static_cast<std::size_t>(length) + 1);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t skip = i == 0 ? 0 : static_cast<std::size_t>(joins[i - 1].shared);
    sequence.append(pieces[i].sequence, skip, std::string::npos);
  }
  sequence.resize(static_cast<std::size_t>(length));  // a circle drops the bases its last join shares with the start
  return sequence;
}

std::string rotated(const std::string& sequence, long long rotation) {
  if (rotation == 0) return sequence;
  return sequence.substr(static_cast<std::size_t>(rotation)) + sequence.substr(0, static_cast<std::size_t>(rotation));
}

void place_features(const std::vector<Fragment>& fragments, const std::vector<Piece>& pieces,
                    const Layout& layout, bool circular, Product& product) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const Fragment& fragment = fragments[piece.fragment];
    for (const Feature& feature : fragment.features) {
      std::vector<Arc> arcs;
      long long original = 0;
      for (std::size_t s = 0; s < feature.segments.size(); ++s) {
        original += segment_length(feature.segments[s], static_cast<long long>(fragment.sequence.size()), fragment.circular);
        const std::vector<Arc> found = segment_arcs(feature.segments[s], s, fragment, piece, layout.offsets[i]);
        arcs.insert(arcs.end(), found.begin(), found.end());
      }
      if (arcs.empty()) continue;
      const bool mixed = mixed_strands(feature);
      for (std::vector<Arc>& group : group_arcs(std::move(arcs), layout.length, circular, piece.flipped)) {
        PlacedFeature placed;
        placed.fragment = piece.fragment;
        placed.index = feature.index;
        placed.strand = piece.flipped ? (feature.strand == '+' ? '-' : '+') : feature.strand;
        placed.original_bases = original;
        // Listed along the forward strand; a feature with parts on both strands keeps its reading order.
        if (piece.flipped && !mixed) std::reverse(group.begin(), group.end());
        for (const Arc& arc : group) {
          const std::optional<char> strand = mixed ? std::optional<char>(feature.segments[arc.segment].strand.value_or(feature.strand)) : std::nullopt;
          placed.segments.push_back(to_segment(arc, piece.flipped, strand, layout.rotation, layout.length, circular));
          placed.kept_bases += arc.length;
          placed.cut = placed.cut || arc.clipped_low || arc.clipped_high;
        }
        product.features.push_back(std::move(placed));
      }
    }
  }
}

std::vector<std::string> enzymes_of(const End& right, const End& left) {
  std::vector<std::string> enzymes;
  if (!right.enzyme.empty()) enzymes.push_back(right.enzyme);
  if (!left.enzyme.empty()) enzymes.push_back(left.enzyme);
  return enzymes;
}

void record_junctions(const std::vector<Fragment>& fragments, const std::vector<Piece>& pieces,
                      const std::vector<Join>& joins, const Layout& layout, bool circular, Product& product) {
  for (std::size_t i = 0; i < joins.size(); ++i) {
    const Piece& before = pieces[i];
    const Piece& after = pieces[(i + 1) % pieces.size()];
    const long long start = i + 1 < pieces.size() ? layout.offsets[i + 1] : layout.length;  // the closing join meets base 1
    Junction junction;
    junction.length = joins[i].shared;
    junction.kind = joins[i].kind;
    junction.position = (circular ? modulo(start - layout.rotation, layout.length) : start) + 1;
    junction.sequence = after.sequence.substr(0, static_cast<std::size_t>(joins[i].shared));
    junction.left = fragments[before.fragment].name;
    junction.right = fragments[after.fragment].name;
    junction.enzymes = enzymes_of(before.right, after.left);
    product.junctions.push_back(std::move(junction));
  }
}

struct Span {
  long long start = 0;  // 0-based
  long long length = 0;
};

Span span_of(const Segment& segment, long long product_length) {
  const long long start = segment.start - 1;
  const long long length = segment.end >= segment.start ? segment.end - segment.start + 1
                                                        : product_length - segment.start + 1 + segment.end;
  return {start, length};
}

// The union of two spans that overlap or touch, a's start first; nullopt when apart.
std::optional<Span> united(const Span& a, const Span& b, long long product_length, bool circular) {
  const long long gap = circular ? modulo(b.start - a.start, product_length) : b.start - a.start;
  if (gap < 0 || gap > a.length) return std::nullopt;
  return Span{a.start, std::min(std::max(a.length, gap + b.length), product_length)};
}

// A feature that the user split between two fragments (the two halves of a
// plasmid cut apart for an assembly) comes back as one when its parts meet
// again in the product: same name, type and strand, one segment each, from
// different fragments, overlapping or side by side.
void rejoin_split_features(const std::vector<Fragment>& fragments, Product& product) {
  const auto length = static_cast<long long>(product.sequence.size());
  const auto& source = [&](const PlacedFeature& placed) -> const Feature& {
    const auto& features = fragments[placed.fragment].features;
    return *std::find_if(features.begin(), features.end(), [&](const Feature& f) { return f.index == placed.index; });
  };
  for (std::size_t a = 0; a < product.features.size(); ++a) {
    for (std::size_t b = a + 1; b < product.features.size(); ++b) {
      PlacedFeature& first = product.features[a];
      const PlacedFeature& second = product.features[b];
      if (first.fragment == second.fragment || first.strand != second.strand) continue;
      if (first.segments.size() != 1 || second.segments.size() != 1) continue;
      const Feature& one = source(first);
      const Feature& other = source(second);
      if (one.name != other.name || one.type != other.type) continue;
      const Span x = span_of(first.segments.front(), length);
      const Span y = span_of(second.segments.front(), length);
      std::optional<Span> joined = united(x, y, length, product.circular);
      bool second_first = false;
      if (!joined) {
        joined = united(y, x, length, product.circular);
        second_first = true;
      }
      if (!joined) continue;
      Segment& segment = first.segments.front();
      const Segment& leading = second_first ? second.segments.front() : segment;
      const Segment& trailing = (second_first ? y.start + y.length : x.start + x.length) >= joined->start + joined->length
                                    ? (second_first ? second.segments.front() : segment)
                                    : (second_first ? segment : second.segments.front());
      Segment made = segment;
      made.start = joined->start + 1;
      made.end = (product.circular ? modulo(joined->start + joined->length - 1, length) : joined->start + joined->length - 1) + 1;
      made.fuzzy_start = leading.fuzzy_start;
      made.fuzzy_end = trailing.fuzzy_end;
      segment = made;
      first.cut = first.cut || second.cut;
      first.kept_bases = joined->length;
      first.original_bases = std::max(first.original_bases, joined->length);
      product.features.erase(product.features.begin() + static_cast<std::ptrdiff_t>(b));
      b = a;  // the grown feature may now meet others
    }
  }
}

PlacedPiece placed_piece(const Fragment& fragment, const Piece& piece) {
  PlacedPiece placed;
  placed.fragment = piece.fragment;
  placed.number = piece.number;
  placed.length = static_cast<long long>(piece.sequence.size());
  const auto fragment_length = static_cast<long long>(fragment.sequence.size());
  placed.start = piece.source_start + 1;
  const long long last = piece.source_start + placed.length - 1;
  placed.end = (fragment.circular ? modulo(last, fragment_length) : last) + 1;
  placed.flipped = piece.flipped;
  placed.left = piece.left;
  placed.right = piece.right;
  return placed;
}

}  // namespace

Product join_pieces(const std::vector<Fragment>& fragments, const std::vector<Piece>& pieces,
                    const std::vector<Join>& joins, bool circular) {
  Product product;
  product.circular = circular;
  if (pieces.empty()) return product;
  const Layout layout = lay_out(fragments, pieces, joins, circular);
  if (layout.length <= 0) return product;
  product.sequence = rotated(joined_sequence(pieces, joins, layout.length), layout.rotation);
  place_features(fragments, pieces, layout, circular, product);
  rejoin_split_features(fragments, product);
  record_junctions(fragments, pieces, joins, layout, circular, product);
  for (const Piece& piece : pieces) product.pieces.push_back(placed_piece(fragments[piece.fragment], piece));
  return product;
}

}  // namespace tavrel::cloning
