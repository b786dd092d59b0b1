/*
 * Decodes, encodes, trims and changes the case of UTF-8 text. Validation, decoding and counting
 * walk the text through for_each_code_point, which has decode_one check each sequence strictly and
 * carries on after an ill-formed byte. Plain ASCII takes shorter paths: trimming usually looks
 * only at the ends, and upper-casing calls ICU only when a byte past ASCII is present. The
 * trimming functions return views into the caller's text, which must outlive them.
 */
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tavrel::core {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at `pos`; returns its length in bytes, 0 when ill-formed.
std::size_t decode_one(std::string_view text, std::size_t pos, char32_t& code_point) {
  // `pos` must lie inside the text, because the lead byte is read before any length check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so none of them
  // is accepted as a lead. `minimum` is the smallest value that needs the given length.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(pos + i);
    if ((continuation & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (continuation & 0x3F);
  }
  // The lead byte alone does not rule out every bad value: E0 80 80 decodes to 0, below the
  // minimum of 0x800, and is refused here, as are UTF-16 surrogates.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

// An ill-formed byte is visited as U+FFFD with length 1 and the walk resumes at the next byte, so
// a truncated E2 82 yields two replacements. The result is false if this happened at least once.
template <typename Visit>
bool for_each_code_point(std::string_view text, Visit&& visit) {
  bool well_formed = true;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t code_point = 0;
    std::size_t length = decode_one(text, pos, code_point);
    if (length == 0) {
      well_formed = false;
      code_point = kReplacementCharacter;
      length = 1;
    }
    visit(code_point, pos, length);
    pos += length;
  }
  return well_formed;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Wider than Unicode's White_Space property: the separators 0x1C to 0x1F count too.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii(std::string_view text) {
  // ORing the bytes leaves the top bit set if one of them had it, with no branch per byte; empty
  // text is ASCII.
  unsigned char beyond = 0;
  for (const char c : text) beyond |= static_cast<unsigned char>(c);
  return beyond < 0x80;
}

bool is_valid_utf8(std::string_view text) {
  return for_each_code_point(text, [](char32_t, std::size_t, std::size_t) {});
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
  return out;
}

// The value is not range-checked; the caller supplies a valid code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// Reads only the white space at either end: a long sequence is not decoded
// whole. Ill-formed bytes read as U+FFFD, which is no white space.
std::string_view trim_unicode(std::string_view text) {
  std::size_t first = 0;
  for (char32_t c = 0; first < text.size();) {
    const std::size_t length = decode_one(text, first, c);
    if (length == 0 || !is_unicode_whitespace(c)) break;
    first += length;
  }
  if (first == text.size()) return text.substr(0, 0);
  // `rest` starts with something that is not white space, so the backward loop below stops there
  // at the latest and `last` cannot reach 0.
  const std::string_view rest = text.substr(first);
  // An ASCII byte is always a code point of its own, so an ASCII end is
  // trimmed byte by byte; an end past ASCII is decoded from the front.
  std::size_t last = rest.size();
  while (static_cast<unsigned char>(rest[last - 1]) < 0x80) {
    if (!is_unicode_whitespace(static_cast<unsigned char>(rest[last - 1]))) return rest.substr(0, last);
    --last;
  }
  last = 0;
  // `last` keeps the end of the latest code point that is not white space: for "A" followed by
  // U+00A0 (C2 A0) it stays 1, and only "A" is returned.
  for_each_code_point(rest, [&](char32_t c, std::size_t pos, std::size_t length) {
    if (!is_unicode_whitespace(c)) last = pos + length;
  });
  return rest.substr(0, last);
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for_each_code_point(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

// Bytes past ASCII are left alone, so multi-byte sequences stay intact.
std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text may change length, as "ß" becomes "SS". The root locale keeps the result independent of
// the user's language, so "i" becomes a plain "I" even under Turkish settings.
std::string to_upper_unicode(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return to_upper_ascii(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace tavrel::core
