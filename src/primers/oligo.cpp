/*
 * Turns typed text into plain base sequences and says why a sequence cannot be used. Cleaning and
 * checking are separate steps: clean_oligo leaves stray characters in place, and oligo_problem,
 * which expects its result, names the first one. The checks run in the order empty, letters, too
 * long, too short, and the first that fails decides the message.
 */
#include "primers/oligo.hpp"

#include <algorithm>

#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::primers {
namespace {

bool is_acgt(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }
bool is_iupac(char c) { return std::string_view("ACGTRYKMSWBVDHN").find(c) != std::string_view::npos; }

// The offending character as the user typed it (a whole UTF-8 sequence).
std::string character_at(std::string_view text, std::size_t at) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are taken along with the byte
  // at `at`.
  std::size_t length = 1;
  while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
  return std::string(text.substr(at, length));
}

}  // namespace

std::string clean_oligo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t code_point : core::decode_utf8(text)) {
    if (core::is_unicode_whitespace(code_point)) continue;
    if (code_point >= 'a' && code_point <= 'z') {
      out.push_back(static_cast<char>(code_point - 'a' + 'A'));
    } else {
      core::append_utf8(out, code_point);
    }
  }
  // Runs after upper-casing, so a typed "u" becomes T as well: "acg u" gives "ACGT".
  std::replace(out.begin(), out.end(), 'U', 'T');
  return out;
}

std::optional<std::string> oligo_problem(std::string_view oligo, std::string_view label, OligoLetters letters,
                                         std::size_t min_length) {
  const std::string name(label);
  if (oligo.empty()) return name + " has no bases";
  const auto allowed = letters == OligoLetters::acgt ? is_acgt : is_iupac;
  const auto stray = std::find_if(oligo.begin(), oligo.end(), [&](char c) { return !allowed(c); });
  if (stray != oligo.end()) {
    const std::string which = letters == OligoLetters::acgt ? "A, C, G and T" : "A, C, G, T and IUPAC codes";
    return name + " may hold only " + which + ", not \"" + character_at(oligo, stray - oligo.begin()) + "\"";
  }
  // Lengths are checked after the letters: by now every byte is one ASCII base, so size() counts
  // bases.
  if (oligo.size() > kMaxPrimerLength) {
    return name + " is longer than " + std::to_string(kMaxPrimerLength) + " bases";
  }
  if (oligo.size() < min_length) {
    return name + " is shorter than " + std::to_string(min_length) + " bases";
  }
  return std::nullopt;
}

std::string clean_template(std::string_view text) {
  std::string cleaned = core::iupac_clean(text);
  std::replace(cleaned.begin(), cleaned.end(), 'U', 'T');
  return cleaned;
}

}  // namespace tavrel::primers
