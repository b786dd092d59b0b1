#pragma once
// Reader of SnapGene `.dna` files: the packet structure, the DNA packet and the
// notes and features packets (XML), turned into a SnapGene record.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace tavrel::analysis {

// A file the reader cannot read, or a record the converter cannot convert.
class SnapGeneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the bytes of a whole `.dna` file into a record with these members:
//   `seq`       the DNA packet's sequence, as bytes (a binary value)
//   `dna`       {"topology": "circular"|"linear", "strandedness": "double"|"single"}
//   `notes`     the text of each element of the notes packet, by element name
//   `features`  one map per feature in file order: `name`, `type`, `start` (the
//               first segment's start), `end` (the last segment's end), `strand`
//               (1 or -1; absent when the feature has no direction), `color` (its
//               own or its first segment's), `segments` (each part's `start` and
//               `end` as the file gives them, gap segments left out), `qualifiers`
//               (name -> text, or a list of texts when a qualifier holds several
//               values) and `qualifierList` ([name, value] per value, file order)
// Members whose packet is absent are absent. Throws SnapGeneError when the bytes
// are not a SnapGene file it can read: no cookie, a packet running past the end,
// no DNA packet, XML that does not parse, or a segment range that is no pair of
// whole numbers. Every length is checked against the bytes left before use.
nlohmann::json read_snapgene(std::string_view bytes);

}  // namespace tavrel::analysis
