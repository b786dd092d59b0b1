#include "core/sequence.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/nucleotides.hpp"
#include "core/text.hpp"

namespace tavrel::core {
namespace {

// Sixteen bytes at a time, in the compiler's portable vector types (SSE2 on
// x86-64, NEON on arm64); comparisons give -1 in every lane that holds.
using Lanes = signed char __attribute__((vector_size(16)));
using LaneWords = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t kLaneCount = sizeof(Lanes);

bool every_lane(Lanes mask) {
  const auto words = reinterpret_cast<LaneWords>(mask);
  return (words[0] & words[1]) == ~std::uint64_t{0};
}

// Every lane set to `c`.
Lanes lanes_of(int c) { return Lanes{} + static_cast<signed char>(c); }

Lanes in_range(Lanes c, char first, char last) { return (c > lanes_of(first - 1)) & (c < lanes_of(last + 1)); }

// What a cleaning rule writes for each byte once upper-cased: the letter kept,
// or 0 when the byte is dropped. Lower-case ASCII letters map as their capitals.
using ByteRule = std::array<char, 256>;

constexpr ByteRule make_rule(bool (*kept)(char), bool u_as_t) {
  ByteRule rule{};
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (kept(c)) rule[static_cast<std::size_t>(byte)] = (u_as_t && c == 'U') ? 'T' : c;
  }
  return rule;
}

// The sixteen IUPAC nucleotide letters: the codes, and U.
constexpr bool is_iupac_letter(char c) { return c == 'U' || iupac_mask(c) != 0; }
constexpr bool is_acgtu(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T' || c == 'U'; }

struct AcgtRule {
  static constexpr ByteRule kBytes = make_rule(is_acgtu, true);
  static constexpr bool kUAsT = true;
  static Lanes kept(Lanes c) {
    return (c == lanes_of('A')) | (c == lanes_of('C')) | (c == lanes_of('G')) | (c == lanes_of('T')) |
           (c == lanes_of('U'));
  }
};

struct IupacRule {
  static constexpr ByteRule kBytes = make_rule(is_iupac_letter, false);
  static constexpr bool kUAsT = false;
  // A-D, G-H, K, M-N, R-W and Y: the sixteen letters as runs of the alphabet.
  static Lanes kept(Lanes c) {
    return in_range(c, 'A', 'D') | in_range(c, 'G', 'H') | (c == lanes_of('K')) | in_range(c, 'M', 'N') |
           in_range(c, 'R', 'W') | (c == lanes_of('Y'));
  }
};

struct IupacDnaRule : IupacRule {
  static constexpr ByteRule kBytes = make_rule(is_iupac_letter, true);
  static constexpr bool kUAsT = true;
};

// One pass over `text`: sixteen bytes at a time where every byte is kept (the
// usual case), byte by byte without branches elsewhere. With `ascii_only`, a
// byte past ASCII stops the pass and nullopt tells the caller to upper-case by
// Unicode's rules first.
template <typename Rule>
std::optional<std::string> clean_pass(std::string_view text, bool ascii_only) {
  std::string out(text.size(), '\0');
  char* written = out.data();
  const char* in = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  const auto byte_by_byte = [&](std::size_t end) {
    unsigned char seen = 0;
    for (; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(in[i]);
      seen |= byte;
      *written = Rule::kBytes[byte];
      written += *written != 0;
    }
    return !ascii_only || seen < 0x80;
  };
  for (; i + kLaneCount <= n;) {
    Lanes c;
    std::memcpy(&c, in + i, kLaneCount);
    const Lanes upper = c - (in_range(c, 'a', 'z') & lanes_of(0x20));
    if (every_lane(Rule::kept(upper))) {
      const Lanes letters = Rule::kUAsT ? upper - ((upper == lanes_of('U')) & lanes_of(1)) : upper;  // U is one past T
      std::memcpy(written, &letters, kLaneCount);
      written += kLaneCount;
      i += kLaneCount;
    } else if (!byte_by_byte(i + kLaneCount)) {
      return std::nullopt;
    }
  }
  if (!byte_by_byte(n)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written - out.data()));
  return out;
}

// Upper-casing is Unicode's, so a few letters outside ASCII turn into sequence
// letters ("ẗ" is T with a diaeresis, "ﬆ" is ST, "ß" is SS, "ſ" is S); the marks
// left beside them are dropped like any other character. ASCII text, the usual
// case, is cleaned in one pass without the Unicode step.
template <typename Rule>
std::string clean(std::string_view text) {
  if (std::optional<std::string> ascii = clean_pass<Rule>(text, true)) return std::move(*ascii);
  return *clean_pass<Rule>(to_upper_unicode(text), false);
}

}  // namespace

std::string acgt_normalise(std::string_view text) { return clean<AcgtRule>(text); }

std::string iupac_clean(std::string_view text) { return clean<IupacRule>(text); }

std::string iupac_clean_u_as_t(std::string_view text) { return clean<IupacDnaRule>(text); }

std::string reverse_complement(std::string_view sequence) {
  std::string out(sequence.rbegin(), sequence.rend());
  for (char& c : out) {
    switch (c) {
      case 'A': c = 'T'; break;
      case 'T': c = 'A'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      default: break;
    }
  }
  return out;
}

}  // namespace tavrel::core
