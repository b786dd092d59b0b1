/*
 * Turns a loosely typed record into a ParsedMap, then a ParsedMap into ordered JSON. The helpers
 * read members through null-tolerant lookups and pick the first set value among alternatives, so
 * an absent member leads to a default, while a position, colour component, sequence or `dna` of
 * the wrong kind throws SnapGeneError and ends the whole conversion. Sequence, name and topology
 * are converted first; the topology then decides how each feature's range and segments are
 * ordered. Nothing is shared between calls: each helper works only from its arguments.
 */
#include "analysis/snapgene_convert.hpp"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/palette.hpp"
#include "core/sequence.hpp"
#include "core/json_values.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

using nlohmann::json;

// A member of a map; an absent member, or any member of something that is no map, reads as null.
const json& member(const json& map, const char* key) { return core::member(map, key); }

// Set: present and none of null, false, 0, empty text or bytes, an empty list or map.
bool is_set(const json& value) { return core::is_set(value); }

// Returns a reference, and `otherwise` even when that is unset too, so the result may be null.
// Where a temporary is passed as `otherwise`, the caller has to copy the result within the same
// statement.
const json& first_set(const json& preferred, const json& otherwise) { return is_set(preferred) ? preferred : otherwise; }

std::string bytes_of(const json::binary_t& binary) { return std::string(binary.begin(), binary.end()); }

// Text as it stands, bytes decoded as UTF-8 (ill-formed bytes become U+FFFD), any other value in JSON notation.
std::string to_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Bytes need their own branch, since a dump would write a binary value as a JSON structure and
  // not as its text.
  if (value.is_binary()) return core::encode_utf8(core::decode_utf8(bytes_of(value.get_binary())));
  // With the replace handler, ill-formed UTF-8 inside a list or map becomes U+FFFD; the default
  // handler would throw an exception that is no SnapGeneError.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Full Unicode upper-casing (so "ß" becomes "SS"); ASCII text is left for the IUPAC cleaning to upper-case.
std::string upper_case_unicode(std::string_view text) { return core::to_upper_unicode(text); }

// `seq` wins over `sequence`. When neither is set the result is an empty sequence and no error;
// only a set value of another kind, such as a number or a filled list, throws.
std::string convert_sequence(const json& record) {
  const json& value = first_set(member(record, "seq"), member(record, "sequence"));
  std::string bytes;
  if (value.is_string()) {
    bytes = value.get<std::string>();
  } else if (value.is_binary()) {
    bytes = bytes_of(value.get_binary());
  } else if (is_set(value)) {
    throw SnapGeneError("sequence is neither text nor bytes");
  }
  return core::iupac_clean(upper_case_unicode(bytes));
}

// Order of preference: the notes' CustomMapLabel, the notes' Name, the record's own `name`, then
// "Untitled". Values stay JSON until the end, so a label that is a number or list still gives a
// text.
std::string convert_name(const json& record) {
  json name = "Untitled";
  const json& notes = member(record, "notes");
  if (notes.is_object() && is_set(notes)) {
    const json& custom_label = member(notes, "CustomMapLabel");
    const json& notes_name = member(notes, "Name");
    if (is_set(custom_label)) {
      name = custom_label;
    } else if (is_set(notes_name)) {
      name = notes_name;
    }
  }
  // The comparison is with the value, so a note that itself says "Untitled" also gives way to the
  // record's name.
  if (name == "Untitled" && is_set(member(record, "name"))) name = member(record, "name");
  return to_text(name);
}

// Only "linear", in any letter case, gives a linear map; an absent or unknown topology counts as
// circular, which lets ranges run across the origin.
std::string convert_topology(const json& record) {
  const json& dna = member(record, "dna");
  if (is_set(dna) && !dna.is_object()) throw SnapGeneError("dna is not a map");
  const json& topology = member(dna, "topology");
  const std::string text = topology.is_null() ? std::string() : to_text(topology);
  return core::to_lower_ascii(text) == "linear" ? "linear" : "circular";
}

// The whole trimmed text has to be one number that fits 64 bits: " +12 " gives 12, while "12.5",
// "12 bp" and an empty text throw.
std::int64_t parse_decimal(std::string_view text) {
  text = core::trim_unicode(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed by hand; without this check
    // "+-5" would then read as -5.
    if (text.starts_with('-')) throw SnapGeneError("position is not a whole number");
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw SnapGeneError("position is not a whole number");
  }
  return value;
}

// A number loses its fraction; a text is read as a decimal whole number.
std::int64_t to_whole_number(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer: return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
      // Breaking out of the switch leads to the throw at the end, so a value above the signed
      // maximum is refused and does not wrap to a negative position.
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
    case json::value_t::number_float: {
      // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. The range test below is
      // negated so that NaN, which fails every comparison, is refused as well.
      const double truncated = std::trunc(value.get<double>());
      // 2^63 is exactly representable; everything below it and at or above -2^63 fits.
      if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) break;
      return static_cast<std::int64_t>(truncated);
    }
    case json::value_t::string: return parse_decimal(value.get_ref<const std::string&>());
    default: break;
  }
  throw SnapGeneError("position is not a whole number");
}

// Lower-case hexadecimal with at least two characters, a minus sign counting as one.
std::string colour_component(const json& value) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  // The unsigned test has to come first, because is_number_integer is true for unsigned values too
  // and the signed read would wrap the large ones.
  if (value.is_number_unsigned()) {
    magnitude = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    negative = number < 0;
    // Subtracting in unsigned arithmetic gives the magnitude of the lowest 64-bit value as well,
    // where negating the signed number would overflow.
    magnitude = negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  } else if (value.is_boolean()) {
    magnitude = value.get<bool>() ? 1 : 0;
  } else {
    throw SnapGeneError("colour component is not a whole number");
  }
  // A 64-bit magnitude takes at most 16 hexadecimal digits, so to_chars cannot run out of room and
  // its error code is not checked.
  char digits[17];
  const auto result = std::to_chars(digits, digits + sizeof digits, magnitude, 16);
  const std::string_view hex(digits, static_cast<std::size_t>(result.ptr - digits));
  const std::string_view sign = negative ? "-" : "";
  // 10 becomes "0a", 255 becomes "ff", and -10 becomes "-a" with no zero, since the sign already
  // fills the second place.
  const std::string_view zero_fill = sign.size() + hex.size() < 2 ? "0" : "";
  return std::string(sign) + std::string(zero_fill) + std::string(hex);
}

// A list of three or more components is joined to a "#" text, entries past the third ignored:
// [255, 0, 10] gives "#ff000a". Whatever does not start with "#" by then, a shorter list included,
// is replaced by the palette colour for `index`.
std::string convert_colour(const json& feature, std::size_t index) {
  json colour = first_set(member(feature, "color"), json(core::palette_color(index)));
  if (colour.is_array() && colour.size() >= 3) {
    std::string hex = "#";
    for (std::size_t i = 0; i < 3; ++i) hex += colour_component(colour[i]);
    colour = std::move(hex);
  }
  const std::string text = to_text(colour);
  return text.starts_with('#') ? text : std::string(core::palette_color(index));
}

// The feature's own name comes first, then a label, then `fallback`. The label is looked up in
// `qualifiers` when that is a map or unset, and on the feature itself when it is something else,
// such as a list.
json convert_feature_name(const json& feature, const std::string& fallback) {
  const json& qualifiers = member(feature, "qualifiers");
  const json& own_name = member(feature, "name");
  json name;
  if (!is_set(qualifiers) || qualifiers.is_object()) {
    const json& label = member(qualifiers, "label");
    // A qualifier with several values arrives as a list, of which the first serves as the name.
    const json& first_label = (label.is_array() && !label.empty()) ? label.front() : label;
    name = is_set(own_name) ? own_name : is_set(first_label) ? first_label : json(fallback);
  } else {
    const json& own_label = member(feature, "label");
    name = is_set(own_name) ? own_name : is_set(own_label) ? own_label : json(fallback);
  }
  // A chosen name can itself be a list; its first entry is returned as it is, of whatever JSON
  // type.
  if (name.is_array()) return name.empty() ? json(fallback) : json(name.front());
  return name;
}

// 1, 1.0, true, "+" and "forward" give "+", every other set value "-". An unset `strand`, 0
// included, falls back to `direction` and then to 1, so a feature without direction is shown as
// forward.
std::string convert_strand(const json& feature) {
  const json strand = first_set(member(feature, "strand"), first_set(member(feature, "direction"), json(1)));
  const bool forward = (strand.is_number() && strand.get<double>() == 1.0) || (strand.is_boolean() && strand.get<bool>()) ||
                       strand == "+" || strand == "forward";
  return forward ? "+" : "-";
}

// On a circular map a range whose start is after its end runs across the
// origin and stays as it is; elsewhere (a linear map, or an end before the
// first base) the two are exchanged. The start is at least 1.
void order_range(std::int64_t& start, std::int64_t& end, bool circular) {
  // On a circular map 90..10 is kept, on a linear one it becomes 10..90. A circular 5..0 is no
  // origin crossing, as 0 lies before the first base: it is exchanged to 0..5 and then raised to
  // 1..5, which is why the lower bound is applied after the exchange.
  const bool across_origin = circular && start > end && end >= 1;
  if (start > end && !across_origin) std::swap(start, end);
  start = std::max<std::int64_t>(start, 1);
}

// The parts of a feature of several segments; none for a feature of one.
std::vector<MapSegment> convert_segments(const json& element, bool circular) {
  const json& segments = member(element, "segments");
  std::vector<MapSegment> parts;
  if (!segments.is_array() || segments.size() < 2) return parts;
  for (const json& segment : segments) {
    // A segment without a start or end reads as null here and throws, unlike a feature without
    // them, which is dropped.
    MapSegment part{to_whole_number(member(segment, "start")), to_whole_number(member(segment, "end"))};
    order_range(part.start, part.end, circular);
    parts.push_back(part);
  }
  return parts;
}

// SnapGene keeps rich-text markup in some values; GenBank text has none.
std::string without_markup(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "<" is dropped up to the next ">" only when something stands between them: "<b>x</b>"
    // gives "x", while "<>" and a "<" that is never closed stay as text.
    const std::size_t close = text[i] == '<' ? text.find('>', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos && close > i + 1) {
      i = close;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// Reads the pair list and not the `qualifiers` map, so repeated names and their order are kept. An
// entry that is not a two-element list is passed over, and markup is removed from values only.
std::vector<std::pair<std::string, std::string>> convert_qualifiers(const json& element) {
  std::vector<std::pair<std::string, std::string>> qualifiers;
  const json& pairs = member(element, "qualifierList");
  if (!pairs.is_array()) return qualifiers;
  for (const json& pair : pairs) {
    if (!pair.is_array() || pair.size() != 2) continue;
    qualifiers.emplace_back(to_text(pair[0]), without_markup(to_text(pair[1])));
  }
  return qualifiers;
}

std::string convert_type(const json& element) {
  const json& type = member(element, "type");
  return type.is_string() && is_set(type) ? type.get<std::string>() : "misc_feature";
}

// The feature of the element at `index`, or nothing when it is skipped or dropped.
std::optional<MapFeature> convert_feature(const json& element, std::size_t index, bool circular) {
  if (!element.is_object()) return std::nullopt;
  // A `start` of 0 counts as unset, so `startOffset` is read in its place; the element is dropped
  // when that is null. A `startOffset` of 0 does pass and is later raised to 1. The end follows
  // the same choice.
  const json& start_value = first_set(member(element, "start"), member(element, "startOffset"));
  const json& end_value = first_set(member(element, "end"), member(element, "endOffset"));
  if (start_value.is_null() || end_value.is_null()) return std::nullopt;

  MapFeature feature;
  feature.start = to_whole_number(start_value);
  feature.end = to_whole_number(end_value);
  order_range(feature.start, feature.end, circular);
  feature.segments = convert_segments(element, circular);
  feature.type = convert_type(element);
  feature.qualifiers = convert_qualifiers(element);

  // Built after order_range, so the fallback name shows the positions the feature ends up with,
  // such as "10-90".
  const json name = convert_feature_name(element, std::to_string(feature.start) + "-" + std::to_string(feature.end));
  feature.strand = convert_strand(element);
  feature.color = convert_colour(element, index);
  feature.name = to_text(name);
  // Only the name decides, in any ASCII letter case, not the type. As this comes last, a bad
  // position or colour component in a primer feature still throws.
  if (is_set(name) && core::to_lower_ascii(feature.name).find("primer") != std::string::npos) return std::nullopt;
  return feature;
}

}  // namespace

ParsedMap parse_snapgene_to_tavrel(const json& record) {
  ParsedMap map;
  map.sequence = convert_sequence(record);
  map.name = convert_name(record);
  map.topology = convert_topology(record);
  const json& features = member(record, "features");
  // Anything but a list, an absent member included, gives a map without features.
  if (features.is_array()) {
    // The index counts every element, skipped ones too, so palette colours stay put.
    for (std::size_t index = 0; index < features.size(); ++index) {
      if (auto feature = convert_feature(features[index], index, map.topology == "circular")) {
        map.features.push_back(std::move(*feature));
      }
    }
  }
  return map;
}

// The ordered JSON type keeps members in the order they are inserted here, where the plain one
// would sort them by key.
nlohmann::ordered_json parsed_map_json(const ParsedMap& map) {
  using ordered = nlohmann::ordered_json;
  // Starting from an explicit array makes a map without features answer [] and not null.
  ordered features = ordered::array();
  for (const MapFeature& feature : map.features) {
    ordered item = {{"start", feature.start}, {"end", feature.end}, {"name", feature.name},
                    {"color", feature.color}, {"strand", feature.strand}, {"type", feature.type}};
    if (!feature.segments.empty()) {
      ordered segments = ordered::array();
      for (const MapSegment& segment : feature.segments) segments.push_back({{"start", segment.start}, {"end", segment.end}});
      item["segments"] = std::move(segments);
    }
    if (!feature.qualifiers.empty()) {
      ordered qualifiers = ordered::array();
      for (const auto& [key, value] : feature.qualifiers) qualifiers.push_back(ordered::array({key, value}));
      item["qualifiers"] = std::move(qualifiers);
    }
    features.push_back(std::move(item));
  }
  return ordered{{"name", map.name},
                 {"sequenceLength", map.sequence.size()},
                 {"sequence", map.sequence},
                 {"topology", map.topology},
                 {"features", std::move(features)}};
}

}  // namespace tavrel::analysis
