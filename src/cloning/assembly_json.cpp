#include "cloning/assembly_json.hpp"

#include <cmath>

#include "core/palette.hpp"
#include "core/text.hpp"

namespace tavrel::cloning {
namespace {

std::string in_quotes(const std::string& name) { return "'" + name + "'"; }

bool is_iupac_letter(char letter) {
  return std::string_view("ACGTRYKMSWBVDHN").find(letter) != std::string_view::npos;
}

// A whole number given as a JSON number (a float with no fraction counts).
std::optional<long long> whole_number(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
      return static_cast<long long>(number);
    }
  }
  return std::nullopt;
}

const Json& member(const Json& object, const char* key) {
  static const Json absent;
  if (!object.is_object()) return absent;
  const auto found = object.find(key);
  return found == object.end() ? absent : *found;
}

bool flag(const Json& object, const char* key, bool fallback) {
  const Json& value = member(object, key);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

struct Reader {
  std::size_t max_sequence_length;
  std::optional<std::string> error;

  bool fail(std::string message) {
    if (!error) error = std::move(message);
    return false;
  }

  // Upper case, U as T; the letters must be IUPAC codes so that feature positions hold.
  bool read_sequence(const Json& value, Fragment& fragment) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
      return fail("Fragment " + in_quotes(fragment.name) + ": sequence is required");
    }
    const std::string_view text = core::trim_ascii(value.get_ref<const std::string&>());
    if (text.size() > max_sequence_length) return fail("Fragment " + in_quotes(fragment.name) + ": sequence too long");
    fragment.sequence.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char letter = text[i];
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (letter == 'U') letter = 'T';
      if (!is_iupac_letter(letter)) {
        const std::string shown = static_cast<unsigned char>(letter) < 0x80 ? std::string(1, text[i]) : "a non-ASCII character";
        return fail("Fragment " + in_quotes(fragment.name) + ": " + (shown.size() == 1 ? "'" + shown + "'" : shown) +
                    " at " + std::to_string(i + 1) + " is not a base");
      }
      fragment.sequence.push_back(letter);
    }
    if (fragment.sequence.empty()) return fail("Fragment " + in_quotes(fragment.name) + ": sequence is required");
    return true;
  }

  bool read_segment(const Json& value, const Fragment& fragment, Segment& segment, const std::string& feature_name) {
    const auto start = whole_number(member(value, "start"));
    const auto end = whole_number(member(value, "end"));
    const auto length = static_cast<long long>(fragment.sequence.size());
    const std::string who = "Fragment " + in_quotes(fragment.name) + ": feature " + in_quotes(feature_name);
    if (!start || !end) return fail(who + " has no start and end");
    if (*start < 1 || *end < 1 || *start > length || *end > length) return fail(who + " lies outside the sequence");
    if (*start > *end && !fragment.circular) return fail(who + " starts after its end on a linear fragment");
    segment.start = *start;
    segment.end = *end;
    const Json& strand = member(value, "strand");
    if (strand == "+" || strand == "-") segment.strand = strand.get_ref<const std::string&>().front();
    segment.fuzzy_start = flag(value, "fuzzyStart", false);
    segment.fuzzy_end = flag(value, "fuzzyEnd", false);
    return true;
  }

  bool read_features(const Json& value, Fragment& fragment) {
    if (value.is_null()) return true;
    if (!value.is_array()) return fail("Fragment " + in_quotes(fragment.name) + ": features must be a list");
    for (std::size_t i = 0; i < value.size(); ++i) {
      const Json& item = value[i];
      if (!item.is_object()) return fail("Fragment " + in_quotes(fragment.name) + ": feature " + std::to_string(i + 1) + " is not an object");
      Feature feature;
      feature.index = i;
      const Json& name = member(item, "name");
      feature.name = name.is_string() ? name.get<std::string>() : "feature " + std::to_string(i + 1);
      const Json& type = member(item, "type");
      feature.type = type.is_string() && !type.get_ref<const std::string&>().empty() ? type.get<std::string>() : "misc_feature";
      feature.strand = member(item, "strand") == "-" ? '-' : '+';
      const Json& segments = member(item, "segments");
      if (segments.is_array() && !segments.empty()) {
        for (const Json& part : segments) {
          Segment segment;
          if (!read_segment(part, fragment, segment, feature.name)) return false;
          feature.segments.push_back(segment);
        }
      } else {
        Segment segment;
        if (!read_segment(item, fragment, segment, feature.name)) return false;
        segment.strand.reset();
        feature.segments.push_back(segment);
      }
      fragment.features.push_back(std::move(feature));
    }
    return true;
  }

  bool read_enzymes(const Json& value, std::vector<std::string>& names, const std::string& who) {
    if (value.is_null()) return true;
    if (value.is_string()) value.get_ref<const std::string&>().empty() ? void() : names.push_back(value.get<std::string>());
    else if (value.is_array()) {
      for (const Json& name : value) {
        if (!name.is_string()) return fail(who + "enzymes must be names");
        if (!name.get_ref<const std::string&>().empty()) names.push_back(std::string(core::trim_ascii(name.get_ref<const std::string&>())));
      }
    } else {
      return fail(who + "enzymes must be names");
    }
    return true;
  }

  bool read_fragment(const Json& item, std::size_t index, const std::vector<std::string>& shared_enzymes, Fragment& fragment) {
    const Json& name = member(item, "name");
    fragment.name = name.is_string() && !core::trim_ascii(name.get_ref<const std::string&>()).empty()
                        ? std::string(core::trim_ascii(name.get_ref<const std::string&>()))
                        : "Fragment " + std::to_string(index + 1);
    if (!item.is_object()) return fail("Fragment " + std::to_string(index + 1) + " is not an object");
    fragment.circular = flag(item, "circular", false);
    if (!read_sequence(member(item, "sequence"), fragment)) return false;
    if (!read_features(member(item, "features"), fragment)) return false;
    if (!read_enzymes(member(item, "enzymes"), fragment.enzymes, "Fragment " + in_quotes(fragment.name) + ": ")) return false;
    if (fragment.enzymes.empty()) fragment.enzymes = shared_enzymes;
    const Json& keep = member(item, "keep");
    if (!keep.is_null()) {
      const auto number = whole_number(keep);
      if (!number) return fail("Fragment " + in_quotes(fragment.name) + ": keep must be a piece number");
      fragment.keep = *number;
    }
    return true;
  }

  bool read_overlaps(const Json& body, AssemblyPlan& plan) {
    for (const auto& [key, target] : {std::pair{"min_overlap", &plan.min_overlap}, std::pair{"max_overlap", &plan.max_overlap}}) {
      const Json& value = member(body, key);
      if (value.is_null()) continue;
      const auto number = whole_number(value);
      if (!number || *number < 1 || *number > kLongestOverlap) {
        return fail(std::string(key) + " must be a whole number from 1 to " + std::to_string(kLongestOverlap));
      }
      *target = *number;
    }
    if (plan.min_overlap > plan.max_overlap) return fail("min_overlap must not be greater than max_overlap");
    return true;
  }
};

Json end_json(const End& end) {
  static const char* kinds[] = {"uncut", "blunt", "5' overhang", "3' overhang"};
  Json out = {{"kind", kinds[static_cast<int>(end.kind)]}, {"overhang", end.bases}};
  if (!end.enzyme.empty()) out["enzyme"] = end.enzyme;
  return out;
}

Json segment_json(const Segment& segment) {
  Json out = {{"start", segment.start}, {"end", segment.end}};
  if (segment.strand) out["strand"] = std::string(1, *segment.strand);
  if (segment.fuzzy_start) out["fuzzyStart"] = true;
  if (segment.fuzzy_end) out["fuzzyEnd"] = true;
  return out;
}

// The feature as posted, at its place in the product.
Json feature_json(const PlacedFeature& placed, const Json& posted, std::size_t position) {
  Json out = posted.is_object() ? posted : Json::object();
  out["start"] = placed.segments.front().start;
  out["end"] = placed.segments.back().end;
  out["strand"] = std::string(1, placed.strand);
  if (!out.contains("name") || !out["name"].is_string()) out["name"] = "feature " + std::to_string(placed.index + 1);
  if (!out.contains("type") || !out["type"].is_string() || out["type"].get_ref<const std::string&>().empty()) out["type"] = "misc_feature";
  if (!out.contains("color") || !out["color"].is_string()) out["color"] = std::string(core::palette_color(position));
  const bool flags = std::any_of(placed.segments.begin(), placed.segments.end(), [](const Segment& s) {
    return s.fuzzy_start || s.fuzzy_end || s.strand;
  });
  out.erase("segments");
  if (placed.segments.size() > 1 || flags) {
    Json segments = Json::array();
    for (const Segment& segment : placed.segments) segments.push_back(segment_json(segment));
    out["segments"] = std::move(segments);
  }
  if (placed.cut) {
    if (!out.contains("qualifiers") || !out["qualifiers"].is_array()) out["qualifiers"] = Json::array();
    out["qualifiers"].push_back(Json::array({"note", "cut at a junction: " + std::to_string(placed.kept_bases) + " of " +
                                                         std::to_string(placed.original_bases) + " bases remain"}));
  }
  return out;
}

Json junction_feature(const Junction& junction, long long product_length, std::size_t position) {
  const std::string what = junction.kind == "overlap" ? "overlap" : junction.enzymes.empty() ? "junction" : junction.enzymes.front() + " junction";
  const long long end = (junction.position - 1 + junction.length - 1) % product_length + 1;
  return {{"name", what + " " + junction.left + "/" + junction.right},
          {"type", "misc_feature"},
          {"start", junction.position},
          {"end", end},
          {"strand", "+"},
          {"color", std::string(core::palette_color(position))},
          {"qualifiers", Json::array({Json::array({"note", junction.kind + " " + junction.sequence})})}};
}

Json junction_json(const Junction& junction) {
  Json out = {{"position", junction.position}, {"length", junction.length}, {"kind", junction.kind},
              {"sequence", junction.sequence}, {"left", junction.left},   {"right", junction.right}};
  if (!junction.enzymes.empty()) out["enzymes"] = junction.enzymes;
  return out;
}

Json product_json(const Product& product, const PlanReading& reading, const Json& body) {
  const Json& posted_fragments = member(body, "fragments");
  Json features = Json::array();
  for (const PlacedFeature& placed : product.features) {
    const Json& posted = member(posted_fragments[placed.fragment], "features");
    features.push_back(feature_json(placed, posted.is_array() && placed.index < posted.size() ? posted[placed.index] : Json(),
                                    features.size()));
  }
  if (reading.annotate_junctions) {
    for (const Junction& junction : product.junctions) {
      if (junction.length > 0) features.push_back(junction_feature(junction, static_cast<long long>(product.sequence.size()), features.size()));
    }
  }
  Json junctions = Json::array();
  for (const Junction& junction : product.junctions) junctions.push_back(junction_json(junction));
  Json plan = Json::array();
  for (const PlacedPiece& piece : product.pieces) {
    plan.push_back({{"name", reading.plan.fragments[piece.fragment].name},
                    {"piece", piece.number},
                    {"start", piece.start},
                    {"end", piece.end},
                    {"length", piece.length},
                    {"orientation", piece.flipped ? "-" : "+"},
                    {"left", end_json(piece.left)},
                    {"right", end_json(piece.right)}});
  }
  return {{"sequence", product.sequence},
          {"circular", product.circular},
          {"length", product.sequence.size()},
          {"features", std::move(features)},
          {"junctions", std::move(junctions)},
          {"plan", std::move(plan)}};
}

const char* method_name(Method method) {
  switch (method) {
    case Method::restriction: return "restriction";
    case Method::gibson: return "gibson";
    case Method::golden_gate: return "golden_gate";
  }
  return "";
}

}  // namespace

PlanReading read_plan(const Json& body, std::size_t max_sequence_length) {
  PlanReading reading;
  Reader reader{max_sequence_length, std::nullopt};
  AssemblyPlan& plan = reading.plan;
  const Json& method = member(body, "method");
  if (!method.is_string() || method.get_ref<const std::string&>().empty()) {
    reading.error = "Method is required";
    return reading;
  }
  const std::string& name = method.get_ref<const std::string&>();
  if (name == "restriction") plan.method = Method::restriction;
  else if (name == "gibson") plan.method = Method::gibson;
  else if (name == "golden_gate") plan.method = Method::golden_gate;
  else {
    reading.error = "Unknown method: " + name + " (restriction, gibson or golden_gate)";
    return reading;
  }
  const Json& fragments = member(body, "fragments");
  if (!fragments.is_array() || fragments.empty()) {
    reading.error = "Fragments are required";
    return reading;
  }
  if (fragments.size() > kMaxFragments) {
    reading.error = "Too many fragments (at most " + std::to_string(kMaxFragments) + ")";
    return reading;
  }
  std::vector<std::string> shared_enzymes;
  reader.read_enzymes(member(body, "enzymes"), shared_enzymes, "");
  std::size_t total = 0;
  for (std::size_t i = 0; i < fragments.size() && !reader.error; ++i) {
    Fragment fragment;
    if (!reader.read_fragment(fragments[i], i, shared_enzymes, fragment)) break;
    total += fragment.sequence.size();
    if (total > max_sequence_length) reader.fail("Sequence too long");
    plan.fragments.push_back(std::move(fragment));
  }
  if (!reader.error) reader.read_overlaps(body, plan);
  const Json& enzyme = member(body, "enzyme");
  if (enzyme.is_string() && !enzyme.get_ref<const std::string&>().empty()) plan.enzyme = std::string(core::trim_ascii(enzyme.get_ref<const std::string&>()));
  plan.circular_product = flag(body, "circular_product", true);
  if (plan.method == Method::golden_gate) plan.circular_product = true;
  reading.annotate_junctions = flag(body, "annotate_junctions", false);
  reading.error = reader.error;
  return reading;
}

Json assembly_answer(const Assembly& assembly, const PlanReading& reading, const Json& body, const std::string& date) {
  Json answer = product_json(assembly.products.front(), reading, body);
  answer["warnings"] = assembly.warnings;
  std::vector<std::string> fragment_names;
  for (const Fragment& fragment : reading.plan.fragments) fragment_names.push_back(fragment.name);
  std::vector<std::string> enzyme_names;
  const auto add_enzyme = [&](const std::string& name) {
    if (!name.empty() && std::find(enzyme_names.begin(), enzyme_names.end(), name) == enzyme_names.end()) enzyme_names.push_back(name);
  };
  for (const Junction& junction : assembly.products.front().junctions) {
    for (const std::string& name : junction.enzymes) add_enzyme(name);
  }
  answer["history"] = {{"method", method_name(reading.plan.method)},
                       {"fragments", fragment_names},
                       {"enzymes", enzyme_names},
                       {"date", date}};
  if (assembly.products.size() > 1) {
    Json products = Json::array();
    for (const Product& product : assembly.products) products.push_back(product_json(product, reading, body));
    answer["products"] = std::move(products);
  }
  return answer;
}

}  // namespace tavrel::cloning
