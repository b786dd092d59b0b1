#pragma once
// Converts a SnapGene record into the editor's parsed map.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/snapgene_reader.hpp"

namespace tavrel::analysis {

struct MapFeature {
  std::int64_t start = 0;  // 1-based, inclusive
  std::int64_t end = 0;
  std::string name;
  std::string color;
  std::string strand;  // "+" or "-"
};

struct ParsedMap {
  std::string name;
  std::string sequence;  // IUPAC-cleaned; a U stays a U
  std::string topology;  // "linear" or "circular"
  std::vector<MapFeature> features;
};

// The record's sequence, name, topology and features with the editor's
// conventions: name fallbacks ("Untitled", then the record's `name`), ordered and
// bounded positions, "+"/"-" strands, "#" colours (palette colours by the
// feature's index in the record where it has none), and no primer features.
// Throws SnapGeneError when a position or colour component is not a whole number
// or `dna` is set but is not a map.
ParsedMap parse_snapgene_to_tavrel(const nlohmann::json& record);

}  // namespace tavrel::analysis
