#pragma once
// The JSON form of an assembly: the plan as the editor posts it, and the
// product (features in the editor's feature form) as it is answered.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloning/assembly.hpp"

namespace tavrel::cloning {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxFragments = 50;
inline constexpr long long kLongestOverlap = 1000;

struct PlanReading {
  AssemblyPlan plan;
  bool annotate_junctions = false;
  std::optional<std::string> error;  // a message for the user: which member, which fragment
};

// Reads {method, fragments: [{name, sequence, circular, features, enzymes, keep}],
// enzymes, enzyme, min_overlap, max_overlap, circular_product, annotate_junctions}.
// `max_sequence_length` bounds each fragment and all of them together.
PlanReading read_plan(const Json& body, std::size_t max_sequence_length);

// {sequence, circular, length, features, junctions, warnings, plan, history,
// products (only when there is more than one)}. `body` is the request the plan
// was read from: every feature goes back with all the members it came with.
Json assembly_answer(const Assembly& assembly, const PlanReading& reading, const Json& body, const std::string& date);

}  // namespace tavrel::cloning
