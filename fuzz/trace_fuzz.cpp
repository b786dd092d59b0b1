// libFuzzer target: arbitrary bytes through the trace reader (the layout
// checks, then the trace library on what they let through). A refusal with
// InputError is the expected answer to a bad file; anything else escaping, a
// crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "aligner/core/sequence_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tavrel::aligner::SequenceRecord record = tavrel::aligner::read_trace_bytes(bytes, "fuzz-input.ab1");
    volatile std::size_t sink = record.bases.size() + record.trace->channels[0].size() + record.trace->peaks.size();
    (void)sink;
  } catch (const tavrel::aligner::InputError&) {
  }
  return 0;
}
