/*
 * Supplies the basic operations on pieces and their ends: turning a piece over, wrapping an uncut
 * fragment, testing whether two ends fit and wording an end for messages.
 */
#include "cloning/molecule.hpp"

#include "core/sequence.hpp"

namespace tavrel::cloning {

Piece flipped(const Piece& piece) {
  Piece turned = piece;
  turned.sequence = core::reverse_complement(piece.sequence);
  turned.left = piece.right;
  turned.right = piece.left;
  // Overhangs are stored as the top strand reads them, so they are reverse-complemented as they
  // change sides; the end kinds stay as they are.
  turned.left.bases = core::reverse_complement(piece.right.bases);
  turned.right.bases = core::reverse_complement(piece.left.bases);
  turned.flipped = !piece.flipped;
  return turned;
}

Piece whole_fragment_piece(const Fragment& fragment, std::size_t index) {
  Piece piece;
  piece.fragment = index;
  piece.sequence = fragment.sequence;
  return piece;
}

bool ends_join(const End& right_end, const End& left_end) {
  // An uncut end joins like a blunt one. Equal bases alone are not enough: a 5' and a 3' overhang
  // never join.
  const auto as_ligatable = [](EndKind kind) { return kind == EndKind::uncut ? EndKind::blunt : kind; };
  return as_ligatable(right_end.kind) == as_ligatable(left_end.kind) && right_end.bases == left_end.bases;
}

std::string describe_end(const End& end) {
  std::string text = end.enzyme.empty() ? "" : end.enzyme + ", ";
  switch (end.kind) {
    case EndKind::uncut: return "uncut end";
    case EndKind::blunt: return text + "blunt";
    case EndKind::five_prime: return text + "5' overhang " + end.bases;
    case EndKind::three_prime: return text + "3' overhang " + end.bases;
  }
  return text;
}

}  // namespace tavrel::cloning
