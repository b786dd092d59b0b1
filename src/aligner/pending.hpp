#pragma once
// The process-wide list of alignments saved by the aligner and not yet
// collected by the editor, and the identifiers of its entries.
#include <mutex>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::aligner {

// What the list may hold before the editor collects it.
inline constexpr std::size_t kMaxPendingBytes = 256u * 1024u * 1024u;

// A new random version-4 UUID in canonical lower-case form (36 characters).
std::string new_entry_id();

// The pending entry for a save body, or nullopt when the alignment itself
// (`aligned1`, `aligned2`) is missing. Every key is read before that check, so
// a set `name` that is not text throws first, as does a body that is no object.
std::optional<nlohmann::ordered_json> pending_entry(const nlohmann::ordered_json& body);

// Entries in order of arrival. Appending, and taking everything while leaving
// an empty list behind, are each one critical section, so every entry reaches
// exactly one poll.
class PendingAlignments {
 public:
  // False, and the list unchanged, when `bytes` (the entry's size as sent)
  // would take the list past kMaxPendingBytes.
  bool append(nlohmann::ordered_json entry, std::size_t bytes);
  std::vector<nlohmann::ordered_json> take_all();

 private:
  std::mutex pending_alignments_lock_;
  std::vector<nlohmann::ordered_json> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace tavrel::aligner
