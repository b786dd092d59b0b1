/*
 * Checks that the sizes, offsets and counts inside an ABI or SCF file agree with the file before a
 * trace library decodes it. The result is a description of the first problem found, or nullopt.
 * The ABI path goes from the root entry to the directory, then to the single entries and last to
 * how the trace entries fit together; the SCF path checks one fixed header. The low-level readers
 * do no bounds checks, so each stage must first establish that the bytes the next one reads exist.
 */
#include "aligner/core/trace_layout.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tavrel::aligner {
namespace {

using Problem = std::optional<std::string>;

// The caller must make sure that four bytes exist at this offset. The unsigned char cast stops a
// byte such as 0xFF from being sign-extended over the higher bits. Bytes 00 00 01 2C give 300.
std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t big_endian_16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

// `size` bytes from `offset` lie inside a file of `file_size` bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  // Subtracts instead of adding offset and size, whose sum could wrap round. The first test keeps
  // the subtraction from going below zero. With a file of 100 bytes, offset 90 and size 20 fail
  // because 20 > 10; size 0 at offset 100 passes.
  return offset <= file_size && size <= file_size - offset;
}

// ---- ABIF -------------------------------------------------------------------

constexpr std::size_t kAbiEntryBytes = 28;
constexpr std::size_t kAbiRootAt = 6;  // after "ABIF" and the version

// One directory entry as stored, not yet checked. The counts and sizes are signed, so that a value
// such as 0xFFFFFFFF shows up as -1 and is refused by check_abi_entry.
struct AbiEntry {
  std::string name;
  std::int32_t number = 0;
  std::uint16_t type = 0;
  std::int16_t element_size = 0;
  std::int32_t elements = 0;
  std::int32_t data_size = 0;
  std::uint32_t data_offset = 0;  // the data itself when data_size <= 4
  std::size_t entry_at = 0;       // where the entry lies, for inline data

  std::string label() const { return name + " " + std::to_string(number); }
};

// Decodes the first 24 of an entry's 28 bytes; the caller must have checked that the entry lies in
// the file.
AbiEntry read_abi_entry(std::string_view bytes, std::size_t at) {
  AbiEntry entry;
  entry.name.assign(bytes.substr(at, 4));
  for (char& c : entry.name) {
    // Names go into error messages, so unprintable bytes are replaced. The directory is keyed by
    // this cleaned name as well.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  entry.number = static_cast<std::int32_t>(big_endian_32(bytes, at + 4));
  entry.type = big_endian_16(bytes, at + 8);
  entry.element_size = static_cast<std::int16_t>(big_endian_16(bytes, at + 10));
  entry.elements = static_cast<std::int32_t>(big_endian_32(bytes, at + 12));
  entry.data_size = static_cast<std::int32_t>(big_endian_32(bytes, at + 16));
  entry.data_offset = big_endian_32(bytes, at + 20);
  entry.entry_at = at;
  return entry;
}

// Element sizes the ABIF format fixes for its own element types.
std::optional<int> abi_element_size(std::uint16_t type) {
  // Maps an element type to its size in bytes: type 4 must have 2-byte elements, for instance.
  // Types not listed give nullopt, and their size is then not compared.
  static const std::map<std::uint16_t, int> sizes = {{1, 1}, {2, 1}, {3, 2},  {4, 2},  {5, 4},  {6, 8},  {7, 4},
                                                     {8, 8}, {10, 4}, {11, 4}, {12, 10}, {13, 1}, {18, 1}, {19, 1}};
  const auto found = sizes.find(type);
  return found == sizes.end() ? std::nullopt : std::optional<int>(found->second);
}

// Call it only after the entry's sizes and offset have been checked, since a negative data_size
// would become a huge unsigned value.
std::string_view abi_data(std::string_view bytes, const AbiEntry& entry) {
  const std::size_t size = static_cast<std::size_t>(entry.data_size);
  // Data of up to four bytes sit in the offset field itself, 20 bytes into the entry; longer data
  // lie where that field points.
  return size <= 4 ? bytes.substr(entry.entry_at + 20, size) : bytes.substr(entry.data_offset, size);
}

Problem check_abi_entry(std::string_view bytes, const AbiEntry& entry) {
  const std::string label = "directory entry " + entry.label();
  // No elements at all is allowed here; the trace entries that need some are tested for it later.
  if (entry.element_size <= 0 || entry.elements < 0 || entry.data_size < 0) {
    return label + " has a negative or zero size";
  }
  // Multiplied in 64 bits, so that large counts cannot overflow into a matching value. 1500
  // elements of 2 bytes must give a data_size of exactly 3000.
  if (static_cast<std::int64_t>(entry.element_size) * entry.elements != entry.data_size) {
    return label + " holds " + std::to_string(entry.elements) + " elements of " + std::to_string(entry.element_size) +
           " bytes in " + std::to_string(entry.data_size) + " bytes";
  }
  if (const std::optional<int> expected = abi_element_size(entry.type); expected && *expected != entry.element_size) {
    return label + " has elements of " + std::to_string(entry.element_size) + " bytes for type " +
           std::to_string(entry.type);
  }
  // Inline data need no test of their own, because check_abi has already placed the whole
  // directory inside the file.
  if (entry.data_size > 4 && !inside(entry.data_offset, static_cast<std::uint64_t>(entry.data_size), bytes.size())) {
    return label + " points outside the file";
  }
  if (entry.type == 18 && entry.data_size > 0) {  // Pascal string: a length byte, then the text
    // Reads the data and so must follow the bounds test above.
    const auto length = static_cast<unsigned char>(abi_data(bytes, entry)[0]);
    // The length byte counts too: a text of 5 letters needs 6 bytes, so an entry of 5 bytes is
    // refused.
    if (length + 1 > entry.data_size) return label + " is a text longer than its entry";
  }
  return std::nullopt;
}

using AbiDirectory = std::map<std::pair<std::string, std::int32_t>, AbiEntry>;

// The entries the trace library decodes must have the shapes it assumes and
// agree with each other: four equal channels, calls with one position (and
// one confidence) each, and a base order naming A, C, G and T once each.
Problem check_abi_trace_entries(std::string_view bytes, const AbiDirectory& directory) {
  // Returns a pointer into the directory, or null when the entry is absent, so that required and
  // optional entries can share one lookup.
  const auto find = [&](const char* name, std::int32_t number) -> const AbiEntry* {
    const auto found = directory.find({name, number});
    return found == directory.end() ? nullptr : &found->second;
  };
  // Empty until the first channel has been read; the later channels must then match its count.
  std::optional<std::int32_t> samples;
  for (std::int32_t channel = 9; channel <= 12; ++channel) {
    const AbiEntry* data = find("DATA", channel);
    if (data == nullptr) return "no trace channel DATA " + std::to_string(channel);
    if (data->element_size != 2) return "trace channel " + data->label() + " is not made of 2-byte samples";
    if (data->elements == 0 || static_cast<std::size_t>(data->elements) > kMaxTraceSamples) {
      return "trace channel " + data->label() + " has " + std::to_string(data->elements) + " samples";
    }
    if (samples && *samples != data->elements) return "the four trace channels differ in length";
    samples = data->elements;
  }
  // The entry is optional. Sorting lets one comparison accept every order: "GATC" becomes "ACGT",
  // while a repeated or missing letter does not.
  if (const AbiEntry* order = find("FWO_", 1)) {
    std::string letters(abi_data(bytes, *order));
    std::sort(letters.begin(), letters.end());
    if (letters != "ACGT") return "the base order FWO_ 1 does not name A, C, G and T";
  }
  bool calls = false;
  // A file may carry two numbered sets of base calls. Either may be absent, but a set that is
  // present must be complete, and at least one is required.
  for (std::int32_t number = 1; number <= 2; ++number) {
    const AbiEntry* bases = find("PBAS", number);
    const AbiEntry* positions = find("PLOC", number);
    const AbiEntry* confidences = find("PCON", number);
    if (bases == nullptr && positions == nullptr) continue;
    const std::string which = std::to_string(number);
    if (bases == nullptr || positions == nullptr) return "base calls PBAS " + which + " and PLOC " + which + " do not come together";
    if (bases->element_size != 1 || positions->element_size != 2 ||
        (confidences != nullptr && confidences->element_size != 1)) {
      return "base calls " + which + " have elements of the wrong size";
    }
    if (bases->elements == 0 || static_cast<std::size_t>(bases->elements) > kMaxTraceCalls) {
      return "base calls PBAS " + which + " hold " + std::to_string(bases->elements) + " calls";
    }
    // Calls, positions and, where present, confidences are read in parallel, so 700 calls need 700
    // of each.
    if (positions->elements != bases->elements || (confidences != nullptr && confidences->elements != bases->elements)) {
      return "base calls " + which + " differ in count from their positions or qualities";
    }
    calls = true;
  }
  if (!calls) return "no base calls (PBAS)";
  return std::nullopt;
}

Problem check_abi(std::string_view bytes) {
  // The root entry starts at byte 6 and takes 28, so a file under 34 bytes cannot hold it.
  if (bytes.size() < kAbiRootAt + kAbiEntryBytes) return "the file ends inside its header";
  // The root entry has the same shape as the others, but its data are the directory: its elements
  // are the entries and its offset is where they start.
  const AbiEntry root = read_abi_entry(bytes, kAbiRootAt);
  if (root.element_size != static_cast<std::int16_t>(kAbiEntryBytes)) return "the directory has entries of the wrong size";
  // Limits the count before it is used for the size below and for the loop.
  if (root.elements <= 0 || static_cast<std::size_t>(root.elements) > kMaxAbiDirectoryEntries) {
    return "the directory claims " + std::to_string(root.elements) + " entries";
  }
  // Covers the whole directory at once, which is what allows the loop to read entries without
  // further bounds tests.
  if (!inside(root.data_offset, static_cast<std::uint64_t>(root.elements) * kAbiEntryBytes, bytes.size())) {
    return "the directory lies outside the file";
  }
  AbiDirectory directory;
  for (std::int32_t i = 0; i < root.elements; ++i) {
    const AbiEntry entry = read_abi_entry(bytes, root.data_offset + static_cast<std::size_t>(i) * kAbiEntryBytes);
    // Each entry is checked before it is stored, so check_abi_trace_entries can fetch data from
    // the directory without repeating the bounds test.
    if (Problem problem = check_abi_entry(bytes, entry)) return problem;
    directory.emplace(std::make_pair(entry.name, entry.number), entry);  // the first of a name and number counts
  }
  return check_abi_trace_entries(bytes, directory);
}

// ---- SCF --------------------------------------------------------------------

constexpr std::size_t kScfHeaderBytes = 128;
constexpr std::uint64_t kScfBytesPerCall = 12;  // position, four probabilities, base, three spare bytes

// Takes the header's 32-bit fields, then tests the counts against their limits and after that the
// four areas against the file size. Areas may overlap, as they are tested against the file and not
// against each other.
Problem check_scf(std::string_view bytes) {
  if (bytes.size() < kScfHeaderBytes) return "the file ends inside its header";
  // Field n starts at byte 4 * n. Widening to 64 bits keeps the products of count and size below
  // from wrapping.
  const auto field = [&](std::size_t index) { return static_cast<std::uint64_t>(big_endian_32(bytes, 4 * index)); };
  const std::uint64_t samples = field(1), samples_offset = field(2), calls = field(3), calls_offset = field(6);
  const std::uint64_t comments_size = field(7), comments_offset = field(8);
  const std::uint64_t private_size = field(12), private_offset = field(13);
  const std::string_view version = bytes.substr(36, 4);
  // Expects a digit from 1 to 3, a point and two digits, as in "3.00".
  const bool version_ok = version[0] >= '1' && version[0] <= '3' && version[1] == '.' &&
                          std::isdigit(static_cast<unsigned char>(version[2])) &&
                          std::isdigit(static_cast<unsigned char>(version[3]));
  if (!version_ok) return "unknown SCF version";
  std::uint64_t sample_size = field(10);
  if (version[0] == '1' && sample_size == 0) sample_size = 1;  // version 1 headers leave it out
  if (sample_size != 1 && sample_size != 2) return "samples of " + std::to_string(sample_size) + " bytes";
  if (samples == 0 || samples > kMaxTraceSamples) return "the header claims " + std::to_string(samples) + " samples";
  if (calls == 0 || calls > kMaxTraceCalls) return "the header claims " + std::to_string(calls) + " base calls";
  // Four channels of equal length: 10000 samples of 2 bytes need 10000 * 4 * 2 = 80000 bytes from
  // the offset. The count was limited just above, before it enters this product.
  if (!inside(samples_offset, samples * 4 * sample_size, bytes.size())) return "the samples lie outside the file";
  if (!inside(calls_offset, calls * kScfBytesPerCall, bytes.size())) return "the base calls lie outside the file";
  if (!inside(comments_offset, comments_size, bytes.size())) return "the comments lie outside the file";
  // The offset is looked at only when there are private data; for the comments above it must lie
  // within the file even when their size is 0.
  if (private_size > 0 && !inside(private_offset, private_size, bytes.size())) return "the private data lie outside the file";
  return std::nullopt;
}

}  // namespace

// Looks at the first four bytes alone, so a match says nothing yet about the rest of the file.
// Text or a file that is too short gives nullopt.
std::optional<TraceFormat> trace_format_of(std::string_view bytes) {
  if (bytes.starts_with("ABIF")) return TraceFormat::abi;
  if (bytes.starts_with(".scf")) return TraceFormat::scf;
  return std::nullopt;
}

std::optional<std::string> trace_layout_problem(std::string_view bytes, TraceFormat format) {
  // The overall size limit comes first, so that oversized input is turned away before its fields
  // are read.
  if (bytes.size() > kMaxTraceFileBytes) return "the file is larger than any trace";
  return format == TraceFormat::abi ? check_abi(bytes) : check_scf(bytes);
}

}  // namespace tavrel::aligner
