/*
 * Runs the primer3 programs as child processes and turns their text answers into values. Every
 * call goes through run_tool, which checks that the program exists and turns a failure to run it
 * into Primer3Failure, so callers have one exception type to handle. Reaction conditions become
 * command-line options for oligotm and ntthal, while primer3_core gets its whole request as a
 * Boulder-IO record on its input. Answers are read strictly: text that does not fit the expected
 * form throws instead of giving a default value.
 */
#include "primers/primer3_tools.hpp"

#include <charconv>
#include <system_error>

#include "core/child_process.hpp"

namespace tavrel::primers {
namespace {

std::string_view trimmed(std::string_view text) {
  // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
  // return.
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole trimmed text must be one number: " 60.1\n" reads as 60.1, while "60.1 C" and empty
// text give nullopt. from_chars takes a point as the decimal mark whatever the locale.
std::optional<double> read_number(std::string_view text) {
  text = trimmed(text);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The number after "<name> = " in `line`.
std::optional<double> labelled_number(std::string_view line, std::string_view name) {
  // The " = " belongs to the search text, so looking for "t" does not stop at a plain letter t in
  // the words before it.
  const std::string label = std::string(name) + " = ";
  const std::size_t at = line.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + label.size());
  // Without white space after the number, `stop` is npos and substr takes the rest of the line.
  const std::size_t stop = rest.find_first_of(" \t\r\n");
  return read_number(rest.substr(0, stop));
}

std::string first_line(std::string_view text) {
  text = trimmed(text);
  return std::string(text.substr(0, text.find('\n')));
}

// With the error_code overload a path that cannot be examined does not throw a filesystem error;
// it counts as missing.
void check_installed(const std::filesystem::path& program) {
  std::error_code ignored;
  if (!std::filesystem::exists(program, ignored)) {
    throw Primer3Failure("primer3 is not installed (" + program.string() + " is missing)");
  }
}

core::ProgramRun run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          std::string_view input) {
  check_installed(program);
  try {
    return core::run_program(program, arguments, input);
  } catch (const core::ProgramFailure& failure) {
    throw Primer3Failure(failure.what());
  }
}

// Why a finished run failed, in primer3's own words where it gave any.
[[noreturn]] void throw_run_failure(const std::filesystem::path& program, const core::ProgramRun& run) {
  const std::string name = program.filename().string();
  const std::string said = first_line(run.error_output);
  // A signal is reported ahead of any text the program wrote, so that text is left out of the
  // message.
  if (run.signal != 0) throw Primer3Failure(name + " ended with signal " + std::to_string(run.signal));
  throw Primer3Failure(name + " failed" + (said.empty() ? std::string() : ": " + said));
}

std::vector<std::string> condition_arguments(const ReactionConditions& conditions) {
  return {"-mv", number_text(conditions.mv_mM), "-dv", number_text(conditions.dv_mM),
          "-n",  number_text(conditions.dntp_mM), "-d", number_text(conditions.dna_nM)};
}

}  // namespace

// to_chars without a precision writes the shortest text that reads back exactly, independent of
// locale: 50.0 becomes "50" and 1.5 becomes "1.5".
std::string number_text(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

double melting_temperature(const Primer3Programs& programs, std::string_view oligo,
                           const ReactionConditions& conditions) {
  std::vector<std::string> arguments = condition_arguments(conditions);
  // Table 1 and salt correction 1: SantaLucia 1998 for both, primer3's defaults, named so
  // that a changed default cannot change our values.
  arguments.insert(arguments.end(), {"-tp", "1", "-sc", "1", std::string(oligo)});
  const core::ProgramRun run = run_tool(programs.oligotm, arguments, {});
  // The exit status is tested before the output is read, so a number printed by a failed run is
  // not taken as a temperature.
  if (run.exit_code != 0) throw_run_failure(programs.oligotm, run);
  const std::optional<double> tm = read_number(run.output);
  if (!tm) throw Primer3Failure("oligotm answered unexpectedly: " + first_line(run.output));
  return *tm;
}

std::optional<Structure> parse_ntthal_answer(std::string_view output, std::string_view error_output) {
  const std::size_t at = output.find("Calculated thermodynamical parameters");
  // Without the result line, the known message on the error output is an ordinary "no structure"
  // answer; other text is a failure, quoted by its first line.
  if (at == std::string_view::npos) {
    if (error_output.find("No secondary structure could be calculated") != std::string_view::npos) {
      return std::nullopt;
    }
    const std::string said = first_line(error_output.empty() ? output : error_output);
    throw Primer3Failure("ntthal answered unexpectedly" + (said.empty() ? std::string() : ": " + said));
  }
  // If the line has no newline, npos - at is still larger than what is left, and substr stops at
  // the end of the output.
  const std::string_view line = output.substr(at, output.find('\n', at) - at);
  // Both values must be present. A line with "dG = -1500" and "t = 45.2" gives -1.5 kcal/mol and
  // 45.2.
  const std::optional<double> dg = labelled_number(line, "dG");
  const std::optional<double> tm = labelled_number(line, "t");
  if (!dg || !tm) throw Primer3Failure("ntthal answered unexpectedly: " + std::string(line));
  // ntthal gives cal/mol.
  return Structure{*dg / 1000.0, *tm};
}

std::optional<Structure> secondary_structure(const Primer3Programs& programs, StructureMode mode,
                                             std::string_view first, std::string_view second,
                                             const ReactionConditions& conditions) {
  std::vector<std::string> arguments{"-path", programs.config_dir.string()};
  const std::vector<std::string> salts = condition_arguments(conditions);
  arguments.insert(arguments.end(), salts.begin(), salts.end());
  arguments.insert(arguments.end(), {"-a", mode == StructureMode::hairpin ? "HAIRPIN" : "ANY", "-s1", std::string(first)});
  // `second` is ignored for a hairpin, where the strand folds on itself.
  if (mode != StructureMode::hairpin) arguments.insert(arguments.end(), {"-s2", std::string(second)});
  const core::ProgramRun run = run_tool(programs.ntthal, arguments, {});
  // A failed exit status throws here, so nullopt means that ntthal ran to a normal end and found
  // nothing.
  if (run.exit_code != 0) throw_run_failure(programs.ntthal, run);
  return parse_ntthal_answer(run.output, run.error_output);
}

// Values are written as they are, so a tag must not contain "=" and neither part a line break. One
// pair A, 1 gives "A=1", then "=" on its own line.
std::string boulder_text(const BoulderRecord& record) {
  std::string text;
  for (const auto& [tag, value] : record) text += tag + "=" + value + "\n";
  text += "=\n";
  return text;
}

std::map<std::string, std::string> parse_boulder(std::string_view text) {
  std::map<std::string, std::string> tags;
  bool ended = false;
  while (!text.empty()) {
    const std::size_t stop = text.find('\n');
    std::string_view line = text.substr(0, stop);
    text = stop == std::string_view::npos ? std::string_view() : text.substr(stop + 1);
    // Dropping the carriage return lets a closing "=" be recognised in text with CRLF line ends
    // too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "=") {
      ended = true;
      break;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The split is at the first "=", so a value may itself contain one; "A=b=c" gives tag A with
    // value "b=c". A repeated tag keeps its last value.
    tags[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  // Output cut off before the closing "=" is refused, so a partial set of tags is not returned as
  // an answer.
  if (!ended) throw Primer3Failure("primer3_core answered no complete record");
  return tags;
}

std::map<std::string, std::string> run_primer3(const Primer3Programs& programs, const BoulderRecord& record) {
  // Works on a copy, so the caller's record stays without the folder tag.
  BoulderRecord with_parameters = record;
  with_parameters.emplace_back("PRIMER_THERMODYNAMIC_PARAMETERS_PATH", programs.config_dir.string());
  const core::ProgramRun run = run_tool(programs.primer3_core, {}, boulder_text(with_parameters));
  // primer3_core reports bad settings inside the record (PRIMER_ERROR) and may
  // still exit with a failure status; the record is what counts when there is one.
  if (run.output.find("\n=") == std::string::npos && !run.output.starts_with("=")) {
    // The exit status plays no part here: a run that ends normally but prints no line starting
    // with "=" is a failure as well.
    throw_run_failure(programs.primer3_core, run);
  }
  return parse_boulder(run.output);
}

}  // namespace tavrel::primers
