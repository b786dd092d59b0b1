#include "aligner/pending.hpp"

#include <uuid/uuid.h>

namespace tavrel::aligner {

std::string new_entry_id() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

void PendingAlignments::append(nlohmann::ordered_json entry) {
  const std::lock_guard guard(pending_alignments_lock_);
  entries_.push_back(std::move(entry));
}

std::vector<nlohmann::ordered_json> PendingAlignments::take_all() {
  std::vector<nlohmann::ordered_json> taken;
  const std::lock_guard guard(pending_alignments_lock_);
  taken.swap(entries_);
  return taken;
}

}  // namespace tavrel::aligner
