#include "aligner/core/alignment.hpp"

#include <parasail.h>

#include <algorithm>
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

bool fits_full_matrix(const std::string& stretch, const std::string& read) {
  return stretch.size() * read.size() <= kMaxAlignmentCells;
}

void check_sizes(const std::string& stretch, const std::string& read) {
  if (stretch.empty() || read.empty()) throw std::invalid_argument("both sequences must hold bases");
  if (!fits_full_matrix(stretch, read) && (stretch.size() > kMaxStretchBases || read.size() > kMaxReadBases)) {
    throw std::invalid_argument("sequences too long to align (" + std::to_string(stretch.size()) + " x " +
                                std::to_string(read.size()) + " bases)");
  }
}

using AlignFunction = parasail_result_t*(const char*, int, const char*, int, int, int, const parasail_matrix_t*);

// Runs the narrowest score width that cannot overflow on these lengths, then
// wider ones while the result is saturated. (parasail's own "sat" variants
// always try 8 bits first, which any read of a hundred bases overflows.)
Result run_narrowest_sufficient(const std::string& query, const std::string& reference, const parasail_matrix_t* matrix,
                         const Scoring& scoring, std::initializer_list<AlignFunction*> widths) {
  const std::size_t best_possible = std::min(query.size(), reference.size()) * static_cast<std::size_t>(scoring.match);
  auto width = widths.begin();
  if (best_possible > 120) ++width;  // skip 8 bits
  if (best_possible > 32000) ++width;  // skip 16 bits
  for (; width != widths.end(); ++width) {
    Result result((*width)(query.data(), static_cast<int>(query.size()), reference.data(),
                           static_cast<int>(reference.size()), scoring.gap_open, scoring.gap_extend, matrix));
    if (!result) throw std::runtime_error("alignment failed");
    if (!parasail_result_is_saturated(result.get()) || width + 1 == widths.end()) return result;
  }
  throw std::runtime_error("alignment failed");
}

// Score of the best local alignment, in linear memory. The read is the query
// (the shorter side carries the striped profile), the stretch the reference.
int local_score(const std::string& stretch, const std::string& read, const parasail_matrix_t* matrix,
                const Scoring& scoring) {
  const std::string query = for_matrix(read);
  const std::string reference = for_matrix(stretch);
  const Result result = run_narrowest_sufficient(query, reference, matrix, scoring,
                                          {parasail_sw_striped_8, parasail_sw_striped_16, parasail_sw_striped_32});
  // 8-bit runs report a negative floor when nothing aligns at all.
  return std::max(0, parasail_result_get_score(result.get()));
}

}  // namespace

const char* strand_name(Strand strand) { return strand == Strand::sense ? "sense" : "antisense"; }

double Alignment::identity() const {
  const std::size_t columns = aligned1.size();
  return columns == 0 ? 0.0 : 100.0 * static_cast<double>(matches) / static_cast<double>(columns);
}

namespace {

// The traceback over the whole matrix of the two.
Alignment align_local_direct(const std::string& stretch, const std::string& read, const Scoring& scoring) {
  const Matrix matrix = make_matrix(scoring);
  const std::string query = for_matrix(read);
  const std::string reference = for_matrix(stretch);
  const Result result =
      run_narrowest_sufficient(query, reference, matrix.get(), scoring,
                        {parasail_sw_trace_striped_8, parasail_sw_trace_striped_16, parasail_sw_trace_striped_32});

  Alignment alignment;
  alignment.score = std::max(0, parasail_result_get_score(result.get()));
  if (alignment.score <= 0) return alignment;  // nothing aligns
  const std::unique_ptr<parasail_cigar_t, CigarDeleter> cigar(
      parasail_result_get_cigar(result.get(), query.data(), static_cast<int>(query.size()), reference.data(),
                                static_cast<int>(reference.size()), matrix.get()));
  if (!cigar) throw std::runtime_error("alignment traceback failed");

  // Rebuild the aligned rows from the original letters, so ambiguous bases
  // show as they were read.
  std::size_t in_read = static_cast<std::size_t>(cigar->beg_query);
  std::size_t in_stretch = static_cast<std::size_t>(cigar->beg_ref);
  std::string row1, row2;
  for (int i = 0; i < cigar->len; ++i) {
    const char op = parasail_cigar_decode_op(cigar->seq[i]);
    const std::uint32_t length = parasail_cigar_decode_len(cigar->seq[i]);
    for (std::uint32_t k = 0; k < length; ++k) {
      const bool read_base = op != 'D';     // 'D': a stretch base facing a gap in the read
      const bool stretch_base = op != 'I';  // 'I': a read base facing a gap in the stretch
      row1 += stretch_base ? stretch[in_stretch++] : '-';
      row2 += read_base ? read[in_read++] : '-';
    }
  }
  // The traceback may open with gap columns before the first aligned pair (and
  // close with some after the last); a best local alignment has none there.
  std::size_t first = 0, last = row1.size();
  while (first < last && (row1[first] == '-' || row2[first] == '-')) ++first;
  while (last > first && (row1[last - 1] == '-' || row2[last - 1] == '-')) --last;
  const auto bases_in = [](const std::string& row, std::size_t from, std::size_t to) {
    return static_cast<std::size_t>(std::count_if(row.begin() + from, row.begin() + to, [](char c) { return c != '-'; }));
  };
  alignment.start1 = static_cast<std::size_t>(cigar->beg_ref) + bases_in(row1, 0, first);
  alignment.start2 = static_cast<std::size_t>(cigar->beg_query) + bases_in(row2, 0, first);
  alignment.aligned1 = row1.substr(first, last - first);
  alignment.aligned2 = row2.substr(first, last - first);
  for (std::size_t column = 0; column < alignment.aligned1.size(); ++column) {
    const char a = alignment.aligned1[column];
    const char b = alignment.aligned2[column];
    if (a == '-' || b == '-') {
      alignment.match_line += ' ';
      ++alignment.gaps;
      continue;
    }
    // Ambiguous letters never count as identical, as in the scoring.
    const bool identical = a == b && (a == 'A' || a == 'C' || a == 'G' || a == 'T');
    alignment.match_line += identical ? '|' : '.';
    ++(identical ? alignment.matches : alignment.mismatches);
  }
  return alignment;
}

struct BestEnd {
  int score = 0;
  std::size_t end_read = 0, end_stretch = 0;  // 0-based, inclusive
};

BestEnd best_end(const std::string& stretch, const std::string& read, const parasail_matrix_t* matrix,
                 const Scoring& scoring) {
  const Result result = run_narrowest_sufficient(for_matrix(read), for_matrix(stretch), matrix, scoring,
                                                 {parasail_sw_striped_8, parasail_sw_striped_16, parasail_sw_striped_32});
  BestEnd end;
  end.score = std::max(0, parasail_result_get_score(result.get()));
  end.end_read = static_cast<std::size_t>(std::max(0, parasail_result_get_end_query(result.get())));
  end.end_stretch = static_cast<std::size_t>(std::max(0, parasail_result_get_end_ref(result.get())));
  return end;
}

}  // namespace

Alignment align_local(const std::string& stretch, const std::string& read, const Scoring& scoring) {
  check_sizes(stretch, read);
  return fits_full_matrix(stretch, read) ? align_local_direct(stretch, read, scoring)
                                         : align_local_windowed(stretch, read, scoring);
}

Alignment align_local_windowed(const std::string& stretch, const std::string& read, const Scoring& scoring) {
  check_sizes(stretch, read);
  const Matrix matrix = make_matrix(scoring);
  const BestEnd end = best_end(stretch, read, matrix.get(), scoring);
  if (end.score <= 0) return {};
  // An alignment ending there spans at most this many stretch bases: each
  // base facing a gap in the read costs at least gap_extend, and the matches
  // can earn no more than match per read base.
  const std::size_t read_span = end.end_read + 1;
  const std::size_t longest_span = read_span + read_span * static_cast<std::size_t>(scoring.match) /
                                                   static_cast<std::size_t>(std::max(1, scoring.gap_extend)) + 2;
  const std::size_t window_begin = end.end_stretch + 1 > longest_span ? end.end_stretch + 1 - longest_span : 0;
  // The start: the best end of the reversed prefixes.
  const std::string read_prefix(read.rbegin() + static_cast<long>(read.size() - read_span), read.rend());
  const std::string stretch_window(stretch.rbegin() + static_cast<long>(stretch.size() - end.end_stretch - 1),
                                   stretch.rend() - static_cast<long>(window_begin));
  const BestEnd start = best_end(stretch_window, read_prefix, matrix.get(), scoring);
  const std::size_t start_read = end.end_read - start.end_read;
  const std::size_t start_stretch = end.end_stretch - start.end_stretch;
  Alignment alignment =
      align_local_direct(stretch.substr(start_stretch, end.end_stretch - start_stretch + 1),
                         read.substr(start_read, end.end_read - start_read + 1), scoring);
  alignment.start1 += start_stretch;
  alignment.start2 += start_read;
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
