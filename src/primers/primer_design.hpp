#pragma once
// Primer pairs for a target region, designed by primer3_core on the stretch of
// the template that any product within the size range can reach.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "primers/primer3_tools.hpp"

namespace tavrel::primers {

// primer3_core's built-in longest primer.
inline constexpr std::int64_t kPrimer3MaxPrimerSize = 36;
inline constexpr std::int64_t kMaxPairsReturned = 100;
// Without a product range the product may reach this far beyond the target.
inline constexpr std::int64_t kDefaultProductMargin = 300;

// What the caller asked for; unset values take the defaults below.
struct DesignRequest {
  std::int64_t target_start = 0;  // 1-based inclusive; start > end crosses the origin of a circular template
  std::int64_t target_end = 0;
  std::optional<std::int64_t> product_min, product_max;  // default: target length .. + kDefaultProductMargin
  std::optional<double> tm_min, tm_opt, tm_max;           // default: primer3's 57, 60, 63
  std::optional<std::int64_t> size_min, size_opt, size_max;  // default: primer3's 18, 20, 27
  std::optional<std::int64_t> num_return;                 // default 5
  ReactionConditions conditions;
};

// The request with every default filled in and checked.
struct DesignSettings {
  std::int64_t target_start = 0;
  std::int64_t target_end = 0;
  std::int64_t target_length = 0;
  std::int64_t product_min = 0, product_max = 0;
  double tm_min = 57.0, tm_opt = 60.0, tm_max = 63.0;
  std::int64_t size_min = 18, size_opt = 20, size_max = 27;
  std::int64_t num_return = 5;
  ReactionConditions conditions;
};

struct DesignedPrimer {
  std::string sequence;    // 5'->3'
  std::int64_t start = 0;  // on the template's forward strand, 1-based inclusive
  std::int64_t end = 0;
  double tm = 0.0;
  double gc_percent = 0.0;
};

struct DesignedPair {
  DesignedPrimer left;
  DesignedPrimer right;
  std::int64_t product_size = 0;
  double penalty = 0.0;
};

struct DesignResult {
  std::vector<DesignedPair> pairs;  // by primer3's penalty, best first
  std::string explanation;          // primer3's account of the candidates, when it found no pair
};

// Fills in the defaults and checks them against the template; a message naming
// the setting when one is unusable.
struct SettingsCheck {
  DesignSettings settings;
  std::optional<std::string> problem;
};
SettingsCheck resolve_design_settings(const DesignRequest& request, std::size_t template_length, bool circular);

// The stretch handed to primer3_core: `length` bases from `offset` (0-based),
// wrapping around the origin of a circular template.
struct DesignWindow {
  std::size_t offset = 0;
  std::size_t length = 0;
};
DesignWindow design_window(const DesignSettings& settings, std::size_t template_length, bool circular);

// primer3_core's input for the window's sequence, the target given within it.
BoulderRecord design_record(std::string_view window_sequence, std::int64_t target_in_window,
                            const DesignSettings& settings);

// A run that fails throws Primer3Failure; settings that primer3_core refuses come
// back as `settings_error`, in its own words.
struct DesignOutcome {
  DesignResult result;
  std::optional<std::string> settings_error;  // primer3's PRIMER_ERROR
};

// `sequence` is the cleaned template; settings come from resolve_design_settings.
DesignOutcome design_primers(const Primer3Programs& programs, std::string_view sequence, bool circular,
                             const DesignSettings& settings);

// The pairs of a primer3_core answer, with window positions (1-based).
DesignResult read_design_answer(const std::map<std::string, std::string>& answer);

}  // namespace tavrel::primers
