#pragma once
// The thermodynamic engine: Debian's primer3 programs (oligotm, ntthal,
// primer3_core), started as child processes. Every value comes from primer3;
// nothing here computes a melting temperature itself.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::primers {

// Where Debian's primer3 package installs its programs and parameter folder.
struct Primer3Programs {
  std::filesystem::path oligotm = "/usr/bin/oligotm";
  std::filesystem::path ntthal = "/usr/bin/ntthal";
  std::filesystem::path primer3_core = "/usr/bin/primer3_core";
  std::filesystem::path config_dir = "/etc/primer3_config/";
};

// Reaction conditions, with primer3's own defaults.
struct ReactionConditions {
  double mv_mM = 50.0;    // monovalent cations
  double dv_mM = 1.5;     // divalent cations
  double dntp_mM = 0.6;   // dNTPs
  double dna_nM = 50.0;   // oligo concentration
};

// A primer3 program is missing, failed, overran its time limit or answered in a
// form we cannot read. The message says which and why.
class Primer3Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A secondary structure found by ntthal: free energy at 37 °C and its melting temperature.
struct Structure {
  double dg_kcal_per_mol = 0.0;
  double tm = 0.0;
};

// ntthal's alignment modes.
enum class StructureMode { hairpin, any_dimer };

// ntthal refuses structures in which both strands are longer than this.
inline constexpr std::size_t kNtthalMaxLength = 60;

// Nearest-neighbour Tm (SantaLucia 1998, SantaLucia salt correction) from oligotm.
double melting_temperature(const Primer3Programs& programs, std::string_view oligo,
                           const ReactionConditions& conditions);

// A hairpin of `oligo` (second empty), or the dimer of the two, from ntthal;
// nullopt when ntthal finds no structure.
std::optional<Structure> secondary_structure(const Primer3Programs& programs, StructureMode mode,
                                             std::string_view first, std::string_view second,
                                             const ReactionConditions& conditions);

// ntthal's text answer read as a structure; nullopt for "no structure". Throws
// Primer3Failure on anything else.
std::optional<Structure> parse_ntthal_answer(std::string_view output, std::string_view error_output);

// One Boulder-IO record: tags in the order given.
using BoulderRecord = std::vector<std::pair<std::string, std::string>>;

// Runs primer3_core on one record (the parameter folder is added) and returns
// its answer's tags. Throws Primer3Failure when it cannot run or answers no record.
std::map<std::string, std::string> run_primer3(const Primer3Programs& programs, const BoulderRecord& record);

// The record's Boulder-IO text, ending with "=".
std::string boulder_text(const BoulderRecord& record);
// The tags of the first record of a Boulder-IO answer.
std::map<std::string, std::string> parse_boulder(std::string_view text);

// Shortest decimal text that reads back as `value`.
std::string number_text(double value);

}  // namespace tavrel::primers
