#pragma once
// The process-wide list of alignments saved by the aligner and not yet
// collected by the editor, and the identifiers of its entries.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavrel::aligner {

// A new random version-4 UUID in canonical lower-case form (36 characters).
std::string new_entry_id();

// Entries in order of arrival. Appending, and taking everything while leaving
// an empty list behind, are each one critical section, so every entry reaches
// exactly one poll.
class PendingAlignments {
 public:
  void append(nlohmann::ordered_json entry);
  std::vector<nlohmann::ordered_json> take_all();

 private:
  std::mutex pending_alignments_lock_;
  std::vector<nlohmann::ordered_json> entries_;
};

}  // namespace tavrel::aligner
