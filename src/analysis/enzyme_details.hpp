#pragma once
// Restriction enzymes with both cuts (the enzyme details list): where each
// strand is cut relative to the recognition site, and the overhang that leaves.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::analysis {

// Cut offsets follow REBASE as Biopython compiles it: the top strand is cut
// after `fst5` bases from the first base of the site, the bottom strand after
// `size + fst3` bases (both on top-strand coordinates, negative before the site).
struct EnzymeDetails {
  std::string name;
  std::string site;  // IUPAC codes, 5' to 3', upper case
  int size = 0;      // length of `site`
  int fst5 = 0;
  int fst3 = 0;
  int ovhg = 0;          // fst5 - (size + fst3): < 0 a 5' overhang of -ovhg bases, > 0 a 3' overhang, 0 blunt
  std::string ovhgseq;   // the overhang as the top strand reads it (N outside the site); empty when blunt
  bool type_iis = false; // asymmetric site cut outside itself (BsaI, SapI)
  std::vector<std::string> suppliers;
  bool operator==(const EnzymeDetails&) const = default;

  int bottom_cut() const { return size + fst3; }
};

// Every well-formed row of the list in file order: comments ("#"), the header
// row and rows whose numbers do not read or disagree with each other are
// skipped. Empty when the file is missing or cannot be read.
std::vector<EnzymeDetails> load_enzyme_details(const std::filesystem::path& csv_path);

// The enzyme of that name: the exact spelling first, then ignoring ASCII case
// ("bsai" finds BsaI); nullopt when the list has none.
std::optional<EnzymeDetails> find_enzyme(const std::vector<EnzymeDetails>& enzymes, std::string_view name);

}  // namespace tavrel::analysis
