#include "plasmids/folder_document.hpp"

#include <simdjson.h>

#include <stdexcept>
#include <utility>

#include "core/text.hpp"
#include "plasmids/files.hpp"

namespace tavrel::plasmids {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// True when the text is white space only, in the sense of trim_unicode.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) return core::trim_unicode(text.substr(i)).empty();
    if (!core::is_unicode_whitespace(byte)) return false;
  }
  return true;
}

// The "set" rule for the value types the fast path takes; nullopt for numbers,
// whose reading the general parser decides.
std::optional<bool> set_without_numbers(element value) {
  switch (value.type()) {
    case element_type::NULL_VALUE: return false;
    case element_type::BOOL: return value.get_bool().value_unsafe();
    case element_type::STRING: return !value.get_string().value_unsafe().empty();
    case element_type::ARRAY: {
      const simdjson::dom::array array = value.get_array().value_unsafe();
      return array.begin() != array.end();
    }
    case element_type::OBJECT: {
      const simdjson::dom::object object = value.get_object().value_unsafe();
      return object.begin() != object.end();
    }
    default: return std::nullopt;
  }
}

// The members of interest of an object; a repeated member counts by its last
// occurrence, as the general parser keeps it.
template <std::size_t N>
std::array<std::optional<element>, N> last_members(simdjson::dom::object object,
                                                   const std::array<std::string_view, N>& keys) {
  std::array<std::optional<element>, N> found;
  for (const simdjson::dom::key_value_pair field : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (field.key == keys[i]) found[i] = field.value;
    }
  }
  return found;
}

bool is_absent_or_null(const std::optional<element>& value) {
  return !value || value->type() == element_type::NULL_VALUE;
}

// A header member read as text, when it is a string, null or absent.
std::optional<std::string_view> plain_text(const std::optional<element>& value) {
  if (is_absent_or_null(value)) return std::string_view();
  if (value->type() != element_type::STRING) return std::nullopt;
  return value->get_string().value_unsafe();
}

// The sequence text, when the sequence is a string, an array of strings, null or absent.
std::optional<std::string> plain_sequence(const std::optional<element>& value) {
  if (value && value->type() == element_type::ARRAY) {
    std::string joined;
    // A copy: a range over the temporary result would outlive it.
    const simdjson::dom::array pieces = value->get_array().value_unsafe();
    for (const element piece : pieces) {
      if (piece.type() != element_type::STRING) return std::nullopt;
      joined += piece.get_string().value_unsafe();
    }
    return joined;
  }
  const std::optional<std::string_view> text = plain_text(value);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The row of a parsed object that has a set marker and plain members, or
// nullopt where the general parser must decide.
std::optional<PlasmidRow> plain_row(simdjson::dom::object document, std::string_view filepath) {
  const auto [marker, header, sequence] =
      last_members(document, std::array<std::string_view, 3>{"tavrel", "plasmid", "sequence"});
  if (!marker || set_without_numbers(*marker) != true) return std::nullopt;
  std::optional<std::string_view> name = std::string_view();
  std::optional<std::string_view> description = std::string_view();
  if (!is_absent_or_null(header)) {
    if (header->type() != element_type::OBJECT) return std::nullopt;
    const auto [name_value, description_value] =
        last_members(header->get_object().value_unsafe(), std::array<std::string_view, 2>{"name", "description"});
    name = plain_text(name_value);
    description = plain_text(description_value);
  }
  const std::optional<std::string> sequence_text = plain_sequence(sequence);
  if (!name || !description || !sequence_text) return std::nullopt;
  return row_from_texts(filepath, *name, *description, *sequence_text);
}

// The general route, for text already checked to be UTF-8 and not blank.
FolderDocument read_in_general(const std::string& text, std::string_view filepath) {
  const Document document = Document::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return {std::nullopt, "invalid JSON"};
  if (!document.is_object()) return {std::nullopt, "invalid structure"};
  if (!is_plasmid_document(document)) return {std::nullopt, "not a Tavrel plasmid"};
  return {derive_row(filepath, document), ""};
}

}  // namespace

struct FolderDocumentReader::Parser {
  simdjson::dom::parser dom;
};

FolderDocumentReader::FolderDocumentReader() : parser_(std::make_unique<Parser>()) {}
FolderDocumentReader::~FolderDocumentReader() = default;

FolderDocument FolderDocumentReader::read(const std::filesystem::path& path, std::string_view filepath) {
  const std::optional<std::string> text = read_whole_file(path, simdjson::SIMDJSON_PADDING);
  if (!text) return {std::nullopt, "could not read file"};
  return read_text(*text, filepath);
}

FolderDocument FolderDocumentReader::read_text(const std::string& text, std::string_view filepath) {
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    throw std::runtime_error(std::string(filepath) + " is not valid UTF-8 text");
  }
  if (is_blank(text)) return {std::nullopt, "empty file"};
  // The text's spare capacity is the parser's padding, so it reads in place.
  const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
  const simdjson::simdjson_result<element> parsed = parser_->dom.parse(text.data(), text.size(), !padded);
  if (parsed.error() != simdjson::SUCCESS) return read_in_general(text, filepath);
  const element root = parsed.value_unsafe();
  if (root.type() != element_type::OBJECT) return {std::nullopt, "invalid structure"};
  if (std::optional<PlasmidRow> row = plain_row(root.get_object().value_unsafe(), filepath)) {
    return {std::move(row), ""};
  }
  return read_in_general(text, filepath);
}

}  // namespace tavrel::plasmids
