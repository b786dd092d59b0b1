/*
 * Turns a save body into an entry with a fresh identifier and holds such entries in memory until
 * they are taken together. Building an entry stores nothing: pending_entry only returns the JSON,
 * and append adds it along with a byte count supplied by the caller. The list and its byte total
 * share one mutex and change together.
 */
#include "aligner/pending.hpp"

#include <uuid/uuid.h>

#include <stdexcept>
#include <string_view>

#include "core/json_values.hpp"
#include "core/text.hpp"

namespace tavrel::aligner {

std::string new_entry_id() {
  uuid_t id;
  uuid_generate_random(id);
  // Room for the 36 characters and the terminating null that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

namespace {

using Json = nlohmann::ordered_json;

// An absent key yields a reference to one shared null, so callers handle absent and null alike.
// Otherwise the reference points into `body` and must not outlive it.
const Json& body_value(const Json& body, std::string_view key) {
  static const Json null_value;
  if (!body.is_object()) throw std::invalid_argument("body is not an object");
  const auto found = body.find(std::string(key));
  return found == body.end() ? null_value : *found;
}

// `body[key]` when it is set, otherwise `fallback`.
Json set_or(const Json& body, std::string_view key, Json fallback) {
  const Json& value = body_value(body, key);
  return core::is_missing(value) ? fallback : value;
}

}  // namespace

std::optional<Json> pending_entry(const Json& body) {
  const Json& raw_name = body_value(body, "name");
  std::string name =
      core::is_missing(raw_name) ? std::string() : std::string(core::trim_unicode(raw_name.get<std::string>()));
  if (name.empty()) name = "Alignment";
  Json seq1 = set_or(body, "seq1", "");
  Json seq2 = set_or(body, "seq2", "");
  const Json& aligned1 = body_value(body, "aligned1");
  const Json& aligned2 = body_value(body, "aligned2");
  Json match_line = set_or(body, "match_line", "");
  Json strand_used = set_or(body, "strand_used", "sense");
  // Only an absent score becomes 0; one sent as null stays null.
  Json score = body.contains("score") ? body.at("score") : Json(0);
  Json ab1_path = set_or(body, "ab1_path", "");
  const Json& trace_hires = body_value(body, "trace_hires");
  const Json& seq2_name = body_value(body, "seq2_name");
  if (core::is_missing(aligned1) || core::is_missing(aligned2)) return std::nullopt;

  Json entry = Json::object();
  entry["id"] = new_entry_id();
  entry["name"] = std::move(name);
  entry["seq1"] = std::move(seq1);
  entry["seq2"] = std::move(seq2);
  entry["aligned1"] = aligned1;
  entry["aligned2"] = aligned2;
  entry["match_line"] = std::move(match_line);
  entry["strand_used"] = std::move(strand_used);
  entry["score"] = std::move(score);
  entry["ab1_path"] = std::move(ab1_path);
  if (!trace_hires.is_null()) entry["trace_hires"] = trace_hires;
  if (!core::is_missing(seq2_name)) entry["seq2_name"] = seq2_name;
  return entry;
}

bool PendingAlignments::append(nlohmann::ordered_json entry, std::size_t bytes) {
  const std::lock_guard guard(pending_alignments_lock_);
  // Subtracting cannot wrap, because bytes_ never exceeds the limit, whereas bytes_ + bytes could
  // overflow. With 200 MiB held, 56 MiB more still fits and one further byte is refused.
  if (bytes > kMaxPendingBytes - bytes_) return false;
  entries_.push_back(std::move(entry));
  bytes_ += bytes;
  return true;
}

std::vector<nlohmann::ordered_json> PendingAlignments::take_all() {
  std::vector<nlohmann::ordered_json> taken;
  const std::lock_guard guard(pending_alignments_lock_);
  taken.swap(entries_);
  // Reset under the same lock as the swap, or a concurrent append would be measured against
  // entries already gone.
  bytes_ = 0;
  return taken;
}

}  // namespace tavrel::aligner
