#pragma once
// UTF-8 text helpers: Unicode white space, code point counting, validation.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::core {

// True for the Unicode white-space code points (U+0009-U+000D, U+001C-U+001F,
// U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool is_unicode_whitespace(char32_t code_point);

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// True when every byte of `text` is ASCII (which is well-formed UTF-8). One
// branch-free pass, so the compiler checks many bytes at a time.
bool is_ascii(std::string_view text);

// Decodes well-formed UTF-8; an ill-formed byte decodes as U+FFFD so the
// caller never loses its place.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view code_points);
void append_utf8(std::string& out, char32_t code_point);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

// Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trim_ascii(std::string_view text);

// Number of code points in well-formed UTF-8 text.
std::size_t count_code_points(std::string_view text);

std::string to_upper_ascii(std::string_view text);
// Full Unicode upper-casing of UTF-8 text ("ß" becomes "SS"); ASCII takes the fast path.
std::string to_upper_unicode(std::string_view text);
std::string to_lower_ascii(std::string_view text);

}  // namespace tavrel::core
