#pragma once
// Translation by the standard genetic code (NCBI translation table 1), one
// letter per codon, and the reverse strand that the six-frame analyses read.
#include <string>
#include <string_view>

namespace tavrel::core {

// The reverse strand of IUPAC-coded DNA: every code replaced by its
// complement (A<->T, C<->G, R<->Y, K<->M, B<->V, D<->H; S, W and N are their
// own), then the string reversed. Any other character is left as it is.
// Unlike `reverse_complement` of core/sequence.hpp, ambiguity codes are
// complemented, so a reverse-strand codon translates as that strand reads.
std::string reverse_complement_codes(std::string_view sequence);

// The amino acid of one codon, '*' for a stop. Letters are IUPAC codes in
// either case (U reads as T). A codon with ambiguity codes translates to the
// amino acid that every codon it can stand for shares (GCN is A, TAR is '*'),
// otherwise to 'X'; so does a codon holding a letter outside the IUPAC codes.
char translate_codon(char first, char second, char third);

// Every whole codon from the first letter on, stops written as '*'. A trailing
// partial codon is not translated.
std::string translate(std::string_view sequence);

// As `translate`, but ends before the first codon that translates to '*'.
std::string translate_to_stop(std::string_view sequence);

// translate(reverse_complement_codes(forward).substr(offset)), read straight
// from the forward strand without writing the reverse one; "" when `offset`
// lies past the end.
std::string translate_reverse_strand(std::string_view forward, std::size_t offset);

}  // namespace tavrel::core
