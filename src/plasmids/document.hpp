#pragma once
// Plasmid documents: the JSON values the editor saves, how their members read
// as text, the file stem derived from a plasmid name, and the document writer.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json_values.hpp"

namespace tavrel::plasmids {

// Members keep the order in which they arrived; documents are stored as sent.
using Document = nlohmann::ordered_json;

inline constexpr std::size_t kMaxStemLength = 80;  // code points
// File names hold at most 255 bytes; the longest numbered name adds "_999.json".
inline constexpr std::size_t kMaxStemBytes = 255 - 9;
// Deeper documents are refused by the writer instead of exhausting the stack.
inline constexpr std::size_t kMaxDocumentDepth = core::kMaxJsonDepth;
// A written document may hold at most this many bytes of indentation per byte
// of content, plus the allowance: real documents stay far below (about 2 to 4).
inline constexpr std::size_t kMaxIndentationPerContentByte = 8;
inline constexpr std::size_t kIndentationAllowance = 1u << 20;

// True when containers nest deeper than `limit`. Iterative, so any depth is safe
// to ask about; copying, writing or printing such a value would recurse that deep.
bool is_nested_deeper_than(const Document& value, std::size_t limit);

// A value is set unless it is null, false, 0, "", [] or {}.
bool is_set(const Document& value);

// The member `key` of an object; null when absent or when `object` is no object.
const Document& member(const Document& object, std::string_view key);

// A member read as text: a string as it stands, any other value as its compact
// JSON text (123 reads "123", true reads "true"). Throws std::invalid_argument
// for a value nested deeper than kMaxDocumentDepth.
std::string value_text(const Document& value);

// Unicode upper-casing with the full case mapping ("ß" becomes "SS").
std::string to_upper_unicode(std::string_view text);

// Letters and numbers of any script and "_" are word characters.
bool is_word_character(char32_t code_point);

// Every character that is neither a word character nor "-" becomes "_"; the
// result is cut to kMaxStemLength code points, and further to whole characters
// within kMaxStemBytes bytes. Never empty for a non-empty name.
std::string file_stem(std::string_view name);

// The stored form of a document: two-space indent, members in order, every
// character beyond ASCII as \u escapes (lower-case hex, surrogate pairs past
// U+FFFF), no line break after the last brace. Throws std::invalid_argument for
// a document nested deeper than kMaxDocumentDepth, or one whose indentation
// would outgrow its content (kMaxIndentationPerContentByte).
std::string write_document(const Document& document);

}  // namespace tavrel::plasmids
