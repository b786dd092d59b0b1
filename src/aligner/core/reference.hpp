#pragma once
// Sequence 1, the reference the reads are aligned against, with its place on
// the plasmid map: the editor writes the map name, the selected range (which
// may run across the origin of a circular map) and the features that touch
// it into the FASTA text it launches the aligner with:
//
//   >pUC19_2587-4712 range=2587..4712 length=4712 topology=circular map=pUC19
//   ;feature CDS - 2650..3300 lacZ alpha
//   ACGT...
//
// GenBank text is read as a whole map (positions 1..length).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aligner/core/sequence_input.hpp"

namespace tavrel::aligner {

// A feature of the map, in plasmid positions (1-based, inclusive); segments
// in the order of the feature (for a "-" feature the first codon lies at the
// end of the first segment).
struct MapFeature {
  std::string name;
  std::string type;  // GenBank feature key: CDS, gene, misc_feature, ...
  char strand = '+';
  std::vector<std::pair<long, long>> segments;
};

struct Reference {
  SequenceRecord record;   // the bases of the stretch
  std::string map_name;    // empty when the text named no map
  long first = 1;          // plasmid position of the first base
  long map_length = 0;     // 0 when unknown: positions then simply count on from `first`
  bool circular = false;
  std::vector<MapFeature> features;

  // Plasmid position (1-based) of the stretch's base `index`, wrapping past
  // the end of a circular map.
  long position_of(std::size_t index) const;
  // "2587..4712", or "4500..200" across the origin.
  std::string range_text() const;
};

// The records of a FASTA text (one for plain text), each named by its header
// line or `fallback_name`. Throws InputError when no record holds a base.
std::vector<SequenceRecord> parse_sequence_records(std::string_view text, const std::string& fallback_name);

// Reads sequence 1 from text: GenBank (by its LOCUS line), or a FASTA record
// with the editor's header and feature lines. `record_index` picks one
// record of a multi-record FASTA text. Throws InputError.
Reference parse_reference_text(std::string_view text, const std::string& fallback_name, std::size_t record_index = 0);

// How many records a text holds (GenBank and plain text: 1).
std::size_t count_reference_records(std::string_view text);

// The reference from a file: a GenBank or FASTA text file. Throws InputError
// naming the file.
Reference read_reference_file(const std::filesystem::path& path, std::size_t record_index = 0);

// A reference made of bare bases (positions 1..n, no map).
Reference plain_reference(SequenceRecord record);

}  // namespace tavrel::aligner
