/*
 * Loads reads from trace or text files as sequence records, and turns a record round to the other
 * strand. Trace bytes are recognised, checked for layout and only then handed to io_lib, whose
 * result is copied into the record; other bytes must be valid text and go to the FASTA parser.
 * Bases, peaks and qualities are parallel lists with one entry per call, and both the loading and
 * the reversal keep them in step. Failures surface as InputError.
 */
#include "aligner/core/sequence_input.hpp"

#include <io_lib/Read.h>
#include <io_lib/mFILE.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "aligner/core/reference.hpp"
#include "aligner/core/trace_layout.hpp"
#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::aligner {
namespace fs = std::filesystem;
namespace {

// Lets a unique_ptr own io_lib's structure, so it is freed also when a later check throws.
struct ReadDeleter {
  void operator()(Read* read) const { read_deallocate(read); }
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot open " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw InputError("cannot read " + path.string());
  return bytes.str();
}

// Compares in lower case, so "READ.AB1" counts as a trace too.
bool has_trace_extension(const fs::path& path) {
  const std::string extension = core::to_lower_ascii(path.extension().string());
  return extension == ".ab1" || extension == ".abi" || extension == ".scf";
}

struct MemoryFileDeleter {
  void operator()(mFILE* file) const { mfdestroy(file); }  // frees the copy it was given too
};

// Decodes checked trace bytes from memory, so that the library reads exactly
// the bytes that were checked.
std::unique_ptr<Read, ReadDeleter> decode_trace(std::string_view bytes, TraceFormat format, const fs::path& path) {
  // The memory comes from malloc because the mFILE takes it over and releases it itself. Until
  // mfcreate succeeds it still belongs to this function, hence the free in the failure branch.
  char* copy = static_cast<char*>(std::malloc(bytes.size()));
  if (copy == nullptr) throw InputError("cannot read trace file " + path.string() + ": out of memory");
  std::memcpy(copy, bytes.data(), bytes.size());
  const std::unique_ptr<mFILE, MemoryFileDeleter> file(mfcreate(copy, static_cast<int>(bytes.size())));
  if (!file) {
    std::free(copy);
    throw InputError("cannot read trace file " + path.string() + ": out of memory");
  }
  // The library takes a non-const name, so it gets a local copy to point into.
  std::string name = path.string();
  return std::unique_ptr<Read, ReadDeleter>(mfread_reading(file.get(), name.data(), format == TraceFormat::abi ? TT_ABI : TT_SCF));
}

// Quality of one call: the probability value of the called base, or the
// best of the four when the call is ambiguous.
int call_quality(const Read& read, int index) {
  const auto value = [&](const char* probabilities) {
    // A missing probability array counts as quality 0. Going through unsigned char keeps values
    // above 127 from turning negative.
    return probabilities == nullptr ? 0 : static_cast<int>(static_cast<unsigned char>(probabilities[index]));
  };
  switch (read.base[index]) {
    case 'A': case 'a': return value(read.prob_A);
    case 'C': case 'c': return value(read.prob_C);
    case 'G': case 'g': return value(read.prob_G);
    case 'T': case 't': return value(read.prob_T);
    default: return std::max({value(read.prob_A), value(read.prob_C), value(read.prob_G), value(read.prob_T)});
  }
}

}  // namespace

SequenceRecord read_trace_bytes(std::string_view bytes, const fs::path& path) {
  // Builds the error without throwing it, so each use reads "throw refuse(...)".
  const auto refuse = [&](const std::string& reason) {
    return InputError("cannot read trace file " + path.string() + ": " + reason);
  };
  const std::optional<TraceFormat> format = trace_format_of(bytes);
  if (!format) throw refuse("not an ABI or SCF trace");
  // Has to come before decode_trace, which passes the bytes to the library without checking them
  // again.
  if (const std::optional<std::string> problem = trace_layout_problem(bytes, *format)) throw refuse(*problem);
  const std::unique_ptr<Read, ReadDeleter> read = decode_trace(bytes, *format, path);
  if (!read || read->NBases <= 0 || read->base == nullptr) throw refuse("the trace library cannot decode it");
  if (read->NPoints <= 0 || !read->traceA || !read->traceC || !read->traceG || !read->traceT) {
    throw refuse("no trace channels");
  }
  // Peaks serve as indices into the channels, so one at or past NPoints refuses the trace. A trace
  // without positions skips the loop and gets peak 0 for its calls below.
  for (int i = 0; read->basePos != nullptr && i < read->NBases; ++i) {
    if (read->basePos[i] >= read->NPoints) throw refuse("a base call lies outside the trace");
  }
  SequenceRecord record;
  record.name = path.filename().string();
  record.trace_path = fs::absolute(path);
  Trace trace;
  const TRACE* channels[4] = {read->traceA, read->traceC, read->traceG, read->traceT};
  for (int c = 0; c < 4; ++c) {
    if (channels[c] == nullptr) continue;
    trace.channels[c].reserve(static_cast<std::size_t>(read->NPoints));
    // Stores heights relative to the baseline: a sample of 120 over a baseline of 20 becomes 100.
    for (int s = 0; s < read->NPoints; ++s) trace.channels[c].push_back(channels[c][s] - read->baseline);
  }
  for (int i = 0; i < read->NBases; ++i) {
    const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(read->base[i])));
    // Calls outside the IUPAC letters ('-' for example) read as N so that
    // bases, peaks and qualities stay one per call.
    record.bases.push_back(core::iupac_clean(std::string(1, base)).empty() ? 'N' : base);
    trace.peaks.push_back(read->basePos == nullptr ? 0 : read->basePos[i]);
    trace.quality.push_back(call_quality(*read, i));
  }
  // Swaps letter for letter, so the count still matches the peaks and qualities.
  std::replace(record.bases.begin(), record.bases.end(), 'U', 'T');
  trace.has_quality = std::any_of(trace.quality.begin(), trace.quality.end(), [](int q) { return q > 0; });
  record.trace = std::move(trace);
  return record;
}

std::vector<SequenceRecord> read_reads_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw InputError("cannot read " + path.string() + ": no such file");
  const std::string bytes = read_bytes(path);
  // The extension counts even when the content does not match: a text file named .ab1 is refused
  // as a damaged trace instead of being searched for bases.
  if (trace_format_of(bytes) || has_trace_extension(path)) return {read_trace_bytes(bytes, path)};
  if (bytes.find('\0') != std::string::npos || !core::is_valid_utf8(bytes)) {
    throw InputError("unknown file format: " + path.string() + " (expected .ab1/.abi/.scf, FASTA or plain text)");
  }
  try {
    return parse_sequence_records(bytes, path.filename().string());
  } catch (const InputError&) {
    // Replaces the parser's message, which knows only the file name, by one with the full path.
    throw InputError("no sequence found in " + path.string());
  }
}

// front() is valid because read_reads_file either returns at least one record or throws.
SequenceRecord read_sequence_file(const fs::path& path) { return read_reads_file(path).front(); }

SequenceRecord reverse_complement_record(const SequenceRecord& record) {
  // Starting from a copy carries over the name, the trace path and the has_quality flag, which do
  // not depend on the strand.
  SequenceRecord reversed = record;
  reversed.bases = core::reverse_complement(record.bases);
  if (!record.trace) return reversed;
  const Trace& forward = *record.trace;
  Trace& trace = *reversed.trace;
  for (int c = 0; c < 4; ++c) {
    // Channels are in the order A, C, G, T, so 3 - c is the complement: 0 (A) pairs with 3 (T) and
    // 1 (C) with 2 (G). The reverse iterators turn the time axis round.
    trace.channels[c].assign(forward.channels[3 - c].rbegin(), forward.channels[3 - c].rend());
  }
  const int last_sample = static_cast<int>(forward.channels[0].size()) - 1;
  trace.peaks.clear();
  for (auto peak = forward.peaks.rbegin(); peak != forward.peaks.rend(); ++peak) {
    // Mirrors the position within the trace: with 1000 samples, a peak at 100 moves to 999 - 100 =
    // 899. Walking the peaks backwards keeps them in line with the reversed bases.
    trace.peaks.push_back(std::max(0, last_sample - *peak));
  }
  trace.quality.assign(forward.quality.rbegin(), forward.quality.rend());
  return reversed;
}

}  // namespace tavrel::aligner
