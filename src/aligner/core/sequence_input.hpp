#pragma once
// Reading the two sequences: FASTA or plain text, and Sanger traces
// (ABI .ab1/.abi and .scf) with their chromatogram.
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::aligner {

// A file that cannot be read, or holds no sequence this program knows.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Chromatogram of a trace: four channels sampled alike, and for every base
// call the sample index of its peak and its Phred quality.
struct Trace {
  std::array<std::vector<int>, 4> channels;  // A, C, G, T
  std::vector<int> peaks;
  std::vector<int> quality;
  bool has_quality = false;  // some traces (older instruments) carry no quality values: all 0
};

inline constexpr std::array<char, 4> kTraceChannelBases = {'A', 'C', 'G', 'T'};

struct SequenceRecord {
  std::string name;
  std::string bases;                 // IUPAC letters, upper case
  std::optional<Trace> trace;        // only for trace files; one peak per base
  std::filesystem::path trace_path;  // absolute path of the trace file, or empty
};


// Reads a trace, FASTA (its first record) or plain-text file, deciding by
// content (and by the .ab1/.abi/.scf ending). Throws InputError naming the
// file on any failure.
SequenceRecord read_sequence_file(const std::filesystem::path& path);

// Reads a trace (ABI or SCF, told apart by their magic numbers) from its
// bytes; `path` names it in messages and in the record. The file's layout is
// checked before the trace library decodes it: a damaged or hostile file is
// refused with InputError naming the file and the reason.
SequenceRecord read_trace_bytes(std::string_view bytes, const std::filesystem::path& path);

// The reads a file holds: one for a trace, every record of a FASTA file.
// Throws InputError naming the file.
std::vector<SequenceRecord> read_reads_file(const std::filesystem::path& path);

// The record as the other strand reads it: bases reverse-complemented; the
// trace reversed in time with A<->T and C<->G channels exchanged.
SequenceRecord reverse_complement_record(const SequenceRecord& record);

}  // namespace tavrel::aligner
