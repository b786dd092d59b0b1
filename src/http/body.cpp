#include "http/body.hpp"

#include <simdjson.h>

#include <optional>
#include <stdexcept>

#include "core/json_values.hpp"
#include "core/text.hpp"

namespace tavrel::http {
namespace {

namespace dom = simdjson::dom;

// simdjson counts a scalar inside the innermost container as one level more
// than the general reader does, so everything it takes at this depth the
// general reader takes too; deeper bodies go to the general reader.
constexpr std::size_t kFastParseDepth = core::kMaxJsonDepth;

// The container itself, not a reference into a temporary result.
dom::array as_array(dom::element value) { return value.get_array().value_unsafe(); }
dom::object as_object(dom::element value) { return value.get_object().value_unsafe(); }

bool is_missing(dom::element value) {
  switch (value.type()) {
    case dom::element_type::NULL_VALUE: return true;
    case dom::element_type::BOOL: return !value.get_bool().value_unsafe();
    case dom::element_type::INT64: return value.get_int64().value_unsafe() == 0;
    case dom::element_type::UINT64: return value.get_uint64().value_unsafe() == 0;
    case dom::element_type::DOUBLE: return value.get_double().value_unsafe() == 0.0;
    case dom::element_type::STRING: return value.get_string_length().value_unsafe() == 0;
    case dom::element_type::ARRAY: return as_array(value).size() == 0;
    case dom::element_type::OBJECT: return as_object(value).size() == 0;
  }
  return true;
}

// The value the general reader would have built: a literal integer without a
// sign is unsigned there, a negative one signed; the last of equal keys wins.
Json to_json(dom::element value) {
  switch (value.type()) {
    case dom::element_type::NULL_VALUE: return Json();
    case dom::element_type::BOOL: return Json(value.get_bool().value_unsafe());
    case dom::element_type::INT64: {
      const std::int64_t number = value.get_int64().value_unsafe();
      return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
    }
    case dom::element_type::UINT64: return Json(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: return Json(value.get_double().value_unsafe());
    case dom::element_type::STRING: return Json(std::string(value.get_string().value_unsafe()));
    case dom::element_type::ARRAY: {
      Json array = Json::array();
      for (dom::element item : as_array(value)) array.push_back(to_json(item));
      return array;
    }
    case dom::element_type::OBJECT: {
      Json object = Json::object();
      for (dom::key_value_pair member : as_object(value)) {
        object[std::string(member.key)] = to_json(member.value);
      }
      return object;
    }
  }
  return Json();
}

}  // namespace

struct PostedBody::Parsed {
  dom::parser parser;
  std::optional<dom::element> root;  // set when simdjson read the body
  Json general;                      // the general reader's tree otherwise

  // The member `key` of the fast root: nullopt when absent (a missing body
  // reads as {}); throws when the body is no object.
  std::optional<dom::element> member(std::string_view key) const {
    if (is_missing(*root)) return std::nullopt;
    if (!root->is_object()) throw std::invalid_argument("body is not an object");
    std::optional<dom::element> found;
    for (dom::key_value_pair pair : as_object(*root)) {
      if (pair.key == key) found = pair.value;
    }
    return found;
  }
};

// The parser reads a body in place only when this much room follows it.
static_assert(kBodyPadding >= simdjson::SIMDJSON_PADDING);

PostedBody::PostedBody(const httplib::Request& request) : parsed_(std::make_unique<Parsed>()) {
  const std::string& text = request.body;
  if (!core::trim_ascii(text).empty() && parsed_->parser.allocate(text.size(), kFastParseDepth) == simdjson::SUCCESS) {
    dom::element root;
    if (parsed_->parser.parse(text).get(root) == simdjson::SUCCESS) {
      parsed_->root = root;
      return;
    }
  }
  parsed_->general = read_json_body(request);
}

PostedBody::~PostedBody() = default;

Json PostedBody::value(std::string_view key) const {
  if (!parsed_->root) return body_value(parsed_->general, key);
  const std::optional<dom::element> found = parsed_->member(key);
  return found ? to_json(*found) : Json();
}

SequenceInput PostedBody::sequence_input(std::string_view key, std::string_view required_message) const {
  if (!parsed_->root) return read_sequence_input(parsed_->general, key, required_message);
  const std::optional<dom::element> found = parsed_->member(key);
  std::string_view text;
  if (found && !is_missing(*found)) {
    if (!found->is_string()) throw std::invalid_argument("the sequence is not text");
    text = found->get_string().value_unsafe();
  }
  return sequence_input_from_text(text, required_message);
}

}  // namespace tavrel::http
