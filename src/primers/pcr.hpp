#pragma once
// PCR on a template: where each primer anneals (its 3' end matching exactly, a
// 5' tail free to differ) and the products that two facing sites give.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::primers {

inline constexpr std::size_t kDefaultMinAnneal = 15;
inline constexpr std::size_t kDefaultMaxProducts = 10;
inline constexpr std::size_t kMaxMaxProducts = 1000;
// Sites beyond this many per primer are not used (a repeat would make products without end).
inline constexpr std::size_t kMaxSitesPerPrimer = 500;

enum class PrimerRole { forward, reverse };
const char* role_name(PrimerRole role);  // "forward", "reverse"

// One place where a primer anneals. The annealed part is the longest exact match
// running from the primer's 3' end towards its 5' end; the rest is its tail.
struct AnnealingSite {
  PrimerRole primer = PrimerRole::forward;
  char strand = '+';             // '+': the primer's sequence reads along the forward strand
  std::size_t anneal_start = 0;  // 0-based leftmost template base of the annealed part
  std::size_t anneal_length = 0;
  std::size_t primer_length = 0;
  std::size_t tail_length() const { return primer_length - anneal_length; }
};

// A primer as a feature of the product (1-based, product coordinates).
struct ProductPrimer {
  PrimerRole primer = PrimerRole::forward;
  std::int64_t start = 0;
  std::int64_t end = 0;
  char strand = '+';
};

struct PcrProduct {
  std::int64_t start = 0;  // template positions (1-based) of the two annealing ends;
  std::int64_t end = 0;    // start > end across the origin of a circular template
  std::string sequence;    // primer whole, template between, other primer reverse-complemented whole
  // '+' when the product reads along the template's forward strand; '-' when the
  // forward primer anneals on the reverse strand, so the product is the reverse complement.
  char strand = '+';
  // Where the template's stretch start..end lies in the product (1-based), in `strand`'s direction.
  std::int64_t template_first = 0;
  std::int64_t template_last = 0;
  std::vector<ProductPrimer> primers;  // the 5' primer first
};

struct PcrSettings {
  std::size_t min_anneal = kDefaultMinAnneal;
  std::size_t max_products = kDefaultMaxProducts;
};

struct PcrResult {
  std::vector<PcrProduct> products;  // shortest first, then by start
  std::vector<AnnealingSite> sites;
  std::vector<std::string> warnings;
};

// Every site of `primer` (cleaned, at least `min_anneal` long, its 3' `min_anneal`
// bases A, C, G or T) on both strands; on a circular template a site may cross the origin.
std::vector<AnnealingSite> find_annealing_sites(std::string_view template_sequence, bool circular,
                                                std::string_view primer, PrimerRole role, std::size_t min_anneal);

PcrResult simulate_pcr(std::string_view template_sequence, bool circular, std::string_view forward,
                       std::string_view reverse, const PcrSettings& settings);

}  // namespace tavrel::primers
