#pragma once
// The three cloning methods: each takes fragments and answers the product
// (or products) or the reason the plan cannot work.
#include <optional>
#include <string>
#include <vector>

#include "analysis/enzyme_details.hpp"
#include "cloning/molecule.hpp"
#include "cloning/product.hpp"

namespace tavrel::cloning {

enum class Method { restriction, gibson, golden_gate };

struct AssemblyPlan {
  Method method = Method::restriction;
  std::vector<Fragment> fragments;
  bool circular_product = true;
  long long min_overlap = 15;   // Gibson
  long long max_overlap = 80;   // Gibson
  std::string enzyme = "BsaI";  // Golden Gate
};

struct Assembly {
  std::vector<Product> products;  // the first is the answer; more when a piece ligates both ways round
  std::vector<std::string> warnings;
  std::optional<std::string> error;  // why the plan cannot work: names the fragment and the end
};

Assembly assemble(const AssemblyPlan& plan, const std::vector<analysis::EnzymeDetails>& enzymes);

// The pieces each enzyme set cuts a fragment into, as restriction cloning
// numbers them for `keep` (for the plan the editor shows before assembling).
struct FragmentDigest {
  std::vector<Piece> pieces;
  std::vector<std::string> warnings;
  std::optional<std::string> error;
};
FragmentDigest digest_fragment(const Fragment& fragment, std::size_t index,
                               const std::vector<analysis::EnzymeDetails>& enzymes);

}  // namespace tavrel::cloning
