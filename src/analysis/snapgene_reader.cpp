#include "analysis/snapgene_reader.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace tavrel::analysis {
namespace {

using nlohmann::json;

// Packet kinds that the record needs; every other kind is stepped over by its length.
constexpr unsigned char kDnaPacket = 0x00;
constexpr unsigned char kNotesPacket = 0x06;
constexpr unsigned char kCookiePacket = 0x09;
constexpr unsigned char kFeaturesPacket = 0x0A;

constexpr std::string_view kCookieMagic = "SnapGene";
constexpr std::size_t kPacketHeaderSize = 5;  // kind byte, four-byte big-endian length

// Bits of the DNA packet's first byte.
constexpr unsigned char kCircularFlag = 0x01;
constexpr unsigned char kDoubleStrandedFlag = 0x02;

struct Packet {
  unsigned char kind = 0;
  std::string_view payload;
};

// Splits a file into packets; the length of each is checked against the bytes left.
class PacketCursor {
 public:
  explicit PacketCursor(std::string_view bytes) : rest_(bytes) {}

  std::optional<Packet> next() {
    if (rest_.empty()) return std::nullopt;
    if (rest_.size() < kPacketHeaderSize) throw SnapGeneError("truncated packet header");
    std::uint32_t length = 0;
    for (std::size_t i = 1; i < kPacketHeaderSize; ++i) length = (length << 8) | static_cast<unsigned char>(rest_[i]);
    const std::string_view after_header = rest_.substr(kPacketHeaderSize);
    if (length > after_header.size()) throw SnapGeneError("packet runs past the end of the file");
    Packet packet{static_cast<unsigned char>(rest_[0]), after_header.substr(0, length)};
    rest_ = after_header.substr(length);
    return packet;
  }

 private:
  std::string_view rest_;
};

pugi::xml_node parse_xml_root(pugi::xml_document& document, std::string_view payload, const char* root_name) {
  const pugi::xml_parse_result result = document.load_buffer(payload.data(), payload.size());
  if (!result) throw SnapGeneError(std::string("XML does not parse: ") + result.description());
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != root_name) throw SnapGeneError(std::string("expected XML element ") + root_name);
  return root;
}

json read_dna(std::string_view payload) {
  if (payload.empty()) throw SnapGeneError("empty DNA packet");
  const auto flags = static_cast<unsigned char>(payload[0]);
  const std::string_view sequence = payload.substr(1);
  json dna = {{"topology", (flags & kCircularFlag) ? "circular" : "linear"},
              {"strandedness", (flags & kDoubleStrandedFlag) ? "double" : "single"}};
  return {{"seq", json::binary(std::vector<std::uint8_t>(sequence.begin(), sequence.end()))}, {"dna", std::move(dna)}};
}

json read_notes(std::string_view payload) {
  pugi::xml_document document;
  const pugi::xml_node root = parse_xml_root(document, payload, "Notes");
  json notes = json::object();
  for (const pugi::xml_node element : root.children()) {
    if (element.type() != pugi::node_element) continue;
    notes.emplace(element.name(), element.child_value());  // the first of a repeated name stays
  }
  return notes;
}

std::int64_t read_position(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.front() == '-' || error != std::errc() || end != digits.data() + digits.size()) {
    throw SnapGeneError("segment range is not a pair of whole numbers");
  }
  return value;
}

struct Range {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// A segment's range: "start-end", or one position for a segment of one base.
Range read_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    const std::int64_t position = read_position(text);
    return {position, position};
  }
  return {read_position(text.substr(0, dash)), read_position(text.substr(dash + 1))};
}

// A qualifier value element holds its value in one attribute (`text`, `int`, `predef`...).
std::string qualifier_value(const pugi::xml_node value) {
  const pugi::xml_attribute attribute = value.first_attribute();
  return attribute ? attribute.value() : value.child_value();
}

// Every qualifier value in file order, one [name, value] pair per value, so
// repeated names and their order survive into a GenBank export.
json read_qualifier_list(const pugi::xml_node feature) {
  json pairs = json::array();
  for (const pugi::xml_node qualifier : feature.children("Q")) {
    const char* name = qualifier.attribute("name").value();
    bool any_value = false;
    for (const pugi::xml_node value : qualifier.children("V")) {
      pairs.push_back(json::array({name, qualifier_value(value)}));
      any_value = true;
    }
    if (!any_value) pairs.push_back(json::array({name, ""}));
  }
  return pairs;
}

json read_qualifiers(const pugi::xml_node feature) {
  json qualifiers = json::object();
  for (const pugi::xml_node qualifier : feature.children("Q")) {
    const char* name = qualifier.attribute("name").value();
    if (qualifiers.contains(name)) continue;
    json values = json::array();
    for (const pugi::xml_node value : qualifier.children("V")) values.push_back(qualifier_value(value));
    if (values.size() == 1) {
      qualifiers[name] = values.front();
    } else if (values.empty()) {
      qualifiers[name] = "";
    } else {
      qualifiers[name] = std::move(values);
    }
  }
  return qualifiers;
}

json read_feature(const pugi::xml_node feature) {
  json record = json::object();
  if (const pugi::xml_attribute name = feature.attribute("name")) record["name"] = name.value();
  if (const pugi::xml_attribute type = feature.attribute("type")) record["type"] = type.value();

  // A feature of several segments spans from its first segment's start to its last segment's end.
  std::optional<Range> first;
  std::optional<Range> last;
  pugi::xml_attribute first_color;
  json segments = json::array();
  for (const pugi::xml_node segment : feature.children("Segment")) {
    const pugi::xml_attribute range = segment.attribute("range");
    if (!range) continue;
    last = read_range(range.value());
    if (!first) {
      first = last;
      first_color = segment.attribute("color");
    }
    // A gap segment marks the space between two parts; it is no part itself.
    if (std::string_view(segment.attribute("type").value()) != "gap") {
      segments.push_back({{"start", last->start}, {"end", last->end}});
    }
  }
  if (first) {
    record["start"] = first->start;
    record["end"] = last->end;
    record["segments"] = std::move(segments);
  }

  // Directionality 1 is forward and 2 reverse; undirected and bidirectional
  // features carry no strand.
  const std::string_view directionality = feature.attribute("directionality").value();
  if (directionality == "1") record["strand"] = 1;
  if (directionality == "2") record["strand"] = -1;

  const pugi::xml_attribute own_color = feature.attribute("color");
  if (own_color) {
    record["color"] = own_color.value();
  } else if (first_color) {
    record["color"] = first_color.value();
  }
  record["qualifiers"] = read_qualifiers(feature);
  record["qualifierList"] = read_qualifier_list(feature);
  return record;
}

json read_features(std::string_view payload) {
  pugi::xml_document document;
  const pugi::xml_node root = parse_xml_root(document, payload, "Features");
  json features = json::array();
  for (const pugi::xml_node feature : root.children("Feature")) features.push_back(read_feature(feature));
  return features;
}

void read_cookie(PacketCursor& cursor) {
  const std::optional<Packet> cookie = cursor.next();
  if (!cookie || cookie->kind != kCookiePacket || !cookie->payload.starts_with(kCookieMagic)) {
    throw SnapGeneError("not a SnapGene file");
  }
}

}  // namespace

json read_snapgene(std::string_view bytes) {
  PacketCursor cursor(bytes);
  read_cookie(cursor);
  json record = json::object();
  bool has_dna = false;
  bool has_notes = false;
  bool has_features = false;
  // Only the first packet of each kind is read; a repeat is stepped over like an unknown kind.
  while (const std::optional<Packet> packet = cursor.next()) {
    if (packet->kind == kDnaPacket && !has_dna) {
      record.update(read_dna(packet->payload));
      has_dna = true;
    } else if (packet->kind == kNotesPacket && !has_notes) {
      record["notes"] = read_notes(packet->payload);
      has_notes = true;
    } else if (packet->kind == kFeaturesPacket && !has_features) {
      record["features"] = read_features(packet->payload);
      has_features = true;
    }
  }
  if (!has_dna) throw SnapGeneError("no DNA packet");
  return record;
}

}  // namespace tavrel::analysis
