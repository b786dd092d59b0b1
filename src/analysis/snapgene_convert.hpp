#pragma once
// Converts a SnapGene record into the editor's parsed map.
#include <cstdint>
#include <utility>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/snapgene_reader.hpp"

namespace tavrel::analysis {

struct MapSegment {
  std::int64_t start = 0;  // 1-based, inclusive; start > end runs across the origin of a circular map
  std::int64_t end = 0;
};

struct MapFeature {
  std::int64_t start = 0;  // 1-based, inclusive; the first segment's start
  std::int64_t end = 0;    // the last segment's end; start > end runs across the origin of a circular map
  std::string name;
  std::string color;
  std::string strand;  // "+" or "-"
  std::string type;    // the SnapGene feature type, a GenBank feature key ("misc_feature" when absent)
  std::vector<MapSegment> segments;  // only for a feature of several parts, in the file's order
  std::vector<std::pair<std::string, std::string>> qualifiers;  // file order, HTML markup removed
};

struct ParsedMap {
  std::string name;
  std::string sequence;  // IUPAC-cleaned; a U stays a U
  std::string topology;  // "linear" or "circular"
  std::vector<MapFeature> features;
};

// The record's sequence, name, topology and features with the editor's
// conventions: name fallbacks ("Untitled", then the record's `name`), bounded
// positions, "+"/"-" strands, "#" colours (palette colours by the feature's index
// in the record where it has none), and no primer features. A range whose start
// is after its end runs across the origin on a circular map and is kept so; on a
// linear map the two are exchanged.
// Throws SnapGeneError when a position or colour component is not a whole number
// or `dna` is set but is not a map.
ParsedMap parse_snapgene_to_tavrel(const nlohmann::json& record);

// The parsed map as the endpoint answers it: `name`, `sequenceLength`, `sequence`,
// `topology`, `features` (`start`, `end`, `name`, `color`, `strand`, `type`, and
// `segments` and `qualifiers` where the feature has them).
nlohmann::ordered_json parsed_map_json(const ParsedMap& map);

}  // namespace tavrel::analysis
