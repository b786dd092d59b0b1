/*
 * Writes plasmid documents as indented ASCII JSON and derives text and file stems from their
 * values. The writer walks the document recursively and appends to one string, which it shares
 * with a running count of indentation bytes. Strings, member names and doubles go through their
 * own formatters. Anything that JSON or the limits do not allow throws std::invalid_argument, and
 * since the text is returned only at the end, a caller never receives a partial document.
 */
#include "plasmids/document.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/json_values.hpp"
#include "core/text.hpp"

namespace tavrel::plasmids {
namespace {

// Writes four hex digits, highest first, so the code unit must fit 16 bits; wider characters
// arrive here as two units.
void append_escape(std::string& out, unsigned code_unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code_unit >> shift) & 0xF]);
}

void write_string(std::string& out, std::string_view text) {
  // Checked before decoding, so bad bytes are refused and not stored in altered form. Member names
  // pass through here as well.
  if (!core::is_valid_utf8(text)) throw std::invalid_argument("document text is not valid UTF-8");
  out.push_back('"');
  for (char32_t c : core::decode_utf8(text)) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c > 0xFFFF) {
      // U+1F600 leaves an offset of 0xF600: the upper ten bits give D83D and the lower ten DE00.
      const char32_t offset = c - 0x10000;
      append_escape(out, 0xD800 + (offset >> 10));
      append_escape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      append_escape(out, static_cast<unsigned>(c));
    }
  }
  out.push_back('"');
}

// Shortest text that reads back as the same double: fixed notation while the
// decimal point lies within 4 places before and 16 after the first digit,
// exponent notation otherwise; a whole number keeps its ".0".
void write_double(std::string& out, double value) {
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same value. The
  // scientific form always has an exponent, which the parsing below relies on.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) throw std::invalid_argument("number cannot be written");
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text == "inf" || text == "-inf" || text == "nan" || text == "-nan") {
    throw std::invalid_argument("document holds a number that JSON cannot express");
  }
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars rejects a leading plus, so it is stepped over; a minus is left for it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // 1234.5 arrives as 1.2345e+03: digits 12345, exponent 3, point 4, so four digits go before the
  // decimal point.
  const int point = exponent + 1;  // position of the decimal point after the first digit
  const int length = static_cast<int>(digits.size());
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      // 0.00012 has digits 12 and point -3, so three zeros follow "0." before the digits.
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point >= length) {
      out += digits;
      // 1500 has digits 15 and point 4, so two zeros are added and the result is 1500.0.
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(point));
    }
    return;
  }
  out.push_back(digits.front());
  if (length > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  const int shown = point - 1;
  out += shown < 0 ? "e-" : "e+";
  const std::string magnitude = std::to_string(shown < 0 ? -shown : shown);
  // The exponent has at least two digits, as in 1e-07.
  if (magnitude.size() < 2) out.push_back('0');
  out += magnitude;
}

// The writer's output with a bound on its indentation: a small body of deeply
// nested values would otherwise be written as a file many times its size.
struct DocumentOutput {
  std::string text;
  std::size_t indentation = 0;
};

void write_indent(DocumentOutput& output, std::size_t depth) {
  output.text.append(depth * 2, ' ');
  output.indentation += depth * 2;
  // Cannot wrap below zero, because every indentation byte counted was also appended to the text.
  // Testing at each indented line stops a runaway document early, before its full size is built.
  const std::size_t content = output.text.size() - output.indentation;
  if (output.indentation > kMaxIndentationPerContentByte * content + kIndentationAllowance) {
    throw std::invalid_argument("document would be written mostly as indentation");
  }
}

// The depth is that of the value itself, 0 for the root. Testing it on entry bounds the recursion.
// Both out and output refer to the same string, so direct appends and write_indent stay in order.
void write_value(DocumentOutput& output, const Document& value, std::size_t depth) {
  std::string& out = output.text;
  if (depth > kMaxDocumentDepth) throw std::invalid_argument("document is nested too deeply");
  switch (value.type()) {
    case Document::value_t::null: out += "null"; return;
    case Document::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Document::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Document::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Document::value_t::number_float: write_double(out, value.get<double>()); return;
    case Document::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Document::value_t::array:
    case Document::value_t::object: break;
    default: throw std::invalid_argument("document holds a value that JSON cannot express");
  }
  const bool is_object = value.is_object();
  // An empty container stays on one line and adds no indentation.
  if (value.empty()) {
    out += is_object ? "{}" : "[]";
    return;
  }
  out += is_object ? "{\n" : "[\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    write_indent(output, depth + 1);
    if (is_object) {
      write_string(out, it.key());
      out += ": ";
    }
    write_value(output, it.value(), depth + 1);
  }
  out.push_back('\n');
  write_indent(output, depth);
  out.push_back(is_object ? '}' : ']');
}

}  // namespace

// Keeps pointers to the values still to visit on a heap vector instead of recursing, and stops at
// the first container that is too deep. The root is at depth 0 and only containers count: with
// limit 0, [1] gives false and [[]] gives true.
bool is_nested_deeper_than(const Document& value, std::size_t limit) {
  std::vector<std::pair<const Document*, std::size_t>> pending = {{&value, 0}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    if (depth > limit) return true;
    for (const Document& child : *current) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

bool is_set(const Document& value) { return core::is_set(value); }

const Document& member(const Document& object, std::string_view key) { return core::member(object, key); }

std::string value_text(const Document& value) {
  if (value.is_string()) return value.get<std::string>();
  // Must come before dump, which recurses into nested values.
  if (is_nested_deeper_than(value, kMaxDocumentDepth)) throw std::invalid_argument("value is nested too deeply");
  // Invalid UTF-8 inside strings becomes the replacement character here instead of throwing,
  // unlike in the document writer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_upper_unicode(std::string_view text) { return core::to_upper_unicode(text); }

bool is_word_character(char32_t code_point) {
  if (code_point == U'_') return true;
  // Tests the general category against all letter and number classes. Combining marks belong to
  // neither, so they do not count as word characters.
  return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Replaces one character by one, so "a/b.c" becomes "a_b_c" and no path separator or dot survives.
// Different names can therefore share a stem.
std::string file_stem(std::string_view name) {
  std::u32string stem = core::decode_utf8(name);
  if (stem.size() > kMaxStemLength) stem.resize(kMaxStemLength);
  for (char32_t& c : stem) {
    if (!is_word_character(c) && c != U'-') c = U'_';
  }
  std::string bytes = core::encode_utf8(stem);
  // Cut whole characters until the longest numbered name fits the file system.
  while (bytes.size() > kMaxStemBytes) {
    // Needed despite the length cut: 80 letters of four bytes each take 320 bytes, and the loop
    // leaves 61 of them, 244 bytes.
    stem.pop_back();
    bytes = core::encode_utf8(stem);
  }
  return bytes;
}

std::string write_document(const Document& document) {
  DocumentOutput output;
  write_value(output, document, 0);
  // The move is needed to avoid a copy, since a member of a local object is not moved implicitly
  // on return.
  return std::move(output.text);
}

}  // namespace tavrel::plasmids
