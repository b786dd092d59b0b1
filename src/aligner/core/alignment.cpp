#include "aligner/core/alignment.hpp"

#include <parasail.h>

#include <memory>
#include <stdexcept>

#include "core/sequence.hpp"

namespace tavrel::aligner {
namespace {

constexpr const char* kAlphabet = "ACGTN";

struct MatrixDeleter {
  void operator()(parasail_matrix_t* matrix) const { parasail_matrix_free(matrix); }
};
struct ResultDeleter {
  void operator()(parasail_result_t* result) const { parasail_result_free(result); }
};
struct CigarDeleter {
  void operator()(parasail_cigar_t* cigar) const { parasail_cigar_free(cigar); }
};
using Matrix = std::unique_ptr<parasail_matrix_t, MatrixDeleter>;
using Result = std::unique_ptr<parasail_result_t, ResultDeleter>;

// Match and mismatch on A, C, G, T; N stands for every ambiguous letter
// (R means A or G, and so on) and never counts as a match.
Matrix make_matrix(const Scoring& scoring) {
  Matrix matrix(parasail_matrix_create(kAlphabet, scoring.match, scoring.mismatch));
  if (!matrix) throw std::runtime_error("cannot create the scoring matrix");
  for (int i = 0; i < 5; ++i) {
    parasail_matrix_set_value(matrix.get(), 4, i, scoring.mismatch);
    parasail_matrix_set_value(matrix.get(), i, 4, scoring.mismatch);
  }
  return matrix;
}

// The letters the matrix knows: A, C, G, T, and N for everything else.
std::string for_matrix(const std::string& sequence) {
  std::string mapped = sequence;
  for (char& c : mapped) {
    if (c != 'A' && c != 'C' && c != 'G' && c != 'T') c = 'N';
  }
  return mapped;
}

void check_sizes(const std::string& stretch, const std::string& read) {
  if (stretch.empty() || read.empty()) throw std::invalid_argument("both sequences must hold bases");
  if (stretch.size() > static_cast<std::size_t>(INT32_MAX) || read.size() > static_cast<std::size_t>(INT32_MAX) ||
      stretch.size() * read.size() > kMaxAlignmentCells) {
    throw std::invalid_argument("sequences too long to align (" + std::to_string(stretch.size()) + " x " +
                                std::to_string(read.size()) + " bases)");
  }
}

// Score of the best local alignment, in linear memory. The read is the query
// (the shorter side carries the striped profile), the stretch the reference.
int local_score(const std::string& stretch, const std::string& read, const parasail_matrix_t* matrix,
                const Scoring& scoring) {
  const std::string query = for_matrix(read);
  const std::string reference = for_matrix(stretch);
  Result result(parasail_sw_striped_sat(query.data(), static_cast<int>(query.size()), reference.data(),
                                        static_cast<int>(reference.size()), scoring.gap_open, scoring.gap_extend,
                                        matrix));
  if (!result) throw std::runtime_error("alignment failed");
  return parasail_result_get_score(result.get());
}

}  // namespace

const char* strand_name(Strand strand) { return strand == Strand::sense ? "sense" : "antisense"; }

double Alignment::identity() const {
  const std::size_t columns = aligned1.size();
  return columns == 0 ? 0.0 : 100.0 * static_cast<double>(matches) / static_cast<double>(columns);
}

Alignment align_local(const std::string& stretch, const std::string& read, const Scoring& scoring) {
  check_sizes(stretch, read);
  const Matrix matrix = make_matrix(scoring);
  const std::string query = for_matrix(read);
  const std::string reference = for_matrix(stretch);
  Result result(parasail_sw_trace_striped_sat(query.data(), static_cast<int>(query.size()), reference.data(),
                                              static_cast<int>(reference.size()), scoring.gap_open,
                                              scoring.gap_extend, matrix.get()));
  if (!result) throw std::runtime_error("alignment failed");

  Alignment alignment;
  alignment.score = parasail_result_get_score(result.get());
  if (alignment.score <= 0) return alignment;  // nothing aligns
  const std::unique_ptr<parasail_cigar_t, CigarDeleter> cigar(
      parasail_result_get_cigar(result.get(), query.data(), static_cast<int>(query.size()), reference.data(),
                                static_cast<int>(reference.size()), matrix.get()));
  if (!cigar) throw std::runtime_error("alignment traceback failed");

  // Rebuild the aligned rows from the original letters, so ambiguous bases
  // show as they were read.
  std::size_t in_read = static_cast<std::size_t>(cigar->beg_query);
  std::size_t in_stretch = static_cast<std::size_t>(cigar->beg_ref);
  alignment.start1 = in_stretch;
  alignment.start2 = in_read;
  for (int i = 0; i < cigar->len; ++i) {
    const char op = parasail_cigar_decode_op(cigar->seq[i]);
    const std::uint32_t length = parasail_cigar_decode_len(cigar->seq[i]);
    for (std::uint32_t k = 0; k < length; ++k) {
      if (op == 'I') {  // a base of the read facing a gap in the stretch
        alignment.aligned1 += '-';
        alignment.aligned2 += read[in_read++];
        alignment.match_line += ' ';
        ++alignment.gaps;
      } else if (op == 'D') {  // a base of the stretch facing a gap in the read
        alignment.aligned1 += stretch[in_stretch++];
        alignment.aligned2 += '-';
        alignment.match_line += ' ';
        ++alignment.gaps;
      } else {
        const char a = stretch[in_stretch++];
        const char b = read[in_read++];
        alignment.aligned1 += a;
        alignment.aligned2 += b;
        const bool identical = a == b && query[in_read - 1] != 'N';
        alignment.match_line += identical ? '|' : '.';
        ++(identical ? alignment.matches : alignment.mismatches);
      }
    }
  }
  return alignment;
}

StrandAlignment align_both_strands(const std::string& stretch, const SequenceRecord& read, const Scoring& scoring) {
  check_sizes(stretch, read.bases);
  const Matrix matrix = make_matrix(scoring);
  SequenceRecord antisense = reverse_complement_record(read);
  const int sense_score = local_score(stretch, read.bases, matrix.get(), scoring);
  const int antisense_score = local_score(stretch, antisense.bases, matrix.get(), scoring);
  StrandAlignment best;
  if (antisense_score > sense_score) {
    best.alignment = align_local(stretch, antisense.bases, scoring);
    best.alignment.strand = Strand::antisense;
    best.oriented_read = std::move(antisense);
  } else {
    best.alignment = align_local(stretch, read.bases, scoring);
    best.oriented_read = read;
  }
  return best;
}

}  // namespace tavrel::aligner
