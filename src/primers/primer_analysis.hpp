#pragma once
// Quality of one primer or a pair: Tm, GC%, hairpin, dimers, 3' stability and
// the usual warnings. The numbers come from primer3 (primer3_tools).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "primers/primer3_tools.hpp"

namespace tavrel::primers {

inline constexpr std::size_t kMinAnalysedLength = 6;
inline constexpr double kLowestGoodTm = 52.0;
inline constexpr double kHighestGoodTm = 65.0;
// A structure melting within this many degrees of the primer's Tm competes with annealing.
inline constexpr double kStructureTmMargin = 10.0;
inline constexpr double kLargestGoodTmDifference = 5.0;

struct PrimerAnalysis {
  std::string sequence;  // cleaned, 5'->3'
  double gc_percent = 0.0;
  double tm = 0.0;
  // nullopt: no structure found, or the primer is longer than ntthal accepts
  // (structures_computed tells which).
  std::optional<Structure> hairpin;
  std::optional<Structure> self_dimer;
  bool structures_computed = true;
  // Free energy (kcal/mol, negative) of the duplex formed by the last five bases.
  double three_prime_stability = 0.0;
  std::vector<std::string> warnings;
};

struct PairAnalysis {
  PrimerAnalysis forward;
  PrimerAnalysis reverse;
  std::optional<Structure> hetero_dimer;
  bool hetero_dimer_computed = true;
  double tm_difference = 0.0;  // |Tm forward - Tm reverse|
  std::vector<std::string> warnings;
};

// `primer` is cleaned and checked (oligo_problem with OligoLetters::acgt).
PrimerAnalysis analyze_primer(const Primer3Programs& programs, std::string_view primer,
                              const ReactionConditions& conditions);
PairAnalysis analyze_pair(const Primer3Programs& programs, std::string_view forward, std::string_view reverse,
                          const ReactionConditions& conditions);

// The warnings that need no thermodynamics: runs of four or more identical bases, and
// the G/C count among the last five bases (none, or more than three).
std::vector<std::string> sequence_warnings(std::string_view primer);

double gc_percent(std::string_view primer);

}  // namespace tavrel::primers
