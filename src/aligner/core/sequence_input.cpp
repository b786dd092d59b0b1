#include "aligner/core/sequence_input.hpp"

#include <io_lib/Read.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::aligner {
namespace fs = std::filesystem;
namespace {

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

bool is_trace_file(const fs::path& path, std::string_view bytes) {
  if (bytes.starts_with("ABIF") || bytes.starts_with(".scf")) return true;
  const std::string extension = core::to_lower_ascii(path.extension().string());
  return extension == ".ab1" || extension == ".abi" || extension == ".scf";
}

// Quality of one call: the probability value of the called base, or the
// best of the four when the call is ambiguous.
int call_quality(const Read& read, int index) {
  const auto value = [&](const char* probabilities) {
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

SequenceRecord read_trace_file(const fs::path& path) {
  std::string name = path.string();
  std::unique_ptr<Read, ReadDeleter> read(read_reading(name.data(), TT_ANY));
  if (!read || read->NBases <= 0 || read->base == nullptr) {
    throw InputError("cannot read trace file " + path.string());
  }
  SequenceRecord record;
  record.name = path.filename().string();
  record.trace_path = fs::absolute(path);
  Trace trace;
  const TRACE* channels[4] = {read->traceA, read->traceC, read->traceG, read->traceT};
  for (int c = 0; c < 4; ++c) {
    if (channels[c] == nullptr) continue;
    trace.channels[c].reserve(static_cast<std::size_t>(read->NPoints));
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
  std::replace(record.bases.begin(), record.bases.end(), 'U', 'T');
  trace.has_quality = std::any_of(trace.quality.begin(), trace.quality.end(), [](int q) { return q > 0; });
  record.trace = std::move(trace);
  return record;
}

}  // namespace

SequenceRecord parse_sequence_text(std::string_view text, const std::string& fallback_name) {
  SequenceRecord record;
  record.name = fallback_name;
  std::string letters;
  bool seen_record = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view trimmed = core::trim_unicode(line);
    if (trimmed.starts_with('>')) {
      if (seen_record) break;  // only the first record
      seen_record = true;
      const std::string header(core::trim_unicode(trimmed.substr(1)));
      if (!header.empty()) record.name = header;
      continue;
    }
    if (trimmed.starts_with(';')) continue;  // FASTA comment line
    if (!trimmed.empty()) seen_record = true;
    letters += trimmed;
  }
  record.bases = core::iupac_clean(letters);
  std::replace(record.bases.begin(), record.bases.end(), 'U', 'T');
  if (record.bases.empty()) throw InputError("no sequence found in " + fallback_name);
  return record;
}

SequenceRecord read_sequence_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw InputError("cannot read " + path.string() + ": no such file");
  const std::string bytes = read_bytes(path);
  if (is_trace_file(path, bytes)) return read_trace_file(path);
  if (bytes.find('\0') != std::string::npos || !core::is_valid_utf8(bytes)) {
    throw InputError("unknown file format: " + path.string() + " (expected .ab1/.abi/.scf, FASTA or plain text)");
  }
  try {
    return parse_sequence_text(bytes, path.filename().string());
  } catch (const InputError&) {
    throw InputError("no sequence found in " + path.string());
  }
}

SequenceRecord reverse_complement_record(const SequenceRecord& record) {
  SequenceRecord reversed = record;
  reversed.bases = core::reverse_complement(record.bases);
  if (!record.trace) return reversed;
  const Trace& forward = *record.trace;
  Trace& trace = *reversed.trace;
  for (int c = 0; c < 4; ++c) {
    trace.channels[c].assign(forward.channels[3 - c].rbegin(), forward.channels[3 - c].rend());
  }
  const int last_sample = static_cast<int>(forward.channels[0].size()) - 1;
  trace.peaks.clear();
  for (auto peak = forward.peaks.rbegin(); peak != forward.peaks.rend(); ++peak) {
    trace.peaks.push_back(std::max(0, last_sample - *peak));
  }
  trace.quality.assign(forward.quality.rbegin(), forward.quality.rend());
  return reversed;
}

}  // namespace tavrel::aligner
