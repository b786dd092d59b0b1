/*
 * Turns FASTA, plain or GenBank text into sequence records and into a Reference that knows its
 * place on a map. A leading LOCUS line sends the text to the GenBank parser; other text is split
 * into FASTA records, whose header keys and feature lines then fill in the Reference. Reading from
 * a file first refuses bytes that are not text and then follows the same path. Both parsers set
 * the start position and the map length, which the position methods later combine to number bases,
 * wrapping at the map's end when its length is known.
 */
#include "aligner/core/reference.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::aligner {
namespace fs = std::filesystem;
namespace {

struct FastaRecord {
  // Unset means that letters or comments came before any '>' line; a bare '>' gives a set but
  // empty header. Callers fall back to their own name in both cases.
  std::optional<std::string> header;  // without the '>'
  std::vector<std::string> comments;  // ';' lines, without the ';'
  std::string letters;
};

// Collects lines into the latest record, so a sequence folded over many lines ends up as one
// string. Letters are not cleaned here, and a header followed by no bases still yields a record,
// which the callers filter out.
std::vector<FastaRecord> split_fasta(std::string_view text) {
  std::vector<FastaRecord> records;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view trimmed = core::trim_unicode(line);
    if (trimmed.starts_with('>')) {
      records.push_back(FastaRecord{std::string(core::trim_unicode(trimmed.substr(1))), {}, {}});
      continue;
    }
    if (trimmed.empty()) continue;
    // Without this, back() below would be called on an empty vector.
    if (records.empty()) records.emplace_back();  // plain text, or lines before the first header
    if (trimmed.starts_with(';')) records.back().comments.emplace_back(trimmed.substr(1));
    else records.back().letters += trimmed;
  }
  return records;
}

// Empty parts are dropped, so ",10..20,,30..40," gives just the two ranges. Both the GenBank
// locations and the header tokens rely on this.
std::vector<std::string> split_on(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    // When no separator is left, find returns npos and min turns it into the text's end; the last
    // part is then stored and from moves past the size, which ends the loop.
    const std::size_t to = std::min(text.find(separator, from), text.size());
    if (to > from) parts.emplace_back(text.substr(from, to - from));
    from = to + 1;
  }
  return parts;
}

// Stores RNA as DNA, so that reads and reference share one alphabet. The replacement looks for
// upper-case U and so has to follow the cleaning.
std::string clean_bases(std::string_view letters) {
  std::string bases = core::iupac_clean(letters);
  std::replace(bases.begin(), bases.end(), 'U', 'T');
  return bases;
}

// Accepts a number only if it fills the whole text: "4712" passes, while "4712bp", " 4712", an
// empty text or a value too large for long give nullopt. A minus sign is accepted, so callers
// check the lower bound themselves.
std::optional<long> whole_number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "2587..4712" or "7" as a pair of positions.
std::optional<std::pair<long, long>> parse_range(std::string_view text) {
  // Without dots this is npos, and substr(0, npos) below is then the whole text, so "7" becomes
  // the pair 7, 7.
  const std::size_t dots = text.find("..");
  const std::optional<long> first = whole_number(text.substr(0, dots));
  const std::optional<long> last = dots == std::string_view::npos ? first : whole_number(text.substr(dots + 2));
  // Positions start at 1. A last position below the first is let through on purpose, since
  // "4500..200" is how a range across the origin is written.
  if (!first || !last || *first < 1 || *last < 1) return std::nullopt;
  return std::make_pair(*first, *last);
}

// A part that does not parse is skipped without failing the rest: "1..5,x,9" gives 1..5 and 9..9.
// An empty result tells the caller that no usable position was found.
std::vector<std::pair<long, long>> parse_segments(std::string_view text) {
  std::vector<std::pair<long, long>> segments;
  for (const std::string& part : split_on(text, ',')) {
    if (const auto range = parse_range(core::trim_unicode(part))) segments.push_back(*range);
  }
  return segments;
}

// The editor's header: a name, then `range=`, `length=`, `topology=` and,
// last, `map=` (the map name, which may hold spaces).
void apply_header(std::string_view header, Reference& reference) {
  // The leading space makes a key count only at the start of a word, so a name that merely
  // contains "length=" inside a word is not cut there.
  static const std::vector<std::string> kKeys = {" range=", " length=", " topology=", " map="};
  std::size_t name_end = header.size();
  // A missing key gives npos, the largest value, so min ignores it and the name ends at the
  // earliest key present.
  for (const std::string& key : kKeys) name_end = std::min(name_end, header.find(key));
  if (name_end == 0 || name_end == header.size()) return;  // no keys: the whole line names the stretch
  reference.record.name = std::string(core::trim_unicode(header.substr(0, name_end)));
  // The map name is cut off first and runs to the end of the header. It may hold spaces, so it
  // must not reach the split into tokens below.
  const std::size_t map_at = header.find(" map=");
  if (map_at != std::string_view::npos) reference.map_name = std::string(core::trim_unicode(header.substr(map_at + 5)));
  const std::string_view keys = header.substr(name_end, map_at == std::string_view::npos ? header.size() - name_end
                                                                                         : map_at - name_end);
  long range_first = 0, range_last = 0;
  for (const std::string& token : split_on(keys, ' ')) {
    if (token.starts_with("range=")) {
      // An unreadable range leaves both values at 0, which no valid range can have, and is treated
      // below like a missing one.
      if (const auto range = parse_range(std::string_view(token).substr(6))) std::tie(range_first, range_last) = *range;
    } else if (token.starts_with("length=")) {
      reference.map_length = whole_number(std::string_view(token).substr(7)).value_or(0);
    } else if (token == "topology=circular") {
      reference.circular = true;
    }
  }
  // Without a range the stretch keeps its default start at 1, while a length or topology already
  // read stays in place.
  if (range_first == 0) return;
  reference.first = range_first;
  // A range that wraps needs the map length; without one the positions just count on.
  if (range_last < range_first && reference.map_length < range_first) reference.map_length = 0;
  // A start beyond the map's end contradicts the length, so both are dropped: range=5000..5100
  // with length=4712 ends up as positions counted from 1 on a map of unknown length.
  if (reference.map_length > 0 && range_first > reference.map_length) {
    reference.first = 1;
    reference.map_length = 0;
  }
}

// ";feature CDS - 2650..3300 lacZ alpha": type, strand, segments, name.
std::optional<MapFeature> parse_feature_line(std::string_view line) {
  // The text arrives without its ';' and must start with the word itself: "; feature" with a space
  // after the semicolon is an ordinary comment.
  if (!line.starts_with("feature ")) return std::nullopt;
  std::istringstream fields{std::string(line.substr(8))};
  MapFeature feature;
  std::string strand, segments;
  if (!(fields >> feature.type >> strand >> segments)) return std::nullopt;
  if (strand != "+" && strand != "-") return std::nullopt;
  feature.strand = strand[0];
  feature.segments = parse_segments(segments);
  // The stream has consumed three words, so the rest of the line, spaces included, is the name:
  // "lacZ alpha" in the example above.
  std::getline(fields, feature.name);
  feature.name = std::string(core::trim_unicode(feature.name));
  if (feature.name.empty()) feature.name = feature.type;
  if (feature.segments.empty()) return std::nullopt;
  return feature;
}

// ---- GenBank ------------------------------------------------------------------

bool is_genbank(std::string_view text) {
  // Skips white space and the three bytes of a UTF-8 byte order mark, which would otherwise hide
  // the LOCUS word from the test.
  const std::size_t first = text.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  return first != std::string_view::npos && text.substr(first).starts_with("LOCUS ");
}

// Looks up the first "/key=" in the joined qualifier text. A quoted value runs to the next quote
// and may hold spaces and slashes; a bare one stops at a space or slash. From ' /gene="lacZ"
// /codon_start=1', gene gives lacZ and codon_start gives 1. A missing key gives an empty string.
std::string qualifier_value(const std::string& qualifiers, const std::string& key) {
  const std::size_t at = qualifiers.find("/" + key + "=");
  if (at == std::string::npos) return {};
  // The 2 stands for the '/' and the '=' around the key.
  std::size_t from = at + key.size() + 2;
  std::size_t to;
  if (from < qualifiers.size() && qualifiers[from] == '"') {
    ++from;
    to = qualifiers.find('"', from);
  } else {
    to = qualifiers.find_first_of(" /", from);
  }
  return std::string(core::trim_unicode(qualifiers.substr(from, to == std::string::npos ? std::string::npos : to - from)));
}

MapFeature genbank_feature(const std::string& key, const std::string& location, const std::string& qualifiers) {
  MapFeature feature;
  feature.type = key;
  feature.strand = location.find("complement(") != std::string::npos ? '-' : '+';
  // Reduces the location to what parse_segments reads. Brackets become commas and other characters
  // vanish, so "complement(join(<10..20,30..>40))" turns into ",,10..20,30..40,,", which gives
  // 10..20 and 30..40.
  std::string ranges;
  for (const char c : location) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',') ranges += c;
    else if (c == '(' || c == ')') ranges += ',';
  }
  feature.segments = parse_segments(ranges);
  // Tried in this order, and the first one with a value names the feature; the feature key is the
  // last resort.
  for (const char* name_key : {"label", "gene", "product", "note"}) {
    feature.name = qualifier_value(qualifiers, name_key);
    if (!feature.name.empty()) break;
  }
  if (feature.name.empty()) feature.name = key;
  return feature;
}

// Walks the lines through three sections. A feature spans several lines, so its key, location and
// qualifiers are gathered until the next key or ORIGIN shows that it is complete. Only the first
// entry of the text is read, since "//" ends the loop.
Reference parse_genbank(std::string_view text, const std::string& fallback_name) {
  Reference reference;
  reference.record.name = fallback_name;
  std::istringstream lines{std::string(text)};
  enum class Section { header, features, origin } section = Section::header;
  std::string key, location, qualifiers, letters;
  bool in_location = false;
  // Stores the gathered feature, if it has a usable segment, and clears the buffers for the next
  // one. The empty key makes the call before the first feature harmless.
  const auto flush_feature = [&] {
    if (!key.empty()) {
      MapFeature feature = genbank_feature(key, location, qualifiers);
      if (!feature.segments.empty()) reference.features.push_back(std::move(feature));
    }
    key.clear(), location.clear(), qualifiers.clear();
  };
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("LOCUS")) {
      std::istringstream fields(line);
      std::string locus, name;
      fields >> locus >> name;
      if (!name.empty()) reference.map_name = reference.record.name = name;
      reference.circular = line.find(" circular") != std::string::npos;
    } else if (line.starts_with("FEATURES")) {
      section = Section::features;
    } else if (line.starts_with("ORIGIN")) {
      // The last feature has no following key to flush it, so ORIGIN does.
      flush_feature();
      section = Section::origin;
    } else if (line.starts_with("//")) {
      break;
    } else if (section == Section::features && line.size() > 21) {
      // The feature table has fixed columns: the first 21 hold the key, or blanks on a
      // continuation line, and the rest holds the location or qualifiers.
      const std::string head = std::string(core::trim_unicode(line.substr(0, 21)));
      const std::string rest = std::string(core::trim_unicode(line.substr(21)));
      if (!head.empty()) {
        flush_feature();
        key = head, location = rest, in_location = true;
      } else if (rest.starts_with('/')) {
        in_location = false;
        qualifiers += " " + rest;
      } else if (in_location) {
        // Joined without a space, so a location broken after a comma, "join(1..5," and "9..12)",
        // reads as one.
        location += rest;
      } else {
        qualifiers += " " + rest;
      }
    } else if (section == Section::origin) {
      // The position numbers and spaces of the sequence lines are gathered too; clean_bases
      // removes them at the end.
      letters += line;
    }
  }
  reference.record.bases = clean_bases(letters);
  if (reference.record.bases.empty()) throw InputError("no sequence found in the GenBank text of " + fallback_name);
  // The text holds the whole map, so its length is the number of bases and first stays at 1.
  reference.map_length = static_cast<long>(reference.record.bases.size());
  return reference;
}

}  // namespace

// Works from a zero-based offset so that the remainder wraps correctly. With first 4500 and
// map_length 4712, index 212 gives 4711 % 4712 + 1 = 4712 and index 213 gives 0 + 1 = 1. The wrap
// depends on map_length alone, not on the circular flag.
long Reference::position_of(std::size_t index) const {
  const long offset = first - 1 + static_cast<long>(index);
  return map_length > 0 ? offset % map_length + 1 : offset + 1;
}

// With first 4500 on a map of 4712, a stretch of 413 bases ends at offset 4911, which wraps to
// 200, hence "4500..200".
std::string Reference::range_text() const {
  if (record.bases.empty()) return {};
  return std::to_string(position_of(0)) + ".." + std::to_string(position_of(record.bases.size() - 1));
}

std::vector<SequenceRecord> parse_sequence_records(std::string_view text, const std::string& fallback_name) {
  std::vector<SequenceRecord> records;
  for (const FastaRecord& fasta : split_fasta(text)) {
    SequenceRecord record;
    record.name = fasta.header && !fasta.header->empty() ? *fasta.header : fallback_name;
    record.bases = clean_bases(fasta.letters);
    if (!record.bases.empty()) records.push_back(std::move(record));
  }
  if (records.empty()) throw InputError("no sequence found in " + fallback_name);
  if (records.size() > 1) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Keeps nameless records apart. The number is the place among the records that hold bases,
      // so skipped empty ones do not count.
      if (records[i].name == fallback_name) records[i].name += " #" + std::to_string(i + 1);
    }
  }
  return records;
}

std::size_t count_reference_records(std::string_view text) {
  if (is_genbank(text)) return 1;
  const std::vector<FastaRecord> records = split_fasta(text);
  // Applies the same test as parse_reference_text, so that each index below this count is one that
  // function accepts for the same FASTA text.
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const FastaRecord& record) {
    return !clean_bases(record.letters).empty();
  }));
}

Reference parse_reference_text(std::string_view text, const std::string& fallback_name, std::size_t record_index) {
  if (is_genbank(text)) return parse_genbank(text, fallback_name);
  std::vector<FastaRecord> records = split_fasta(text);
  // Empty records go before the index is used, so record_index counts only records with bases.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const FastaRecord& record) { return clean_bases(record.letters).empty(); }),
                records.end());
  if (records.empty()) throw InputError("no sequence found in " + fallback_name);
  if (record_index >= records.size()) {
    // The index is zero-based but the message counts from 1: index 2 in a text of two records
    // reads "holds 2 records, not 3".
    throw InputError(fallback_name + " holds " + std::to_string(records.size()) + " records, not " +
                     std::to_string(record_index + 1));
  }
  const FastaRecord& fasta = records[record_index];
  Reference reference;
  reference.record.name = fasta.header && !fasta.header->empty() ? *fasta.header : fallback_name;
  reference.record.bases = clean_bases(fasta.letters);
  // Runs after the name is set, because a header with keys replaces the full line by the part
  // before the first key.
  if (fasta.header) apply_header(*fasta.header, reference);
  for (const std::string& comment : fasta.comments) {
    if (std::optional<MapFeature> feature = parse_feature_line(comment)) reference.features.push_back(std::move(*feature));
  }
  return reference;
}

Reference read_reference_file(const fs::path& path, std::size_t record_index) {
  std::error_code error;
  // The error_code overload reports failure by returning false instead of throwing, so a missing
  // path and a directory both end in this InputError.
  if (!fs::is_regular_file(path, error)) throw InputError("cannot read " + path.string() + ": no such file");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw InputError("cannot read " + path.string());
  const std::string text = bytes.str();
  // A zero byte or invalid UTF-8 means that the file is not text, so it is refused here rather
  // than searched for bases.
  if (text.find('\0') != std::string::npos || !core::is_valid_utf8(text)) {
    throw InputError("unknown file format: " + path.string() + " (expected FASTA, GenBank or plain text)");
  }
  try {
    return parse_reference_text(text, path.filename().string(), record_index);
  } catch (const InputError& failure) {
    // The parser knows just the file's name; the full path is added here for the user.
    throw InputError(std::string(failure.what()) + " (" + path.string() + ")");
  }
}

Reference plain_reference(SequenceRecord record) {
  Reference reference;
  reference.record = std::move(record);
  return reference;
}

}  // namespace tavrel::aligner
