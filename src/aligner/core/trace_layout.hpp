#pragma once
// Structural checks of ABI (ABIF) and SCF trace files, made on the raw bytes
// before the trace library decodes them: the library trusts the counts,
// offsets and sizes it finds and crashes or allocates without bound on
// damaged ones.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::aligner {

enum class TraceFormat { abi, scf };

// Bounds far beyond any real Sanger trace (a few thousand calls, a few tens of
// thousands of samples per channel).
inline constexpr std::size_t kMaxTraceFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxTraceSamples = 1'000'000;
inline constexpr std::size_t kMaxTraceCalls = 100'000;
inline constexpr std::size_t kMaxAbiDirectoryEntries = 20'000;

// The format the bytes announce by their magic number, if any.
std::optional<TraceFormat> trace_format_of(std::string_view bytes);

// Why the trace library must not see these bytes (a short reason such as
// "directory entry PLOC 2 points outside the file"), or nothing when the
// layout is sound.
std::optional<std::string> trace_layout_problem(std::string_view bytes, TraceFormat format);

}  // namespace tavrel::aligner
