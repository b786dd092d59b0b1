#pragma once
// Sequence cleaning shared by the analyses.
#include <string>
#include <string_view>

namespace tavrel::core {

// Upper-cased by Unicode's rules, U replaced by T, everything other than A, C, G, T dropped.
std::string acgt_normalise(std::string_view text);

// Upper-cased by Unicode's rules, everything outside the sixteen letters ACGTURYKMSWBVDHN dropped.
std::string iupac_clean(std::string_view text);

// As `iupac_clean`, with every U then replaced by T: the DNA letters that the
// ORF scan and the frame translation read.
std::string iupac_clean_u_as_t(std::string_view text);

// A<->T and C<->G exchanged, any other character left as it is, then reversed.
std::string reverse_complement(std::string_view sequence);

}  // namespace tavrel::core
