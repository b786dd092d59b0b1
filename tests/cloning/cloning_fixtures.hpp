#pragma once
// Real plasmids for the cloning tests: pBAD30 and the DsRed-Express ORF of
// Addgene plasmid 11664, with a few of their features.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/enzyme_details.hpp"
#include "cloning/molecule.hpp"
#include "core/sequence.hpp"

namespace tavrel::cloning::fixtures {

// The bases of a GenBank record's ORIGIN section, upper case.
inline std::string genbank_sequence(const std::string& file) {
  std::ifstream in(std::filesystem::path(TAVREL_TEST_DATA_DIR) / "genbank" / file);
  std::string line;
  std::string bases;
  bool in_origin = false;
  while (std::getline(in, line)) {
    if (line.starts_with("ORIGIN")) in_origin = true;
    else if (line.starts_with("//")) break;
    else if (in_origin) {
      for (const char c : line) {
        if (std::isalpha(static_cast<unsigned char>(c))) bases.push_back(static_cast<char>(std::toupper(c)));
      }
    }
  }
  return bases;
}

inline const std::string& pbad30() {
  static const std::string sequence = genbank_sequence("pBAD30.gb");
  return sequence;
}

inline const std::vector<analysis::EnzymeDetails>& enzymes() {
  static const std::vector<analysis::EnzymeDetails> list =
      analysis::load_enzyme_details(std::filesystem::path(TAVREL_RUN_DIR) / "enzyme_details.csv");
  return list;
}

inline Feature feature(std::size_t index, std::string name, long long start, long long end, char strand = '+',
                       std::string type = "misc_feature") {
  Feature made;
  made.index = index;
  made.name = std::move(name);
  made.type = std::move(type);
  made.strand = strand;
  made.segments = {Segment{start, end}};
  return made;
}

// pBAD30 as a circular fragment with some of its record's features.
inline Fragment pbad30_fragment() {
  Fragment vector;
  vector.name = "pBAD30";
  vector.sequence = pbad30();
  vector.circular = true;
  vector.features = {feature(0, "P15A_ORI", 1, 843, '+', "rep_origin"), feature(1, "araC", 1082, 1960, '-', "CDS"),
                     feature(2, "MCS", 2286, 2348), feature(3, "rrnB T1 T2", 2349, 2774, '+', "terminator"),
                     feature(4, "AP(R)", 2867, 3730, '+', "CDS")};
  return vector;
}

// The DsRed-Express ORF (bases 526-1203 of Addgene plasmid 11664) as a PCR
// product with an EcoRI site before it and a HindIII site after it.
inline const std::string& dsred_orf() {
  static const std::string orf = genbank_sequence("addgene-plasmid-11664.gbk").substr(525, 678);
  return orf;
}
inline constexpr const char* kInsertHead = "CCGGAATTC";
inline constexpr const char* kInsertTail = "AAGCTTGG";

inline Fragment dsred_insert() {
  Fragment insert;
  insert.name = "DsRed PCR";
  insert.sequence = kInsertHead + dsred_orf() + kInsertTail;
  insert.features = {feature(0, "DsRed-Express", 10, 687, '+', "CDS")};
  return insert;
}

// `sequence` read from `start` (0-based) round the circle.
inline std::string rotated(const std::string& sequence, std::size_t start) {
  return sequence.substr(start) + sequence.substr(0, start);
}

}  // namespace tavrel::cloning::fixtures
