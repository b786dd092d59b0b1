/*
 * Turns a target region into primer pairs: the request is completed and checked, a stretch of
 * template around the target is cut out, primer3_core runs on it, and the answer is moved back to
 * template positions. resolve_design_settings has to come first, because the window arithmetic
 * relies on a target inside a non-empty template and on a product_max no smaller than the target.
 * Positions are 1-based both in the window and on the template, while the window's offset is
 * 0-based. On a circular template positions are taken modulo its length, so a window, target or
 * primer may cross the origin.
 */
#include "primers/primer_design.hpp"

#include <algorithm>
#include <charconv>

namespace tavrel::primers {
namespace {

using Tags = std::map<std::string, std::string>;

std::string range_text(std::int64_t low, std::int64_t high) {
  return "from " + std::to_string(low) + " to " + std::to_string(high);
}

// "a must not be greater than b", or nullopt.
template <typename Number>
std::optional<std::string> order_problem(Number low, const char* low_name, Number high, const char* high_name) {
  // A NaN compares false here and is therefore reported as a problem instead of slipping through.
  if (low <= high) return std::nullopt;
  return std::string(low_name) + " must not be greater than " + high_name;
}

// The list's order decides which message the caller sees. All entries are evaluated before the
// call, so a check must not depend on an earlier one having passed.
std::optional<std::string> first_problem(std::initializer_list<std::optional<std::string>> problems) {
  for (const auto& problem : problems) {
    if (problem) return problem;
  }
  return std::nullopt;
}

std::optional<std::string> position_problem(std::int64_t position, const char* name, std::size_t length) {
  // Zero is the request's default, so it means the position was not given and gets its own
  // message.
  if (position == 0) return std::string(name) + " is required";
  if (position < 1 || position > static_cast<std::int64_t>(length)) {
    return std::string(name) + " must be " + range_text(1, static_cast<std::int64_t>(length)) +
           " (the template's length)";
  }
  return std::nullopt;
}

std::optional<std::string> at_least(std::int64_t value, std::int64_t low, const char* name) {
  if (value >= low) return std::nullopt;
  return std::string(name) + " must be at least " + std::to_string(low);
}

std::optional<std::string> at_most(std::int64_t value, std::int64_t high, const char* name) {
  if (value <= high) return std::nullopt;
  return std::string(name) + " must be at most " + std::to_string(high);
}

std::int64_t tag_integer(const Tags& tags, const std::string& tag) {
  const auto found = tags.find(tag);
  if (found == tags.end()) throw Primer3Failure("primer3_core gave no " + tag);
  std::int64_t value = 0;
  const std::string& text = found->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reports a value too large for 64 bits, so an overflow throws here.
  if (error != std::errc() || end == text.data()) throw Primer3Failure("primer3_core gave an unreadable " + tag);
  return value;
}

double tag_number(const Tags& tags, const std::string& tag) {
  const auto found = tags.find(tag);
  if (found == tags.end()) throw Primer3Failure("primer3_core gave no " + tag);
  double value = 0.0;
  const std::string& text = found->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number; one with anything after it is refused.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw Primer3Failure("primer3_core gave an unreadable " + tag);
  }
  return value;
}

std::string tag_text(const Tags& tags, const std::string& tag) {
  const auto found = tags.find(tag);
  if (found == tags.end()) throw Primer3Failure("primer3_core gave no " + tag);
  return found->second;
}

// "<position>,<length>" of PRIMER_LEFT_i / PRIMER_RIGHT_i.
std::pair<std::int64_t, std::int64_t> position_and_length(const Tags& tags, const std::string& tag) {
  const std::string text = tag_text(tags, tag);
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw Primer3Failure("primer3_core gave an unreadable " + tag);
  // Each half is wrapped in a one-entry map so that tag_integer can parse it and name the original
  // tag in its error.
  return {tag_integer({{tag, text.substr(0, comma)}}, tag), tag_integer({{tag, text.substr(comma + 1)}}, tag)};
}

// Any missing or unreadable tag throws, so a damaged entry fails the whole answer rather than
// yielding a half-filled primer.
DesignedPrimer read_primer(const Tags& tags, const std::string& side, std::size_t index) {
  const std::string prefix = "PRIMER_" + side + "_" + std::to_string(index);
  const auto [position, length] = position_and_length(tags, prefix);
  DesignedPrimer primer;
  primer.sequence = tag_text(tags, prefix + "_SEQUENCE");
  // A left primer is given by its first base, a right primer by its 5' end, its last base on the forward strand.
  primer.start = side == "LEFT" ? position : position - length + 1;
  // "11,20" on the left covers 11 to 30; "200,20" on the right covers 181 to 200. Start is thus
  // below end on both sides while these are still window positions.
  primer.end = side == "LEFT" ? position + length - 1 : position;
  primer.tm = tag_number(tags, prefix + "_TM");
  primer.gc_percent = tag_number(tags, prefix + "_GC_PERCENT");
  return primer;
}

std::string explanation_text(const Tags& tags) {
  std::string text;
  for (const auto& [tag, label] : {std::pair{"PRIMER_LEFT_EXPLAIN", "Left primers"},
                                   std::pair{"PRIMER_RIGHT_EXPLAIN", "Right primers"},
                                   std::pair{"PRIMER_PAIR_EXPLAIN", "Pairs"}}) {
    const auto found = tags.find(tag);
    // A tag that primer3 left out is skipped, and the separator is added only between entries, so
    // the text may be empty but has no stray line breaks.
    if (found == tags.end()) continue;
    if (!text.empty()) text += "\n";
    text += std::string(label) + ": " + found->second;
  }
  return text;
}

// A window position (1-based) as a template position (1-based).
std::int64_t template_position(std::int64_t in_window, const DesignWindow& window, std::size_t template_length) {
  const auto n = static_cast<std::int64_t>(template_length);
  // The -1 and +1 switch to 0-based for the modulo and back. With offset 960 on a 1000-base
  // circle, window position 41 becomes (960 + 41 - 1) % 1000 + 1 = 1.
  return (static_cast<std::int64_t>(window.offset) + in_window - 1) % n + 1;
}

std::string window_sequence(std::string_view sequence, const DesignWindow& window) {
  // A window that does not run past the end is a plain slice, which covers every linear template.
  if (window.offset + window.length <= sequence.size()) return std::string(sequence.substr(window.offset, window.length));
  std::string out(sequence.substr(window.offset));
  // The rest comes from the template's beginning: offset 960 and length 120 on 1000 bases take the
  // last 40 and then the first 80.
  out += sequence.substr(0, window.length - out.size());
  return out;
}

}  // namespace

// Works in three steps: check the target, fill in unset values, then check the result as a whole.
// Explicit values are kept as given and never adjusted, so a conflict among them comes back as a
// problem.
SettingsCheck resolve_design_settings(const DesignRequest& request, std::size_t template_length, bool circular) {
  SettingsCheck check;
  DesignSettings& s = check.settings;
  s.conditions = request.conditions;
  s.target_start = request.target_start;
  s.target_end = request.target_end;
  check.problem = first_problem({position_problem(s.target_start, "target_start", template_length),
                                 position_problem(s.target_end, "target_end", template_length)});
  // Returns early because the target length, and every default derived from it, needs valid
  // positions.
  if (check.problem) return check;
  if (s.target_start > s.target_end && !circular) {
    check.problem = "target_start must not be greater than target_end on a linear template";
    return check;
  }
  // A target from 91 to 10 on a circle of 100 has 100 - 91 + 1 + 10 = 20 bases.
  s.target_length = s.target_start <= s.target_end
                        ? s.target_end - s.target_start + 1
                        : static_cast<std::int64_t>(template_length) - s.target_start + 1 + s.target_end;

  s.product_min = request.product_min.value_or(s.target_length);
  // Each default gives way to the limits already settled, so the order of these lines matters. A
  // target of 100 bases with no product range gives 100 to 400.
  s.product_max = request.product_max.value_or(std::max(s.product_min, s.target_length) + kDefaultProductMargin);
  s.size_min = request.size_min.value_or(18);
  s.size_max = request.size_max.value_or(std::max<std::int64_t>(s.size_min, 27));
  // std::clamp is undefined when its low bound exceeds its high one. The inner max prevents that
  // for a contradictory request, which is then reported by the order checks below. With only
  // size_min = 30 given, both size_max and size_opt become 30.
  s.size_opt = request.size_opt.value_or(std::clamp<std::int64_t>(20, s.size_min, std::max(s.size_min, s.size_max)));
  s.tm_min = request.tm_min.value_or(57.0);
  s.tm_max = request.tm_max.value_or(std::max(s.tm_min, 63.0));
  s.tm_opt = request.tm_opt.value_or(std::clamp(60.0, s.tm_min, std::max(s.tm_min, s.tm_max)));
  s.num_return = request.num_return.value_or(5);

  // The product_max check also guarantees that the margin in design_window is not negative.
  check.problem = first_problem({
      at_least(s.product_min, 1, "product_min"),
      order_problem(s.product_min, "product_min", s.product_max, "product_max"),
      s.product_max < s.target_length
          ? std::optional<std::string>("product_max must be at least the target's length (" +
                                       std::to_string(s.target_length) + ")")
          : std::nullopt,
      at_least(s.size_min, 1, "size_min"),
      order_problem(s.size_min, "size_min", s.size_opt, "size_opt"),
      order_problem(s.size_opt, "size_opt", s.size_max, "size_max"),
      at_most(s.size_max, kPrimer3MaxPrimerSize, "size_max"),
      order_problem(s.tm_min, "tm_min", s.tm_opt, "tm_opt"),
      order_problem(s.tm_opt, "tm_opt", s.tm_max, "tm_max"),
      at_least(s.num_return, 1, "num_return"),
      at_most(s.num_return, kMaxPairsReturned, "num_return"),
  });
  return check;
}

DesignWindow design_window(const DesignSettings& settings, std::size_t template_length, bool circular) {
  const auto n = static_cast<std::int64_t>(template_length);
  const std::int64_t start = settings.target_start - 1;  // 0-based
  // A product of at most product_max bases that holds the target reaches no further.
  const std::int64_t margin = settings.product_max - settings.target_length;
  if (!circular) {
    // Clipped to the template's ends. For a target of 101 to 200 on 1000 bases with product_max
    // 400, the margin is 300 and the window is bases 1 to 500.
    const std::int64_t low = std::max<std::int64_t>(0, start - margin);
    const std::int64_t high = std::min<std::int64_t>(n - 1, settings.target_end - 1 + margin);
    return {static_cast<std::size_t>(low), static_cast<std::size_t>(high - low + 1)};
  }
  // Room for the margin on both sides, since the target may lie at either end of the product.
  const std::int64_t wanted = settings.target_length + 2 * margin;
  // A window must not hold a base twice, so from this size on the circle is used exactly once.
  if (wanted >= n) {
    // The whole circle, opened opposite the target so that the target lies whole in the middle.
    const std::int64_t offset = ((start - (n - settings.target_length) / 2) % n + n) % n;
    return {static_cast<std::size_t>(offset), template_length};
  }
  // The % of a negative number is negative in C++, hence the added n: start 10 with margin 50 on
  // 1000 bases gives -40 and then 960.
  return {static_cast<std::size_t>(((start - margin) % n + n) % n), static_cast<std::size_t>(wanted)};
}

BoulderRecord design_record(std::string_view window_sequence, std::int64_t target_in_window,
                            const DesignSettings& s) {
  // FIRST_BASE_INDEX makes primer3 count from 1 in both directions, for the target passed in and
  // for the primers it reports. The coordinate conversions in design_primers and template_position
  // depend on it.
  return {
      {"PRIMER_TASK", "generic"},
      {"PRIMER_PICK_LEFT_PRIMER", "1"},
      {"PRIMER_PICK_RIGHT_PRIMER", "1"},
      {"PRIMER_PICK_INTERNAL_OLIGO", "0"},
      {"PRIMER_FIRST_BASE_INDEX", "1"},
      // Ambiguity codes in the template are read as N rather than refused.
      {"PRIMER_LIBERAL_BASE", "1"},
      {"PRIMER_EXPLAIN_FLAG", "1"},
      {"SEQUENCE_TEMPLATE", std::string(window_sequence)},
      {"SEQUENCE_TARGET", std::to_string(target_in_window) + "," + std::to_string(s.target_length)},
      {"PRIMER_PRODUCT_SIZE_RANGE", std::to_string(s.product_min) + "-" + std::to_string(s.product_max)},
      {"PRIMER_MIN_SIZE", std::to_string(s.size_min)},
      {"PRIMER_OPT_SIZE", std::to_string(s.size_opt)},
      {"PRIMER_MAX_SIZE", std::to_string(s.size_max)},
      {"PRIMER_MIN_TM", number_text(s.tm_min)},
      {"PRIMER_OPT_TM", number_text(s.tm_opt)},
      {"PRIMER_MAX_TM", number_text(s.tm_max)},
      {"PRIMER_SALT_MONOVALENT", number_text(s.conditions.mv_mM)},
      {"PRIMER_SALT_DIVALENT", number_text(s.conditions.dv_mM)},
      {"PRIMER_DNTP_CONC", number_text(s.conditions.dntp_mM)},
      {"PRIMER_DNA_CONC", number_text(s.conditions.dna_nM)},
      {"PRIMER_NUM_RETURN", std::to_string(s.num_return)},
  };
}

DesignResult read_design_answer(const Tags& tags) {
  DesignResult result;
  const auto returned = tags.find("PRIMER_PAIR_NUM_RETURNED");
  // A missing count reads as no pairs, so the caller gets primer3's explanation instead of an
  // exception.
  const std::int64_t count = returned == tags.end() ? 0 : tag_integer(tags, "PRIMER_PAIR_NUM_RETURNED");
  for (std::int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const std::string pair = "PRIMER_PAIR_" + std::to_string(i);
    result.pairs.push_back({read_primer(tags, "LEFT", index), read_primer(tags, "RIGHT", index),
                            tag_integer(tags, pair + "_PRODUCT_SIZE"), tag_number(tags, pair + "_PENALTY")});
  }
  if (result.pairs.empty()) result.explanation = explanation_text(tags);
  return result;
}

DesignOutcome design_primers(const Primer3Programs& programs, std::string_view sequence, bool circular,
                             const DesignSettings& settings) {
  const DesignWindow window = design_window(settings, sequence.size(), circular);
  const auto n = static_cast<std::int64_t>(sequence.size());
  // The inverse of template_position, with the same guard against a negative remainder. With
  // offset 960 on 1000 bases, a target starting at 11 gives 10 - 960 = -950, then 50, so window
  // position 51.
  const std::int64_t target_in_window =
      ((settings.target_start - 1 - static_cast<std::int64_t>(window.offset)) % n + n) % n + 1;
  const Tags answer = run_primer3(programs, design_record(window_sequence(sequence, window), target_in_window, settings));
  DesignOutcome outcome;
  // Tested before the pairs are read, because a refused run would otherwise look like one that
  // found no primers.
  if (const auto error = answer.find("PRIMER_ERROR"); error != answer.end()) {
    outcome.settings_error = error->second;
    return outcome;
  }
  outcome.result = read_design_answer(answer);
  // Only start and end are moved, in place; product size and penalty do not depend on the offset.
  // A primer across the origin ends up with start above end: window positions 31 to 50 at offset
  // 960 become 991 and 10 on 1000 bases.
  for (DesignedPair& pair : outcome.result.pairs) {
    for (DesignedPrimer* primer : {&pair.left, &pair.right}) {
      primer->start = template_position(primer->start, window, sequence.size());
      primer->end = template_position(primer->end, window, sequence.size());
    }
  }
  return outcome;
}

}  // namespace tavrel::primers
