#pragma once
// The body of a request that posts a long sequence and a few small settings,
// read once by the body rule without building a JSON tree of the sequence.
#include <httplib.h>

#include <memory>
#include <string_view>

#include "http/frame.hpp"

namespace tavrel::http {

// Parsed by simdjson; a body that simdjson refuses (text that is not JSON, but
// also a byte-order mark, a number past 64 bits or nesting near the depth
// limit) is read again by `read_json_body`, whose verdict stands. Members are
// looked up as `body_value` looks them up: the last of equal keys counts, and
// a body that is present but no object throws at the first lookup.
class PostedBody {
 public:
  // Throws when the text is not JSON or is nested too deeply.
  explicit PostedBody(const httplib::Request& request);
  ~PostedBody();
  PostedBody(const PostedBody&) = delete;
  PostedBody& operator=(const PostedBody&) = delete;

  // A copy of the member; null when absent.
  Json value(std::string_view key) const;
  // The sequence-input rule on the member `key`, read in place.
  SequenceInput sequence_input(std::string_view key = "sequence",
                               std::string_view required_message = "Sequence is required") const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace tavrel::http
