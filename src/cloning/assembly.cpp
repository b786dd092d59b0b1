#include "cloning/assembly.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "cloning/digest.hpp"
#include "core/sequence.hpp"

namespace tavrel::cloning {
namespace {

using analysis::EnzymeDetails;

constexpr std::size_t kMostOrientations = 16;  // products answered when pieces ligate both ways round

std::string in_quotes(const std::string& name) { return "'" + name + "'"; }

std::string join_kind(const End& end) {
  switch (end.kind) {
    case EndKind::five_prime: return "5' overhang";
    case EndKind::three_prime: return "3' overhang";
    default: return "blunt";
  }
}

std::string positions_text(const std::vector<long long>& positions) {
  std::string text;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) text += i + 1 == positions.size() ? " and " : ", ";
    text += std::to_string(positions[i]);
  }
  return text;
}

Assembly failed(std::string message) {
  Assembly assembly;
  assembly.error = std::move(message);
  return assembly;
}

bool has_cut_ends(const Piece& piece) { return piece.left.kind != EndKind::uncut && piece.right.kind != EndKind::uncut; }

// ---- restriction cloning ---------------------------------------------------

// The piece a fragment gives when the user chose none: the largest one that a
// cut bounds on both sides (an insert between its two sites, a vector's
// backbone), or the largest of all when no piece has two cut ends.
const Piece& default_piece(const std::vector<Piece>& pieces) {
  const Piece* best = nullptr;
  for (const bool need_cut_ends : {true, false}) {
    for (const Piece& piece : pieces) {
      if (need_cut_ends && !has_cut_ends(piece)) continue;
      if (best == nullptr || piece.sequence.size() > best->sequence.size()) best = &piece;
    }
    if (best != nullptr) break;
  }
  return *best;
}

struct OrientationSearch {
  const std::vector<Fragment>& fragments;
  const std::vector<Piece>& pieces;
  bool circular = true;
  std::vector<std::vector<Piece>> solutions;
  std::size_t deepest_failure = 0;
  std::optional<std::string> failure;
  // (next piece, the open end before it) that led to no product: with many
  // pieces that join both ways round the search would otherwise try every
  // combination again.
  std::set<std::pair<std::size_t, std::string>> dead_ends;

  void run() {
    std::vector<Piece> chain{pieces.front()};
    extend(chain);
  }

  void extend(std::vector<Piece>& chain) {
    if (solutions.size() >= kMostOrientations) return;
    const std::size_t next = chain.size();
    const End& open = chain.back().right;
    const std::pair<std::size_t, std::string> state{next, std::to_string(static_cast<int>(open.kind)) + open.bases};
    if (dead_ends.count(state) > 0) return;
    const std::size_t found_before = solutions.size();
    explore(chain);
    if (solutions.size() == found_before) dead_ends.insert(state);
  }

  void explore(std::vector<Piece>& chain) {
    const std::size_t next = chain.size();
    if (next == pieces.size()) {
      if (!circular || ends_join(chain.back().right, chain.front().left)) {
        solutions.push_back(chain);
      } else {
        note_failure(next, "No compatible ends: the right end of " + name_of(chain.back()) + " (" +
                               describe_end(chain.back().right) + ") does not join the left end of " +
                               name_of(chain.front()) + " (" + describe_end(chain.front().left) + ")");
      }
      return;
    }
    const Piece& forward = pieces[next];
    const Piece reverse = flipped(forward);
    bool joined = false;
    for (const Piece* candidate : {&forward, &reverse}) {
      if (candidate == &reverse && reverse.sequence == forward.sequence) continue;  // the same both ways round
      if (!ends_join(chain.back().right, candidate->left)) continue;
      joined = true;
      chain.push_back(*candidate);
      extend(chain);
      chain.pop_back();
    }
    if (!joined) {
      note_failure(next, "No compatible ends: the right end of " + name_of(chain.back()) + " (" +
                             describe_end(chain.back().right) + ") joins neither end of " + name_of(forward) + " (" +
                             describe_end(forward.left) + "; " + describe_end(forward.right) + ")");
    }
  }

  void note_failure(std::size_t depth, std::string message) {
    if (!failure || depth > deepest_failure) {
      deepest_failure = depth;
      failure = std::move(message);
    }
  }

  std::string name_of(const Piece& piece) const { return in_quotes(fragments[piece.fragment].name); }
};

std::vector<Join> sticky_joins(const std::vector<Piece>& chain, bool circular) {
  std::vector<Join> joins;
  const std::size_t count = circular ? chain.size() : chain.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const End& end = chain[i].right;
    joins.push_back({static_cast<long long>(end.bases.size()), join_kind(end)});
  }
  return joins;
}

std::optional<std::size_t> keep_index(const Fragment& fragment, const std::vector<Piece>& pieces, std::string& error) {
  if (!fragment.keep) return std::nullopt;
  const long long keep = *fragment.keep;
  if (keep < 1 || keep > static_cast<long long>(pieces.size())) {
    error = "Fragment " + in_quotes(fragment.name) + ": keep " + std::to_string(keep) + " is not one of its " +
            std::to_string(pieces.size()) + (pieces.size() == 1 ? " piece" : " pieces");
    return std::nullopt;
  }
  return static_cast<std::size_t>(keep - 1);
}

Assembly restriction_cloning(const AssemblyPlan& plan, const std::vector<EnzymeDetails>& enzymes) {
  Assembly assembly;
  std::vector<Piece> kept;
  for (std::size_t i = 0; i < plan.fragments.size(); ++i) {
    const Fragment& fragment = plan.fragments[i];
    if (fragment.enzymes.empty()) return failed("Fragment " + in_quotes(fragment.name) + ": no enzyme given");
    if (fragment.enzymes.size() > 2) return failed("Fragment " + in_quotes(fragment.name) + ": give one or two enzymes");
    FragmentDigest digest = digest_fragment(fragment, i, enzymes);
    if (digest.error) return failed(*digest.error);
    assembly.warnings.insert(assembly.warnings.end(), digest.warnings.begin(), digest.warnings.end());
    std::string keep_error;
    const std::optional<std::size_t> chosen = keep_index(fragment, digest.pieces, keep_error);
    if (!keep_error.empty()) return failed(keep_error);
    kept.push_back(chosen ? digest.pieces[*chosen] : default_piece(digest.pieces));
  }
  OrientationSearch search{plan.fragments, kept, plan.circular_product, {}, 0, std::nullopt, {}};
  search.run();
  if (search.solutions.empty()) return failed(search.failure.value_or("No compatible ends"));
  for (const std::vector<Piece>& chain : search.solutions) {
    assembly.products.push_back(join_pieces(plan.fragments, chain, sticky_joins(chain, plan.circular_product),
                                            plan.circular_product));
  }
  if (search.solutions.size() > 1) {
    for (std::size_t i = 1; i < kept.size(); ++i) {
      const bool both_ways = std::any_of(search.solutions.begin(), search.solutions.end(),
                                         [&](const std::vector<Piece>& chain) { return chain[i].flipped; }) &&
                             std::any_of(search.solutions.begin(), search.solutions.end(),
                                         [&](const std::vector<Piece>& chain) { return !chain[i].flipped; });
      if (both_ways) {
        assembly.warnings.push_back("Fragment " + in_quotes(plan.fragments[i].name) +
                                    " ligates both ways round (the same ends on both sides); both orientations are in the products");
      }
    }
  }
  return assembly;
}

// ---- Gibson / overlap assembly ----------------------------------------------

// The longest run of bases, from `min` to `max` long, that ends `left` and begins `right`.
std::optional<long long> overlap_length(const std::string& left, const std::string& right, long long min, long long max) {
  const long long longest = std::min({max, static_cast<long long>(left.size()), static_cast<long long>(right.size())});
  for (long long k = longest; k >= min; --k) {
    if (left.compare(left.size() - static_cast<std::size_t>(k), static_cast<std::size_t>(k), right, 0,
                     static_cast<std::size_t>(k)) == 0) {
      return k;
    }
  }
  return std::nullopt;
}

// Start positions (1-based) of `motif` on either strand of the circular or linear `sequence`.
std::vector<long long> occurrences(const std::string& sequence, bool circular, const std::string& motif) {
  std::vector<long long> starts;
  if (motif.empty() || motif.size() > sequence.size()) return starts;
  const std::string text = circular ? sequence + sequence.substr(0, motif.size() - 1) : sequence;
  for (const std::string& wanted : {motif, core::reverse_complement(motif)}) {
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
      starts.push_back(static_cast<long long>(at) + 1);
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::string short_overlap_message(const std::string& left, const std::string& right, long long min) {
  return "No overlap: the right end of " + in_quotes(left) + " and the left end of " + in_quotes(right) + " share fewer than " +
         std::to_string(min) + " identical bases";
}

Assembly gibson_assembly(const AssemblyPlan& plan) {
  Assembly assembly;
  const std::vector<Fragment>& fragments = plan.fragments;
  std::vector<Piece> chain;
  std::vector<Join> joins;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (fragments[i].circular) {
      assembly.warnings.push_back("Fragment " + in_quotes(fragments[i].name) +
                                  " is circular; it is used as a linear fragment from base 1");
    }
    Piece piece = whole_fragment_piece(fragments[i], i);
    if (i > 0) {
      std::optional<long long> shared = overlap_length(chain.back().sequence, piece.sequence, plan.min_overlap, plan.max_overlap);
      if (!shared) {
        Piece turned = flipped(piece);
        shared = overlap_length(chain.back().sequence, turned.sequence, plan.min_overlap, plan.max_overlap);
        if (!shared) return failed(short_overlap_message(fragments[i - 1].name, fragments[i].name, plan.min_overlap));
        piece = std::move(turned);
        assembly.warnings.push_back("Fragment " + in_quotes(fragments[i].name) +
                                    " overlaps its neighbour as its reverse complement and is used turned round");
      }
      joins.push_back({*shared, "overlap"});
    }
    chain.push_back(std::move(piece));
  }
  if (plan.circular_product) {
    // A single fragment closes on itself: its overlap must leave bases between its ends.
    const long long longest = chain.size() == 1 ? static_cast<long long>(chain.front().sequence.size()) - 1 : plan.max_overlap;
    const std::optional<long long> shared =
        overlap_length(chain.back().sequence, chain.front().sequence, plan.min_overlap, std::min(plan.max_overlap, longest));
    if (!shared) return failed(short_overlap_message(fragments.back().name, fragments.front().name, plan.min_overlap));
    joins.push_back({*shared, "overlap"});
  }
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const long long left = i > 0 ? joins[i - 1].shared : (plan.circular_product ? joins.back().shared : 0);
    const long long right = i < joins.size() ? joins[i].shared : 0;
    if (chain.size() > 1 && left + right > static_cast<long long>(chain[i].sequence.size())) {
      return failed("Fragment " + in_quotes(fragments[chain[i].fragment].name) +
                    " is shorter than the overlaps at its two ends");
    }
  }
  Product product = join_pieces(fragments, chain, joins, plan.circular_product);
  for (const Junction& junction : product.junctions) {
    const std::vector<long long> found = occurrences(product.sequence, plan.circular_product, junction.sequence);
    if (found.size() > 1) {
      std::vector<long long> elsewhere;
      for (const long long at : found) {
        if (at != junction.position) elsewhere.push_back(at);
      }
      assembly.warnings.push_back("The overlap of " + in_quotes(junction.left) + " and " + in_quotes(junction.right) +
                                  " also occurs at " + positions_text(elsewhere) + " of the product, where the assembly could join");
    }
  }
  assembly.products.push_back(std::move(product));
  return assembly;
}

// ---- Golden Gate -------------------------------------------------------------

struct PartEnd {
  std::size_t part = 0;
  bool left = true;
  std::string bases;
};

std::string side_name(const PartEnd& end) { return end.left ? "left" : "right"; }

// Two ends join when the one can be the right end and the other the left end
// of neighbours, the second part turned round if need be.
bool ends_pair(const PartEnd& a, const PartEnd& b) {
  return a.left != b.left ? a.bases == b.bases : a.bases == core::reverse_complement(b.bases);
}

std::optional<std::string> choose_part(const Fragment& fragment, std::size_t index, const EnzymeDetails& enzyme,
                                       Piece& part, std::vector<std::string>& warnings) {
  const Digest digest = find_cuts(fragment, enzyme);
  warnings.insert(warnings.end(), digest.warnings.begin(), digest.warnings.end());
  const std::string who = "Fragment " + in_quotes(fragment.name) + ": ";
  if (digest.cuts.empty()) return who + enzyme.name + " does not cut it";
  std::vector<long long> sites;
  for (const Cut& cut : digest.cuts) sites.push_back(cut.site_start);
  std::sort(sites.begin(), sites.end());
  if (sites.size() == 1) {
    return who + enzyme.name + " cuts it only once (site at " + std::to_string(sites.front()) +
           "); a part needs a site at each end";
  }
  if (sites.size() > 2) {
    if (!fragment.circular) {
      const std::vector<long long> inner(sites.begin() + 1, sites.end() - 1);
      return who + (inner.size() == 1 ? "internal " + enzyme.name + " site at " : "internal " + enzyme.name + " sites at ") +
             positions_text(inner) + "; a part needs exactly one site at each end";
    }
    return who + enzyme.name + " sites at " + positions_text(sites) + "; a part needs exactly one site at each end";
  }
  const PieceCutting cutting = cut_into_pieces(fragment, index, digest.cuts);
  if (!cutting.error.empty()) return cutting.error;
  const Piece* chosen = nullptr;
  for (const Piece& piece : cutting.pieces) {
    if (!has_cut_ends(piece) || !find_sites(piece.sequence, false, enzyme).empty()) continue;
    if (chosen == nullptr || piece.sequence.size() > chosen->sequence.size()) chosen = &piece;
  }
  if (chosen == nullptr) {
    return who + "every piece that " + enzyme.name + " cuts out keeps a site (the sites at " + positions_text(sites) +
           " face away from the part)";
  }
  part = *chosen;
  return std::nullopt;
}

std::optional<std::string> check_overhangs(const std::vector<Fragment>& fragments, const std::vector<Piece>& parts,
                                           std::vector<PartEnd>& ends) {
  for (std::size_t p = 0; p < parts.size(); ++p) {
    ends.push_back({p, true, parts[p].left.bases});
    ends.push_back({p, false, parts[p].right.bases});
  }
  for (const PartEnd& end : ends) {
    if (end.bases == core::reverse_complement(end.bases)) {
      return "Fragment " + in_quotes(fragments[end.part].name) + ": its " + side_name(end) + " overhang " + end.bases +
             " is palindromic and would join itself";
    }
  }
  std::map<std::string, std::vector<const PartEnd*>> by_overhang;
  for (const PartEnd& end : ends) by_overhang[std::min(end.bases, core::reverse_complement(end.bases))].push_back(&end);
  for (const PartEnd& end : ends) {
    const auto& same = by_overhang[std::min(end.bases, core::reverse_complement(end.bases))];
    if (same.size() > 2) {
      std::string places;
      for (std::size_t i = 0; i < same.size(); ++i) {
        if (i > 0) places += i + 1 == same.size() ? " and " : ", ";
        places += "the " + side_name(*same[i]) + " end of " + in_quotes(fragments[same[i]->part].name);
      }
      return "Identical overhangs: " + end.bases + " at " + places;
    }
    if (same.size() == 1 || !ends_pair(*same[0], *same[1])) {
      return "Fragment " + in_quotes(fragments[end.part].name) + ": its " + side_name(end) + " overhang " + end.bases +
             " matches no other end";
    }
  }
  return std::nullopt;
}

Assembly golden_gate_assembly(const AssemblyPlan& plan, const std::vector<EnzymeDetails>& enzymes) {
  Assembly assembly;
  const std::optional<EnzymeDetails> enzyme = analysis::find_enzyme(enzymes, plan.enzyme);
  if (!enzyme) return failed("Unknown enzyme: " + plan.enzyme);
  if (!enzyme->type_iis || enzyme->ovhg == 0) {
    return failed(enzyme->name + " does not cut outside its site with an overhang; Golden Gate needs an enzyme such as BsaI");
  }
  const std::vector<Fragment>& fragments = plan.fragments;
  std::vector<Piece> parts(fragments.size());
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (auto error = choose_part(fragments[i], i, *enzyme, parts[i], assembly.warnings)) return failed(*error);
  }
  std::vector<PartEnd> ends;
  if (auto error = check_overhangs(fragments, parts, ends)) return failed(*error);

  // Follow the overhangs from the first fragment's right end round to its left end.
  std::vector<Piece> chain{parts.front()};
  std::vector<bool> used(parts.size(), false);
  used.front() = true;
  while (true) {
    const Piece& current = chain.back();
    const PartEnd own{current.fragment, current.flipped, ""};  // the current right end, as the part was cut
    const PartEnd* partner = nullptr;
    for (const PartEnd& end : ends) {
      if (end.part == own.part && end.left == own.left) continue;
      const bool joins = end.left ? end.bases == current.right.bases : core::reverse_complement(end.bases) == current.right.bases;
      if (joins) partner = &end;
    }
    if (partner == nullptr) break;  // cannot happen after the checks: every end has its pair
    if (partner->part == 0 && partner->left) break;
    if (used[partner->part]) break;
    used[partner->part] = true;
    chain.push_back(partner->left ? parts[partner->part] : flipped(parts[partner->part]));
  }
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (!used[p]) {
      return failed("Fragment " + in_quotes(fragments[p].name) + " does not join the assembly: its overhangs " +
                    parts[p].left.bases + " and " + parts[p].right.bases + " pair only with fragments outside the circle of " +
                    in_quotes(fragments.front().name));
    }
  }
  const std::vector<Join> joins = sticky_joins(chain, true);
  Product product = join_pieces(fragments, chain, joins, true);
  for (const long long site : find_sites(product.sequence, true, *enzyme)) {
    assembly.warnings.push_back("The product holds a " + enzyme->name + " site at " + std::to_string(site) +
                                "; the enzyme would cut it again");
  }
  assembly.products.push_back(std::move(product));
  return assembly;
}

}  // namespace

FragmentDigest digest_fragment(const Fragment& fragment, std::size_t index, const std::vector<EnzymeDetails>& enzymes) {
  FragmentDigest result;
  std::vector<Cut> cuts;
  for (const std::string& name : fragment.enzymes) {
    const std::optional<EnzymeDetails> enzyme = analysis::find_enzyme(enzymes, name);
    if (!enzyme) {
      result.error = "Unknown enzyme: " + name;
      return result;
    }
    Digest digest = find_cuts(fragment, *enzyme);
    result.warnings.insert(result.warnings.end(), digest.warnings.begin(), digest.warnings.end());
    if (digest.cuts.empty()) {
      result.error = "Fragment " + in_quotes(fragment.name) + ": " + enzyme->name + " does not cut it";
      return result;
    }
    cuts.insert(cuts.end(), digest.cuts.begin(), digest.cuts.end());
  }
  std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.left < b.left; });
  PieceCutting cutting = cut_into_pieces(fragment, index, cuts);
  if (!cutting.error.empty()) {
    result.error = cutting.error;
    return result;
  }
  result.pieces = std::move(cutting.pieces);
  return result;
}

Assembly assemble(const AssemblyPlan& plan, const std::vector<EnzymeDetails>& enzymes) {
  if (plan.fragments.empty()) return failed("At least one fragment is required");
  for (const Fragment& fragment : plan.fragments) {
    if (fragment.sequence.empty()) return failed("Fragment " + in_quotes(fragment.name) + ": the sequence is empty");
  }
  switch (plan.method) {
    case Method::restriction: return restriction_cloning(plan, enzymes);
    case Method::gibson: return gibson_assembly(plan);
    case Method::golden_gate: return golden_gate_assembly(plan, enzymes);
  }
  return failed("Unknown method");
}

}  // namespace tavrel::cloning
