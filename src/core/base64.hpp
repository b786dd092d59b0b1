#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), decoded leniently
// the way browsers and mail tools hand it over: wrapped lines and stray ASCII are fine.
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::core {

// Decodes `text` into bytes. ASCII characters outside the alphabet (spaces, line
// breaks, punctuation) are skipped; padding that completes a group of four ends the
// data, and whatever follows it is ignored. Returns nullopt when the text holds a
// byte beyond ASCII or when the data characters leave an incomplete group (one to
// three characters without the padding that completes them).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tavrel::core
