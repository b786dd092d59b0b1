#pragma once
// Typed or pasted primer text made into a primer sequence, and its checks.
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::primers {

inline constexpr std::size_t kMaxPrimerLength = 200;

// White space dropped, ASCII letters upper-cased, U read as T. Nothing else is
// dropped, so a stray character is reported rather than silently lost.
std::string clean_oligo(std::string_view text);

enum class OligoLetters { acgt, iupac };

// Why `oligo` (cleaned) cannot be used, in a message that starts with `label`
// ("Primer", "Forward primer"); nullopt when it can. `acgt` allows only A, C, G, T
// (thermodynamics); `iupac` also the ambiguity codes (a tail may hold N).
std::optional<std::string> oligo_problem(std::string_view oligo, std::string_view label, OligoLetters letters,
                                         std::size_t min_length);

// Template text made into the sequence positions are counted on: the IUPAC
// letters kept, upper-cased, U read as T.
std::string clean_template(std::string_view text);

}  // namespace tavrel::primers
