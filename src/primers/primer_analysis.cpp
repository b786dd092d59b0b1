/*
 * Scores a primer or a pair of primers by running the primer3 programs and adding plain checks on
 * the letters. For a single primer it gathers Tm, GC share, hairpin, self-dimer and 3' stability,
 * then turns them into warning texts. A pair is analysed as two single primers, and only the Tm
 * gap and the dimer between them are added. The pair's own warning list holds just these joint
 * matters, while each primer keeps its own list.
 */
#include "primers/primer_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/sequence.hpp"

namespace tavrel::primers {
namespace {

// The warning texts in sequence_warnings spell this number out as 5, so a change here must be made
// there too.
constexpr std::size_t kThreePrimeWindow = 5;
// primer3_core checks primers of at most this length; the 3' stability needs only the end.
constexpr std::size_t kPrimer3MaxPrimer = 36;

std::string degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f °C", value);
  return text;
}

// Matches upper case only, so the primer must already be upper-cased or its G and C go uncounted.
bool is_gc(char c) { return c == 'G' || c == 'C'; }

// primer3's END_STABILITY for the primer's last five bases, as the free energy of
// forming that duplex (primer3 reports the energy of breaking it, a positive number).
double three_prime_stability(const Primer3Programs& programs, std::string_view primer,
                             const ReactionConditions& conditions) {
  // Keeps the 3' end: a 40-base primer is cut to its bases 5 to 40.
  const std::string_view end = primer.size() > kPrimer3MaxPrimer ? primer.substr(primer.size() - kPrimer3MaxPrimer) : primer;
  // PICK_ANYWAY and the minimum size of 1 keep primer3 from rejecting a poor or short primer,
  // which would leave no END_STABILITY to read.
  const BoulderRecord record{
      {"PRIMER_TASK", "check_primers"},
      {"SEQUENCE_PRIMER", std::string(end)},
      {"PRIMER_PICK_ANYWAY", "1"},
      {"PRIMER_MIN_SIZE", "1"},
      {"PRIMER_MAX_SIZE", std::to_string(kPrimer3MaxPrimer)},
      {"PRIMER_SALT_MONOVALENT", number_text(conditions.mv_mM)},
      {"PRIMER_SALT_DIVALENT", number_text(conditions.dv_mM)},
      {"PRIMER_DNTP_CONC", number_text(conditions.dntp_mM)},
      {"PRIMER_DNA_CONC", number_text(conditions.dna_nM)},
      {"PRIMER_THERMODYNAMIC_ALIGNMENT", "0"},
  };
  const auto answer = run_primer3(programs, record);
  // Checked before the value is looked up, so that primer3's own message is the one reported.
  if (const auto error = answer.find("PRIMER_ERROR"); error != answer.end()) {
    throw Primer3Failure("primer3_core: " + error->second);
  }
  const auto value = answer.find("PRIMER_LEFT_0_END_STABILITY");
  if (value == answer.end()) throw Primer3Failure("primer3_core gave no 3' stability");
  const double breaking = std::stod(value->second);
  // Negating a plain 0.0 would give -0.0, which can print as "-0".
  return breaking == 0.0 ? 0.0 : -breaking;
}

void warn_if_close(std::vector<std::string>& warnings, const std::optional<Structure>& structure,
                   const std::string& what, double primer_tm, const std::string& whose_tm) {
  // With a primer Tm of 60 and the margin of 10, a structure at 50.0 passes and one at 50.1 warns.
  // There is no upper bound, so a structure melting above the primer warns as well.
  if (structure && structure->tm > primer_tm - kStructureTmMargin) {
    warnings.push_back(what + " Tm " + degrees(structure->tm) + " is within " + degrees(kStructureTmMargin) +
                       " of " + whose_tm);
  }
}

}  // namespace

double gc_percent(std::string_view primer) {
  // Avoids 0/0, which would give NaN.
  if (primer.empty()) return 0.0;
  const auto gc = std::count_if(primer.begin(), primer.end(), is_gc);
  return 100.0 * static_cast<double>(gc) / static_cast<double>(primer.size());
}

std::vector<std::string> sequence_warnings(std::string_view primer) {
  std::vector<std::string> warnings;
  // Jumps from run to run, so a long run is reported once: "CAAAAAG" gives one warning, 5 A at
  // position 2.
  for (std::size_t at = 0; at < primer.size();) {
    std::size_t run = 1;
    while (at + run < primer.size() && primer[at + run] == primer[at]) ++run;
    if (run >= 4) {
      warnings.push_back("Run of " + std::to_string(run) + " " + primer[at] + " at position " + std::to_string(at + 1));
    }
    at += run;
  }
  // The min keeps the subtraction from wrapping below zero when the primer is shorter than the
  // window; such a primer is examined whole.
  const std::string_view end = primer.substr(primer.size() - std::min(primer.size(), kThreePrimeWindow));
  const auto gc = std::count_if(end.begin(), end.end(), is_gc);
  if (gc == 0) warnings.push_back("No GC clamp: no G or C in the last 5 bases");
  if (gc > 3) warnings.push_back("More than 3 G or C in the last 5 bases");
  return warnings;
}

PrimerAnalysis analyze_primer(const Primer3Programs& programs, std::string_view primer,
                              const ReactionConditions& conditions) {
  PrimerAnalysis analysis;
  analysis.sequence = std::string(primer);
  analysis.gc_percent = gc_percent(primer);
  analysis.tm = melting_temperature(programs, primer, conditions);
  analysis.structures_computed = primer.size() <= kNtthalMaxLength;
  if (analysis.structures_computed) {
    analysis.hairpin = secondary_structure(programs, StructureMode::hairpin, primer, {}, conditions);
    analysis.self_dimer = secondary_structure(programs, StructureMode::any_dimer, primer, primer, conditions);
  }
  analysis.three_prime_stability = three_prime_stability(programs, primer, conditions);

  // This assignment replaces the whole list, so it has to come before the warnings appended below.
  analysis.warnings = sequence_warnings(primer);
  // Both limits count as good. The message repeats them as literal numbers and must follow any
  // change to the constants.
  if (analysis.tm < kLowestGoodTm || analysis.tm > kHighestGoodTm) {
    analysis.warnings.push_back("Tm " + degrees(analysis.tm) + " is outside 52–65 °C");
  }
  const std::string own_tm = "the primer's Tm";
  warn_if_close(analysis.warnings, analysis.hairpin, "Hairpin", analysis.tm, own_tm);
  warn_if_close(analysis.warnings, analysis.self_dimer, "Self-dimer", analysis.tm, own_tm);
  if (!analysis.structures_computed) {
    analysis.warnings.push_back("Hairpin and self-dimer are not computed for primers longer than " +
                                std::to_string(kNtthalMaxLength) + " bases");
  }
  return analysis;
}

PairAnalysis analyze_pair(const Primer3Programs& programs, std::string_view forward, std::string_view reverse,
                          const ReactionConditions& conditions) {
  PairAnalysis pair;
  pair.forward = analyze_primer(programs, forward, conditions);
  pair.reverse = analyze_primer(programs, reverse, conditions);
  pair.tm_difference = std::fabs(pair.forward.tm - pair.reverse.tm);
  // ntthal needs one of the two strands within its length limit.
  pair.hetero_dimer_computed = std::min(forward.size(), reverse.size()) <= kNtthalMaxLength;
  if (pair.hetero_dimer_computed) {
    pair.hetero_dimer = secondary_structure(programs, StructureMode::any_dimer, forward, reverse, conditions);
  } else {
    pair.warnings.push_back("The hetero-dimer is not computed when both primers are longer than " +
                            std::to_string(kNtthalMaxLength) + " bases");
  }
  // A difference of exactly the limit gives no warning.
  if (pair.tm_difference > kLargestGoodTmDifference) {
    pair.warnings.push_back("Tm difference " + degrees(pair.tm_difference) + " is more than " +
                            degrees(kLargestGoodTmDifference));
  }
  // The lower Tm gives the stricter test: for primers at 58 and 62 a hetero-dimer above 48 already
  // warns.
  warn_if_close(pair.warnings, pair.hetero_dimer, "Hetero-dimer", std::min(pair.forward.tm, pair.reverse.tm),
                "the lower primer Tm");
  return pair;
}

}  // namespace tavrel::primers
