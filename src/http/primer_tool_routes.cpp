// The primer workbench: primer analysis, primer design and PCR simulation.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "http/routes.hpp"
#include "primers/oligo.hpp"
#include "primers/pcr.hpp"
#include "primers/primer_analysis.hpp"
#include "primers/primer_design.hpp"

namespace tavrel::http {
namespace {

// A setting or input that cannot be used; answered 400 with its message.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Settings take their default only when absent or null: 0 is a real value
// here (no magnesium, a zero margin), so the missing-value rule does not apply.
const Json* given(const Json& body, std::string_view key) {
  // Absent and null both come out as nullptr, since body_value reads an absent key as null. The
  // pointer refers to the value body_value returned, so use it while the body is alive. A body
  // that is not an object throws here.
  const Json& value = body_value(body, key);
  return value.is_null() ? nullptr : &value;
}

// Returns nullopt for a setting that was not given, which keeps it distinct from a given 0.
// Callers rely on this to leave their defaults in place.
std::optional<double> number_setting(const Json& body, std::string_view key) {
  const Json* value = given(body, key);
  if (value == nullptr) return std::nullopt;
  // The kind is tested first because get<double> on text such as "5" would throw a JSON error,
  // which ends as a generic 500 instead of a 400 naming the key.
  if (!value->is_number() || !std::isfinite(value->get<double>())) {
    throw BadInput(std::string(key) + " must be a number");
  }
  return value->get<double>();
}

// Reads through number_setting, so 3 and 3.0 both give 3, while 2.5 is refused.
std::optional<std::int64_t> integer_setting(const Json& body, std::string_view key) {
  const std::optional<double> number = number_setting(body, key);
  if (!number) return std::nullopt;
  // The limit lies just below 2^53 (about 9.007e15), up to which a double holds each whole number
  // exactly. It also keeps the cast below well inside the 64-bit range.
  if (std::trunc(*number) != *number || std::fabs(*number) > 9.0e15) {
    throw BadInput(std::string(key) + " must be a whole number");
  }
  return static_cast<std::int64_t>(*number);
}

bool circular_setting(const Json& body) {
  const Json* value = given(body, "circular");
  if (value == nullptr) return false;
  if (!value->is_boolean()) throw BadInput("circular must be true or false");
  return value->get<bool>();
}

// Starts from the defaults of ReactionConditions and overwrites just the members the body sets.
primers::ReactionConditions read_conditions(const Json& body) {
  primers::ReactionConditions conditions;
  // Each key is paired with the address of its member, so writing through slot changes conditions
  // itself. The key also names the setting in the error message.
  for (auto [key, slot] : {std::pair{"mv_mM", &conditions.mv_mM}, std::pair{"dv_mM", &conditions.dv_mM},
                           std::pair{"dntp_mM", &conditions.dntp_mM}, std::pair{"dna_nM", &conditions.dna_nM}}) {
    const std::optional<double> value = number_setting(body, key);
    if (!value) continue;
    if (*value < 0.0) throw BadInput(std::string(key) + " must not be negative");
    *slot = *value;
  }
  // Zero passes the loop, as it is valid for the three salt and dNTP settings, so the DNA
  // concentration needs this stricter check. Running after the loop, it covers the default as
  // well.
  if (conditions.dna_nM <= 0.0) throw BadInput("dna_nM must be greater than 0");
  return conditions;
}

// The sequence-input rule for `key`, then the primer's own cleaning and checks.
std::string read_primer(const Json& body, std::string_view key, std::string_view label,
                        primers::OligoLetters letters, std::size_t min_length) {
  // The one-primer check keeps the frame's own message for its `sequence`.
  const std::string required = key == "sequence" ? "Sequence is required" : std::string(label) + " is required";
  const SequenceInput input = read_sequence_input(body, key, required);
  // The rejection's message is kept but its status is not: BadInput is answered with 400. A value
  // that is not a string throws inside read_sequence_input instead and ends at the generic guard.
  if (input.rejection) throw BadInput(input.rejection->message);
  std::string primer = primers::clean_oligo(input.text);
  // The check sees the cleaned text, so min_length counts what cleaning left, not what the client
  // typed.
  if (const auto problem = primers::oligo_problem(primer, label, letters, min_length)) throw BadInput(*problem);
  return primer;
}

// Cleaning can leave nothing of a text that passed the sequence-input rule, hence the second
// emptiness check. Callers depend on a template of at least one base: site_json, for one, divides
// by its length.
std::string read_template(const Json& body, std::string_view key, std::string_view label) {
  const SequenceInput input = read_sequence_input(body, key, std::string(label) + " is required");
  if (input.rejection) throw BadInput(input.rejection->message);
  std::string sequence = primers::clean_template(input.text);
  if (sequence.empty()) throw BadInput(std::string(label) + " has no bases");
  return sequence;
}

// An absent structure becomes JSON null, so the key stays in the answer and clients need not test
// whether it exists.
Json structure_json(const std::optional<primers::Structure>& structure) {
  if (!structure) return nullptr;
  return Json{{"dg", structure->dg_kcal_per_mol}, {"tm", structure->tm}};
}

// The length is taken from the analysed sequence, after cleaning, so it can differ from the length
// of the text sent. Used for a single primer and for both halves of a pair.
Json analysis_json(const primers::PrimerAnalysis& analysis) {
  return Json{{"sequence", analysis.sequence},
              {"length", analysis.sequence.size()},
              {"gc_percent", analysis.gc_percent},
              {"tm", analysis.tm},
              {"hairpin", structure_json(analysis.hairpin)},
              {"self_dimer", structure_json(analysis.self_dimer)},
              {"three_prime_stability", analysis.three_prime_stability},
              {"warnings", analysis.warnings}};
}

Json designed_primer_json(const primers::DesignedPrimer& primer) {
  return Json{{"sequence", primer.sequence}, {"start", primer.start}, {"end", primer.end},
              {"tm", primer.tm},             {"gc_percent", primer.gc_percent}};
}

// The strand is a char, which the JSON library would write as a number ('+' as 43), so it is
// wrapped in a one-character string. The length counts the whole product sequence.
Json product_json(const primers::PcrProduct& product) {
  Json primers_in_product = Json::array();
  for (const primers::ProductPrimer& primer : product.primers) {
    primers_in_product.push_back(Json{{"primer", primers::role_name(primer.primer)},
                                      {"start", primer.start},
                                      {"end", primer.end},
                                      {"strand", std::string(1, primer.strand)}});
  }
  return Json{{"start", product.start},
              {"end", product.end},
              {"length", product.sequence.size()},
              {"sequence", product.sequence},
              {"strand", std::string(1, product.strand)},
              {"template_first", product.template_first},
              {"template_last", product.template_last},
              {"primers", std::move(primers_in_product)}};
}

// Converts the site's zero-based start into one-based, inclusive positions that wrap at the
// template's end. On a template of 100, a start of 95 and a length of 10 give start 96 and end 104
// % 100 + 1 = 5. An end before the start thus marks a site across the origin. template_length must
// not be 0.
Json site_json(const primers::AnnealingSite& site, std::size_t template_length) {
  return Json{{"primer", primers::role_name(site.primer)},
              {"strand", std::string(1, site.strand)},
              {"start", site.anneal_start + 1},
              {"end", (site.anneal_start + site.anneal_length - 1) % template_length + 1},
              {"tail_length", site.tail_length()}};
}

// The workbench's common answer to failures: bad input 400, a primer3 failure 500
// with its reason, anything else the generic guard's answer.
template <typename Work>
void answer_tool_request(httplib::Response& response, Work&& work) {
  // The inner handlers must sit inside the guard: its catch-all would otherwise swallow both types
  // and lose their messages. Other exceptions, such as those from a body that is not JSON, pass
  // the inner handlers and become the generic 500.
  with_generic_guard(response, [&] {
    try {
      work();
    } catch (const BadInput& bad) {
      send_error(response, 400, bad.what());
    } catch (const primers::Primer3Failure& failure) {
      send_error(response, 500, failure.what());
    }
  });
}

// POST /api/primers/analyze: Tm, GC%, structures and warnings of one primer.
void analyze_primer_api(const primers::Primer3Programs& programs, const httplib::Request& request,
                        httplib::Response& response) {
  answer_tool_request(response, [&] {
    const Json body = read_json_body(request);
    // Inputs are checked in turn and the first bad one ends the request, so a bad primer is
    // reported before a bad reaction condition.
    const std::string primer =
        read_primer(body, "sequence", "Primer", primers::OligoLetters::acgt, primers::kMinAnalysedLength);
    const primers::ReactionConditions conditions = read_conditions(body);
    send_json(response, analysis_json(primers::analyze_primer(programs, primer, conditions)));
  });
}

// POST /api/primers/analyze-pair: both primers, their hetero-dimer and Tm difference.
void analyze_primer_pair_api(const primers::Primer3Programs& programs, const httplib::Request& request,
                             httplib::Response& response) {
  answer_tool_request(response, [&] {
    const Json body = read_json_body(request);
    const auto letters = primers::OligoLetters::acgt;
    // Each primer has its own label, so the message says which one was refused. The forward primer
    // is checked first, and both are analysed under one set of conditions.
    const std::string forward = read_primer(body, "forward", "Forward primer", letters, primers::kMinAnalysedLength);
    const std::string reverse = read_primer(body, "reverse", "Reverse primer", letters, primers::kMinAnalysedLength);
    const primers::ReactionConditions conditions = read_conditions(body);
    const primers::PairAnalysis pair = primers::analyze_pair(programs, forward, reverse, conditions);
    send_json(response, Json{{"forward", analysis_json(pair.forward)},
                             {"reverse", analysis_json(pair.reverse)},
                             {"hetero_dimer", structure_json(pair.hetero_dimer)},
                             {"tm_difference", pair.tm_difference},
                             {"warnings", pair.warnings}});
  });
}

// Checks just the kind of each setting. Ranges and how the settings fit together are left to
// resolve_design_settings, which also knows the template's length and topology.
primers::DesignRequest read_design_request(const Json& body) {
  primers::DesignRequest request;
  // The target is not optional in the request: an absent bound and a sent 0 both arrive as 0. The
  // settings below stay nullopt when absent, so the resolver can tell them from given values.
  request.target_start = integer_setting(body, "target_start").value_or(0);
  request.target_end = integer_setting(body, "target_end").value_or(0);
  request.product_min = integer_setting(body, "product_min");
  request.product_max = integer_setting(body, "product_max");
  request.tm_min = number_setting(body, "tm_min");
  request.tm_opt = number_setting(body, "tm_opt");
  request.tm_max = number_setting(body, "tm_max");
  request.size_min = integer_setting(body, "size_min");
  request.size_opt = integer_setting(body, "size_opt");
  request.size_max = integer_setting(body, "size_max");
  request.num_return = integer_setting(body, "num_return");
  request.conditions = read_conditions(body);
  return request;
}

// POST /api/primers/design: primer pairs around a target, by primer3's penalty.
void design_primers_api(const primers::Primer3Programs& programs, const httplib::Request& request,
                        httplib::Response& response) {
  answer_tool_request(response, [&] {
    const Json body = read_json_body(request);
    const std::string sequence = read_template(body, "sequence", "Sequence");
    const bool circular = circular_setting(body);
    const primers::SettingsCheck check =
        primers::resolve_design_settings(read_design_request(body), sequence.size(), circular);
    // A problem found here is answered before primer3 is asked to do anything.
    if (check.problem) throw BadInput(*check.problem);
    const primers::DesignOutcome outcome = primers::design_primers(programs, sequence, circular, check.settings);
    // Settings that primer3 itself refuses count as bad input and get 400. A Primer3Failure is a
    // fault of the run and gets 500.
    if (outcome.settings_error) throw BadInput("primer3 refused the settings: " + *outcome.settings_error);
    Json pairs = Json::array();
    for (const primers::DesignedPair& pair : outcome.result.pairs) {
      pairs.push_back(Json{{"left", designed_primer_json(pair.left)},
                           {"right", designed_primer_json(pair.right)},
                           {"product_size", pair.product_size},
                           {"penalty", pair.penalty}});
    }
    Json answer{{"pairs", std::move(pairs)}};
    // Finding no pairs is a normal answer with status 200 and an empty list. The explanation is
    // added just in that case to tell the user why.
    if (outcome.result.pairs.empty()) answer["explanation"] = outcome.result.explanation;
    send_json(response, answer);
  });
}

// Settings that are not given keep the defaults of PcrSettings. Both limits are inclusive.
primers::PcrSettings read_pcr_settings(const Json& body) {
  primers::PcrSettings settings;
  if (const auto min_anneal = integer_setting(body, "min_anneal")) {
    // The comparison is made in signed 64-bit numbers, before the cast to size_t. A sent -1 is
    // therefore refused here instead of turning into a huge unsigned value. For the lower limit, 5
    // is refused and 6 accepted.
    if (*min_anneal < 6 || *min_anneal > static_cast<std::int64_t>(primers::kMaxPrimerLength)) {
      throw BadInput("min_anneal must be from 6 to " + std::to_string(primers::kMaxPrimerLength));
    }
    settings.min_anneal = static_cast<std::size_t>(*min_anneal);
  }
  if (const auto max_products = integer_setting(body, "max_products")) {
    if (*max_products < 1 || *max_products > static_cast<std::int64_t>(primers::kMaxMaxProducts)) {
      throw BadInput("max_products must be from 1 to " + std::to_string(primers::kMaxMaxProducts));
    }
    settings.max_products = static_cast<std::size_t>(*max_products);
  }
  return settings;
}

// The annealing 3' end of a PCR primer must be plain bases; the tail may hold ambiguity codes.
std::string read_pcr_primer(const Json& body, primers::PrimerRole role, std::size_t min_anneal) {
  // The role's name serves as the key in the request body and as a word in the error text, so
  // changing role_name changes what clients must send.
  const std::string key = primers::role_name(role);
  const std::string label = role == primers::PrimerRole::forward ? "Forward primer" : "Reverse primer";
  // Ambiguity codes and any length from 1 are let through at this point; the stricter rules for
  // the 3' end follow below.
  std::string primer = read_primer(body, key, label, primers::OligoLetters::iupac, 1);
  // Must come before the substr below: with a shorter primer the unsigned subtraction would wrap
  // round and substr would throw, giving a generic 500.
  if (primer.size() < min_anneal) {
    throw BadInput(label + " is shorter than min_anneal (" + std::to_string(min_anneal) + " bases)");
  }
  // Takes the last min_anneal letters. With 20 letters and a min_anneal of 15 the view starts at
  // index 5, so an N among the first five passes and one after them is refused.
  const std::string_view end = std::string_view(primer).substr(primer.size() - min_anneal);
  if (end.find_first_not_of("ACGT") != std::string_view::npos) {
    throw BadInput("The last " + std::to_string(min_anneal) + " bases of the " + key +
                   " primer may hold only A, C, G and T");
  }
  return primer;
}

// POST /api/pcr: the products of two primers on a template, tails included.
void simulate_pcr_api(const httplib::Request& request, httplib::Response& response) {
  answer_tool_request(response, [&] {
    const Json body = read_json_body(request);
    const std::string sequence = read_template(body, "template", "Template");
    const bool circular = circular_setting(body);
    // The settings are read before the primers because min_anneal decides how much of each 3' end
    // must be plain bases.
    const primers::PcrSettings settings = read_pcr_settings(body);
    const std::string forward = read_pcr_primer(body, primers::PrimerRole::forward, settings.min_anneal);
    const std::string reverse = read_pcr_primer(body, primers::PrimerRole::reverse, settings.min_anneal);
    const primers::PcrResult result = primers::simulate_pcr(sequence, circular, forward, reverse, settings);
    Json products = Json::array();
    for (const primers::PcrProduct& product : result.products) products.push_back(product_json(product));
    Json sites = Json::array();
    // Uses the length of the cleaned template, the same string the simulation ran on, so the
    // wrapped positions match its coordinates.
    for (const primers::AnnealingSite& site : result.sites) sites.push_back(site_json(site, sequence.size()));
    send_json(response, Json{{"products", std::move(products)}, {"sites", std::move(sites)}, {"warnings", result.warnings}});
  });
}

}  // namespace

// Each handler holds its own copy of programs, as the local variable is gone once registration
// returns. The context is not needed here and stays unnamed.
void register_primer_tool_routes(Router& router, const ServiceContext&) {
  const primers::Primer3Programs programs;
  router.post("/api/primers/analyze", [programs](const httplib::Request& request, httplib::Response& response) {
    analyze_primer_api(programs, request, response);
  });
  router.post("/api/primers/analyze-pair", [programs](const httplib::Request& request, httplib::Response& response) {
    analyze_primer_pair_api(programs, request, response);
  });
  router.post("/api/primers/design", [programs](const httplib::Request& request, httplib::Response& response) {
    design_primers_api(programs, request, response);
  });
  // The simulation takes no primer3 programs, so the function already has the Handler signature
  // and is registered without a lambda.
  router.post("/api/pcr", simulate_pcr_api);
}

}  // namespace tavrel::http
