#pragma once
// The plasmid library's operations behind its endpoints: save a document under
// a free file name, search the index, open and delete one plasmid by row id.
// Expected outcomes are values; failures of the file system or the database throw.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/locations.hpp"
#include "plasmids/document.hpp"

namespace tavrel::plasmids {

inline constexpr std::size_t kMaxNumberedName = 999;
inline constexpr std::size_t kSearchDescriptionLength = 200;  // code points

struct SaveOutcome {
  enum class Status { saved, invalid, no_free_name };
  Status status = Status::saved;
  std::int64_t id = 0;
  std::string filepath;
  std::string message;  // for invalid and no_free_name
};

// The default header put in place of a missing one: name "plasmid", the
// sequence's length (5000 without a sequence), topology "circular", no description.
Document default_header(const Document& document);

// Saves `document` as a new file in the plasmid folder and upserts its row.
// A document that is not set or has no set marker is `invalid`; a set document
// that is no object throws. The file name is claimed atomically (stem.json,
// then stem_1.json ... stem_999.json) and written through a temporary file, so
// concurrent saves never share a file and no half-written document is left.
SaveOutcome save_plasmid(const core::Locations& locations, Document document);

struct UpdateOutcome {
  enum class Status { updated, invalid, no_row, no_file };
  Status status = Status::updated;
  std::int64_t id = 0;
  std::string filepath;
};

// Writes `document` over the file of the row `plasmid_id` (through a temporary
// file, as a save does) and updates that row; the id and the file name stay.
// The header's name is kept as sent; a header without one takes the file's
// stem. A document that `save_plasmid` would refuse is `invalid`; a row whose
// file is gone is `no_file` and nothing is written.
UpdateOutcome update_plasmid(const core::Locations& locations, std::uint64_t plasmid_id, Document document);

struct SearchItem {
  std::int64_t id = 0;
  std::string filepath;
  std::string name;
  std::string description;  // at most kSearchDescriptionLength code points
  std::int64_t sequence_length = 0;
};

// Rows whose columns contain every non-empty term (LIKE "%term%"), ordered by
// name. `name` and `description` are trimmed; `sequence` is trimmed, upper-cased
// and stripped of spaces.
std::vector<SearchItem> search_plasmids(const core::Locations& locations, std::string_view name,
                                        std::string_view description, std::string_view sequence);

struct OpenOutcome {
  enum class Status { found, no_row, no_file };
  Status status = Status::found;
  std::string text;  // the stored document as read, checked to be UTF-8 JSON
};

// Throws when the stored file is not valid UTF-8 JSON or cannot be read.
OpenOutcome open_plasmid(const core::Locations& locations, std::uint64_t plasmid_id);

struct DeleteOutcome {
  enum class Status { deleted, no_row, file_error };
  Status status = Status::deleted;
  std::string message;  // the system's description for file_error
};

// Deletes the row (committed first), then the file if it exists as a regular file.
DeleteOutcome delete_plasmid(const core::Locations& locations, std::uint64_t plasmid_id);

}  // namespace tavrel::plasmids
