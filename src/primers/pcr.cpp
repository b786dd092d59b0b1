/*
 * Simulates PCR by exact matching. Each primer is searched on both strands through an anchor, its
 * last `min_anneal` bases, and every hit is extended towards the primer's 5' end to give a site.
 * Sites on opposite strands that face each other are paired into spans, which are sorted by length
 * and then built into product sequences with both tails. Template positions are 0-based until a
 * product is made, where they become 1-based, and on a circular template they are taken modulo its
 * length.
 */
#include "primers/pcr.hpp"

#include <algorithm>
#include <tuple>

#include "core/sequence.hpp"

namespace tavrel::primers {
namespace {

// Equal letters are not enough: an N facing an N ends the annealed part, because an ambiguity code
// does not name one base.
bool pairs_with(char primer_base, char template_base) {
  return primer_base == template_base &&
         (primer_base == 'A' || primer_base == 'C' || primer_base == 'G' || primer_base == 'T');
}

// Positions of `anchor` in the template, 0-based; on a circular template also
// those that run across the origin.
std::vector<std::size_t> anchor_positions(std::string_view sequence, bool circular, std::string_view anchor) {
  std::vector<std::size_t> found;
  const std::size_t n = sequence.size();
  if (anchor.empty() || anchor.size() > n) return found;
  std::string wrapped;
  std::string_view text = sequence;
  if (circular) {
    // Repeating the first anchor.size() - 1 bases is just enough for a match that starts on the
    // last base. With template ACGT and anchor TA the text is ACGTA, and the match is found at 3.
    wrapped.reserve(n + anchor.size() - 1);
    wrapped.append(sequence);
    wrapped.append(sequence.substr(0, anchor.size() - 1));
    text = wrapped;
  }
  // The search resumes one base further on, not after the match, so overlapping hits count: AA in
  // AAAA is found at 0, 1 and 2.
  for (std::size_t at = text.find(anchor); at != std::string_view::npos && at < n; at = text.find(anchor, at + 1)) {
    found.push_back(at);
  }
  return found;
}

// A candidate product: a '+' site and a '-' site facing it.
struct ProductSpan {
  // Both pointers refer to elements of the caller's site vector, which must not grow or go away
  // while spans are in use.
  const AnnealingSite* left = nullptr;   // strand '+'
  const AnnealingSite* right = nullptr;  // strand '-'
  std::size_t span = 0;                  // template bases from the left site's start to the right site's end
  std::size_t length = 0;                // with both tails
};

// Reads `count` bases from `from`, going past the origin at most once, so `count` must not exceed
// the template's length.
std::string template_stretch(std::string_view sequence, std::size_t from, std::size_t count) {
  if (from + count <= sequence.size()) return std::string(sequence.substr(from, count));
  std::string out(sequence.substr(from));
  out += sequence.substr(0, count - out.size());
  return out;
}

// Joins the left tail, the template stretch and the reverse-complemented right tail along the
// forward strand, then flips the whole if the product is to be read from the other side. The
// annealed parts come from the template, which gives the same bases because they match exactly.
PcrProduct make_product(std::string_view sequence, const ProductSpan& span, std::string_view forward,
                        std::string_view reverse) {
  const AnnealingSite& left = *span.left;
  const AnnealingSite& right = *span.right;
  const std::string_view left_primer = left.primer == PrimerRole::forward ? forward : reverse;
  const std::string_view right_primer = right.primer == PrimerRole::forward ? forward : reverse;
  const std::size_t n = sequence.size();
  PcrProduct product;
  product.start = static_cast<std::int64_t>(left.anneal_start) + 1;
  // On a circle of 100 bases, a left site at 90 with a span of 20 gives start 91 and end (90 + 20
  // - 1) % 100 + 1 = 10.
  product.end = static_cast<std::int64_t>((left.anneal_start + span.span - 1) % n) + 1;
  product.sequence = std::string(left_primer.substr(0, left.tail_length()));
  product.sequence += template_stretch(sequence, left.anneal_start, span.span);
  product.sequence += core::reverse_complement(right_primer.substr(0, right.tail_length()));
  const auto length = static_cast<std::int64_t>(product.sequence.size());
  const auto left_length = static_cast<std::int64_t>(left.primer_length);
  const auto right_length = static_cast<std::int64_t>(right.primer_length);
  // Read from the forward primer when it is the one on the reverse strand.
  product.strand = left.primer == PrimerRole::reverse && right.primer == PrimerRole::forward ? '-' : '+';
  if (product.strand == '+') {
    product.template_first = static_cast<std::int64_t>(left.tail_length()) + 1;
    // In a product of 300 bases, a right primer of 20 takes 281 to 300.
    product.primers = {{left.primer, 1, left_length, '+'}, {right.primer, length - right_length + 1, length, '-'}};
  } else {
    // Flipping swaps the ends, so the right primer now leads and its tail, not the left one's,
    // sets where the template begins.
    product.sequence = core::reverse_complement(product.sequence);
    product.template_first = static_cast<std::int64_t>(right.tail_length()) + 1;
    product.primers = {{right.primer, 1, right_length, '+'}, {left.primer, length - left_length + 1, length, '-'}};
  }
  // A leading tail of 6 and a span of 100 put the template at 7 to 106.
  product.template_last = product.template_first + static_cast<std::int64_t>(span.span) - 1;
  return product;
}

// The products that the sites can give: every '+' site with every '-' site that
// lies downstream of it and does not end inside it.
std::vector<ProductSpan> product_spans(const std::vector<AnnealingSite>& sites, std::size_t n, bool circular) {
  std::vector<ProductSpan> spans;
  for (const AnnealingSite& left : sites) {
    if (left.strand != '+') continue;
    for (const AnnealingSite& right : sites) {
      if (right.strand != '-') continue;
      const std::size_t right_end = right.anneal_start + right.anneal_length - 1;  // may pass n on a circle
      std::size_t to_start = 0;  // from the left site's start to the right site's 3' end
      std::size_t to_end = 0;    // ... to the right site's last base
      if (circular) {
        // Distances are measured downstream from the left site's start; adding n first keeps the
        // unsigned subtraction from going below zero. With n = 100, left start 90 and a right site
        // of 20 bases at 5, right_end is 24, to_start 15 and to_end 34, so the span is 35.
        to_start = (right.anneal_start + n - left.anneal_start) % n;
        to_end = (right_end + n - left.anneal_start) % n;
      } else {
        if (right.anneal_start < left.anneal_start) continue;
        to_start = right.anneal_start - left.anneal_start;
        to_end = right_end - left.anneal_start;
      }
      // On a circle, to_start > to_end means that the right site runs across the left site's
      // start. The second test drops a right site that ends before the left site does. Partly
      // overlapping sites still give a product.
      if (to_start > to_end || to_end + 1 < left.anneal_length) continue;
      spans.push_back({&left, &right, to_end + 1, left.tail_length() + to_end + 1 + right.tail_length()});
    }
  }
  return spans;
}

void warn_about_sites(const std::vector<AnnealingSite>& sites, PrimerRole role, std::vector<std::string>& warnings) {
  const std::string name = role_name(role);
  bool plus = false;
  bool minus = false;
  std::size_t count = 0;
  for (const AnnealingSite& site : sites) {
    if (site.primer != role) continue;
    ++count;
    (site.strand == '+' ? plus : minus) = true;
  }
  if (count == 0) warnings.push_back("The " + name + " primer does not anneal to the template");
  if (plus && minus) warnings.push_back("The " + name + " primer anneals to both strands");
  if (count >= kMaxSitesPerPrimer) {
    warnings.push_back("The " + name + " primer anneals at more than " + std::to_string(kMaxSitesPerPrimer) +
                       " sites; only the first " + std::to_string(kMaxSitesPerPrimer) + " are used");
  }
}

}  // namespace

const char* role_name(PrimerRole role) { return role == PrimerRole::forward ? "forward" : "reverse"; }

// The '+' sites come first, then the '-' sites, and the limit covers both together: once '+' hits
// reach it, the '-' strand is not searched.
std::vector<AnnealingSite> find_annealing_sites(std::string_view sequence, bool circular, std::string_view primer,
                                                PrimerRole role, std::size_t min_anneal) {
  std::vector<AnnealingSite> sites;
  const std::size_t n = sequence.size();
  const std::size_t length = primer.size();
  // These tests also keep length - min_anneal from wrapping below zero.
  if (min_anneal == 0 || min_anneal > length || min_anneal > n) return sites;
  // An annealed part never covers more than the whole template.
  const std::size_t longest = std::min(length, n);

  // '+': the primer's 3' end matches the forward strand; extend towards its 5' end (leftwards).
  for (const std::size_t at : anchor_positions(sequence, circular, primer.substr(length - min_anneal))) {
    std::size_t matched = min_anneal;
    while (matched < longest) {
      const std::size_t back = matched - min_anneal + 1;  // bases left of the anchor
      if (!circular && back > at) break;
      // Steps left from the anchor and round the origin: with n = 100, at = 2 and back = 5 the
      // position is 97. Reducing `back` first keeps the subtraction from wrapping.
      const std::size_t position = (at + n - back % n) % n;
      // With a primer of 20 and 15 bases matched, this compares index 4, the base just before the
      // matched part at 5 to 19.
      if (!pairs_with(primer[length - matched - 1], sequence[position])) break;
      ++matched;
    }
    sites.push_back({role, '+', (at + n - (matched - min_anneal) % n) % n, matched, length});
    if (sites.size() >= kMaxSitesPerPrimer) return sites;
  }

  // '-': the reverse complement's 5' part (the primer's 3' end) matches; extend rightwards.
  const std::string complement = core::reverse_complement(primer);
  // Reverse-complementing puts the primer's 3' end first, so the anchor is now the leading part
  // and its hit is already the site's leftmost base.
  for (const std::size_t at : anchor_positions(sequence, circular, std::string_view(complement).substr(0, min_anneal))) {
    std::size_t matched = min_anneal;
    while (matched < longest) {
      const std::size_t position = at + matched;
      if (!circular && position >= n) break;
      if (!pairs_with(complement[matched], sequence[position % n])) break;
      ++matched;
    }
    sites.push_back({role, '-', at, matched, length});
    if (sites.size() >= kMaxSitesPerPrimer) break;
  }
  return sites;
}

PcrResult simulate_pcr(std::string_view sequence, bool circular, std::string_view forward, std::string_view reverse,
                       const PcrSettings& settings) {
  PcrResult result;
  // Forward sites are stored before reverse ones, and both sets must be in place before spans are
  // made, since spans point into result.sites.
  result.sites = find_annealing_sites(sequence, circular, forward, PrimerRole::forward, settings.min_anneal);
  const std::vector<AnnealingSite> reverse_sites =
      find_annealing_sites(sequence, circular, reverse, PrimerRole::reverse, settings.min_anneal);
  result.sites.insert(result.sites.end(), reverse_sites.begin(), reverse_sites.end());

  std::vector<ProductSpan> spans = product_spans(result.sites, sequence.size(), circular);
  // The same primer given twice would list each product twice.
  std::sort(spans.begin(), spans.end(), [](const ProductSpan& a, const ProductSpan& b) {
    // Length counts both tails. The left and right starts settle ties, so the listing goes from
    // short to long and then along the template.
    return std::tie(a.length, a.left->anneal_start, a.right->anneal_start) <
           std::tie(b.length, b.left->anneal_start, b.right->anneal_start);
  });
  const std::size_t found = spans.size();
  // The limit counts distinct products, so a repeat does not use up a place.
  for (std::size_t i = 0; i < found && result.products.size() < settings.max_products; ++i) {
    PcrProduct product = make_product(sequence, spans[i], forward, reverse);
    // The sequence is compared too: products over the same template stretch but with different
    // tails are both kept.
    const bool repeated = std::any_of(result.products.begin(), result.products.end(), [&](const PcrProduct& other) {
      return other.start == product.start && other.end == product.end && other.sequence == product.sequence;
    });
    if (!repeated) result.products.push_back(std::move(product));
  }

  warn_about_sites(result.sites, PrimerRole::forward, result.warnings);
  warn_about_sites(result.sites, PrimerRole::reverse, result.warnings);
  if (result.products.empty()) {
    result.warnings.push_back("No product: the primers do not anneal facing each other");
  } else if (result.products.size() > 1) {
    result.warnings.push_back("Several products: " + std::to_string(result.products.size()));
  }
  if (result.products.size() == settings.max_products && found > settings.max_products) {
    result.warnings.push_back("Only the first " + std::to_string(settings.max_products) + " products are listed");
  }
  return result;
}

}  // namespace tavrel::primers
