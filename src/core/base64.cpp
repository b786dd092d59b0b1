#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace tavrel::core {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 128> make_decoding_table() {
  std::array<std::uint8_t, 128> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kDecodingTable = make_decoding_table();

// The whole bytes of an incomplete group of two or three characters; its leftover
// bits are dropped.
void append_partial_group(std::string& bytes, std::uint32_t group, std::size_t in_group) {
  if (in_group == 2) {
    bytes.push_back(static_cast<char>((group >> 4) & 0xFF));
  } else if (in_group == 3) {
    bytes.push_back(static_cast<char>((group >> 10) & 0xFF));
    bytes.push_back(static_cast<char>((group >> 2) & 0xFF));
  }
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t group = 0;     // the bits of the group read so far
  std::size_t in_group = 0;    // data characters of the current group (0 to 3)
  std::size_t pads = 0;        // "=" seen since the last data character
  for (char c : text) {
    if (c == '=') {
      // Only padding after two or three data characters counts; once it completes
      // the group the data is over.
      if (in_group >= 2 && in_group + ++pads >= 4) {
        append_partial_group(bytes, group, in_group);
        return bytes;
      }
      continue;
    }
    const std::uint8_t value = kDecodingTable[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) continue;
    pads = 0;
    group = (group << 6) | value;
    if (++in_group == 4) {
      bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
      bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
      bytes.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      in_group = 0;
    }
  }
  if (in_group != 0) return std::nullopt;
  return bytes;
}

}  // namespace tavrel::core
