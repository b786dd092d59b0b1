/*
 * Checks read_snapgene, which turns the bytes of a file into a JSON record, both alone and
 * followed by parse_snapgene_to_tavrel. Stored fixtures are compared with expected maps, and small
 * files put together in memory from a cookie, DNA, features and notes packets test single rules.
 * Damaged input comes from a table, from cutting a file at every offset and from flipping bits in
 * packet headers. For the last two, packet_ends walks the headers on its own to find where packets
 * stop.
 */
#include "analysis/snapgene_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analysis/snapgene_convert.hpp"
#include "snapgene_test_files.hpp"

namespace {

using nlohmann::json;
using tavrel::analysis::parse_snapgene_to_tavrel;
using tavrel::analysis::read_snapgene;
using tavrel::analysis::SnapGeneError;
namespace t = tavrel::testing;

// 64-bit FNV-1a, which lets the table below pin a sequence of thousands of bases with one number.
// An empty text gives the starting value unchanged.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // The XOR comes before the multiplication; the other order is FNV-1 and gives different sums.
  // The unsigned product wraps modulo 2^64 as the hash requires, and the cast stops a negative
  // char from setting the upper bits.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

struct ExpectedFeature {
  std::int64_t start;
  std::int64_t end;
  const char* name;
  const char* strand;
  const char* color;
};

struct ExpectedMap {
  const char* file;
  const char* name;
  const char* topology;
  std::size_t length;
  std::uint64_t checksum;  // FNV-1a 64 of the upper-cased DNA packet
  // Compared index by index, so the order is part of what is expected.
  std::vector<ExpectedFeature> features;
};

// Read off each file's DNA packet and features XML by hand. A range across the
// origin of the circular map (SP6 promoter, 3925-2) stays as it is; AmpR has two
// segments, 2614-3405 and 3406-3474; a feature without directionality is "+".
const ExpectedMap kFixtureMaps[] = {
    {"pFA-KanMX4.dna", "pFA6-kanMX4", "circular", 3941, 0x17468df3bb062ff8ULL,
     {{3925, 2, "SP6 promoter", "+", "#ffffff"},
      {1579, 1597, "T7 promoter", "-", "#ffffff"},
      {3475, 3579, "AmpR promoter", "-", "#ffffff"},
      {1274, 1471, "TEF terminator", "+", "#ffffff"},
      {115, 458, "TEF promoter", "+", "#ffffff"},
      {1855, 2443, "ori", "-", "#ffff00"},
      {459, 1268, "KanR", "+", "#ccffcc"},
      {2614, 3474, "AmpR", "-", "#ccffcc"},
      {115, 1471, "kanMX", "+", "#ff7f50"}}},
    {"sample-d.dna", "Untitled", "linear", 1000, 0x80c772f36672a2dbULL,
     {{500, 700, "FeatureB", "+", "#a6acb3"},
      {50, 150, "FeatureA", "+", "#ffffff"},
      {701, 720, "FeatureC", "+", "#a6acb3"},
      {721, 740, "FeatureD", "+", "#a6acb3"}}},
};

TEST(SnapGeneReader, FixturesGiveTheirHandReadMaps) {
  for (const ExpectedMap& expected : kFixtureMaps) {
    SCOPED_TRACE(expected.file);
    // Runs both stages, so a difference below can come from the reader or from the converter.
    const auto map = parse_snapgene_to_tavrel(read_snapgene(t::snapgene_fixture(expected.file)));
    EXPECT_EQ(map.name, expected.name);
    EXPECT_EQ(map.topology, expected.topology);
    EXPECT_EQ(map.sequence.size(), expected.length);
    EXPECT_EQ(fnv1a(map.sequence), expected.checksum);
    // Must stop the test on a mismatch: the loop runs to the map's size and indexes the expected
    // list, which it could otherwise overrun.
    ASSERT_EQ(map.features.size(), expected.features.size());
    for (std::size_t i = 0; i < map.features.size(); ++i) {
      SCOPED_TRACE(expected.features[i].name);
      EXPECT_EQ(map.features[i].start, expected.features[i].start);
      EXPECT_EQ(map.features[i].end, expected.features[i].end);
      EXPECT_EQ(map.features[i].name, expected.features[i].name);
      EXPECT_EQ(map.features[i].strand, expected.features[i].strand);
      EXPECT_EQ(map.features[i].color, expected.features[i].color);
    }
  }
}

TEST(SnapGeneReader, FixtureRecordKeepsQualifiersAndNotes) {
  const json record = read_snapgene(t::snapgene_fixture("sample-d.dna"));
  EXPECT_EQ(record["dna"], json({{"topology", "linear"}, {"strandedness", "double"}}));
  EXPECT_EQ(record["notes"]["Type"], "Natural");
  // A qualifier with one value is stored as plain text, while the repeated note beside it becomes
  // a list.
  EXPECT_EQ(record["features"][2]["qualifiers"]["label"], "FeatureC");
  EXPECT_EQ(record["features"][2]["qualifiers"]["note"].size(), 2u) << "two values make a list";
  EXPECT_EQ(record["features"][3]["qualifiers"]["label"], "SampleFeatureD");
  const json kanr = read_snapgene(t::snapgene_fixture("pFA-KanMX4.dna"))["features"][6];
  EXPECT_EQ(kanr["qualifiers"]["codon_start"], "1") << "an int value is kept as its text";
  EXPECT_EQ(kanr["type"], "CDS");
  // The qualifiers object is keyed and sorted by name, so it cannot show the order in the file.
  // qualifierList can: its first entry is the translation, as a pair of name and value.
  EXPECT_EQ(kanr["qualifierList"][0], json({"translation", kanr["qualifiers"]["translation"]}));
  const json ampr = read_snapgene(t::snapgene_fixture("pFA-KanMX4.dna"))["features"][7];
  EXPECT_EQ(ampr["segments"], json({{{"start", 2614}, {"end", 3405}}, {{"start", 3406}, {"end", 3474}}}));
}

TEST(SnapGeneReader, ReadsSegmentsDirectionalityAndColours) {
  // Each feature tests a different gap: no colour of its own, a range of one number, a
  // directionality of 3, and no segments at all.
  const std::string file = t::snapgene_cookie() + t::snapgene_dna("acgt", 0x02) +
                           t::snapgene_features(
                               "<Features>"
                               "<Feature name=\"split\" directionality=\"2\">"
                               "<Segment range=\"5-10\" color=\"#112233\"/><Segment range=\"20-30\" color=\"#445566\"/></Feature>"
                               "<Feature name=\"own\" color=\"#abcdef\" directionality=\"1\"><Segment range=\"7\" color=\"#000000\"/></Feature>"
                               "<Feature name=\"both ways\" directionality=\"3\"><Segment range=\"1-2\"/></Feature>"
                               "<Feature name=\"no segments\"/>"
                               "</Features>");
  const json features = read_snapgene(file)["features"];
  ASSERT_EQ(features.size(), 4u);
  // The segments 5-10 and 20-30 give the feature the range 5-30, the gap included.
  EXPECT_EQ(features[0]["start"], 5);
  EXPECT_EQ(features[0]["end"], 30);
  EXPECT_EQ(features[0]["strand"], -1);
  // The feature names no colour, so that of its first segment is used; the next feature has its
  // own, which wins over its segment's.
  EXPECT_EQ(features[0]["color"], "#112233");
  // A range of a single number is one base, so start and end are both 7.
  EXPECT_EQ(features[1]["start"], 7);
  EXPECT_EQ(features[1]["end"], 7);
  EXPECT_EQ(features[1]["strand"], 1);
  EXPECT_EQ(features[1]["color"], "#abcdef");
  // Directionality 3 leaves the key out instead of storing a third value, and the converter reads
  // a missing strand as "+".
  EXPECT_FALSE(features[2].contains("strand"));
  // The feature stays in the record without positions; the converter is the one that skips it.
  // contains is used because operator[] with an absent key is undefined on a const json.
  EXPECT_FALSE(features[3].contains("start"));
  EXPECT_FALSE(features[3].contains("color"));
}

TEST(SnapGeneReader, StepsOverUnknownPacketsAndKeepsTheFirstOfEachKind) {
  // Packets of kinds 0x0D and 0x1C are stepped over by their length alone, so the bytes of the
  // last one need not be valid text. The second DNA and notes packets differ from the first ones
  // in content, which shows that later ones neither replace nor extend them.
  const std::string file = t::snapgene_cookie() + t::snapgene_packet(0x0D, std::string(4, '\0')) +
                           t::snapgene_dna("gat", 0x01) + t::snapgene_notes("<Notes><Name>first</Name><Name>x</Name></Notes>") +
                           t::snapgene_dna("cccc", 0x00) + t::snapgene_notes("<Notes><Name>second</Name></Notes>") +
                           t::snapgene_packet(0x1C, "\xff\xfe");
  const auto map = parse_snapgene_to_tavrel(read_snapgene(file));
  EXPECT_EQ(map.sequence, "GAT");
  EXPECT_EQ(map.topology, "circular");
  // The same rule holds inside the notes: of the two Name elements the first is kept.
  EXPECT_EQ(map.name, "first");
  // A file without a features packet is complete and gives an empty list, unlike a packet that is
  // there but empty.
  EXPECT_TRUE(map.features.empty());
}

TEST(SnapGeneReader, RefusesFilesItCannotRead) {
  const std::string cookie = t::snapgene_cookie();
  const std::string dna = t::snapgene_dna("acgt");
  // Puts a good cookie and DNA packet before the features, so that a refusal can only come from
  // the XML under test.
  const auto features = [&](const char* xml) { return cookie + dna + t::snapgene_features(xml); };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Literals that contain zero bytes and are turned into a std::string here carry an explicit
  // size, since a string built from a bare pointer ends at the first zero. The length 0xFFFFFFFF
  // is 4294967295 with four bytes following, so it has to be checked against what remains. Broken
  // XML in the features or notes refuses the whole file, even though the DNA before it could be
  // read.
  const Case cases[] = {
      {"empty input", ""},
      {"text", "LOCUS       pUC19  2686 bp"},
      {"no cookie first", dna + cookie},
      {"wrong magic", t::snapgene_packet(0x09, "SnapGenf\x00\x01") + dna},
      {"cookie shorter than its magic", t::snapgene_packet(0x09, "Snap") + dna},
      {"truncated packet header", cookie + dna + std::string("\x06\x00\x00", 3)},
      {"length past the end", cookie + dna.substr(0, dna.size() - 1)},
      {"length of 4 GiB", cookie + std::string("\x00\xff\xff\xff\xff", 5) + "acgt"},
      {"empty DNA packet", cookie + t::snapgene_packet(0x00, "")},
      {"no DNA packet", cookie + t::snapgene_notes("<Notes/>")},
      {"features XML broken", features("<Features><Feature name=\"a\"></Features>")},
      {"features root of another kind", features("<Primers/>")},
      {"features packet empty", features("")},
      {"notes XML broken", cookie + dna + t::snapgene_notes("<Notes><Name>x</Notes>")},
      {"range of letters", features("<Features><Feature><Segment range=\"a-b\"/></Feature></Features>")},
      {"range without an end", features("<Features><Feature><Segment range=\"5-\"/></Feature></Features>")},
      {"negative range", features("<Features><Feature><Segment range=\"-5-10\"/></Feature></Features>")},
      {"range beyond 64 bits", features("<Features><Feature><Segment range=\"1-99999999999999999999\"/></Feature></Features>")},
  };
  for (const Case& c : cases) EXPECT_THROW(read_snapgene(c.bytes), SnapGeneError) << c.what;
}

// Offsets at which a packet ends: a file cut anywhere else is truncated.
std::set<std::size_t> packet_ends(std::string_view file) {
  std::set<std::size_t> ends;
  // Goes on while a full header of five bytes is left. The lengths are taken as they stand, so the
  // file passed in must be intact for the offsets to be right.
  for (std::size_t at = 0; at + 5 <= file.size();) {
    std::size_t length = 0;
    // The four bytes after the kind byte hold the length with the highest byte first: 0, 0, 0, 14
    // gives 14, and the packet ends at 5 + 14 = 19 when it starts the file.
    for (std::size_t i = 1; i < 5; ++i) length = (length << 8) | static_cast<unsigned char>(file[at + i]);
    at += 5 + length;
    ends.insert(at);
  }
  return ends;
}

TEST(SnapGeneReader, EveryCutInsideAPacketIsRefused) {
  const std::string file = t::snapgene_fixture("sample-d.dna");
  const std::set<std::size_t> ends = packet_ends(file);
  // The set is sorted, so its second entry is the end of the second packet.
  const std::size_t dna_end = *std::next(ends.begin());  // cookie, then the DNA packet
  // Stops short of the full size, so every prefix really lacks something.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const std::string_view prefix(file.data(), cut);
    // A cut at a packet end leaves a shorter but well-formed file, which is readable once it holds
    // the cookie and the DNA. The cut right after the cookie is also a packet end, yet it must be
    // refused because no DNA follows.
    if (ends.contains(cut) && cut >= dna_end) {
      EXPECT_NO_THROW(read_snapgene(prefix)) << cut;
    } else {
      EXPECT_THROW(read_snapgene(prefix), SnapGeneError) << cut;
    }
  }
}

TEST(SnapGeneReader, BitFlipsInPacketHeadersNeverEscapeAsAnythingElse) {
  const std::string file = t::snapgene_fixture("pFA-KanMX4.dna");
  std::size_t refused = 0;
  // Each packet end is also the start of the next header, so the header of the first packet is not
  // touched here.
  for (const std::size_t end : packet_ends(file)) {
    // No packet follows the last end, and flipping there would index past the string.
    if (end == file.size()) break;
    for (std::size_t offset = end; offset < end + 5; ++offset) {
      // Five header bytes of eight bits make 40 damaged files per packet, each from a fresh copy
      // with a single bit changed.
      for (int bit = 0; bit < 8; ++bit) {
        std::string flipped = file;
        flipped[offset] = static_cast<char>(flipped[offset] ^ (1 << bit));
        // Reading and refusing are both acceptable for a flipped header; what fails the test is an
        // exception of another type.
        try {
          (void)parse_snapgene_to_tavrel(read_snapgene(flipped));
        } catch (const SnapGeneError&) {
          ++refused;
        }
      }
    }
  }
  // The top bits of every length byte but the last make the packet run past the end.
  EXPECT_GT(refused, 0u);
  std::string flipped = file;
  // Flipping the top bit adds 2147483648 to the length, far more than the file holds, so here a
  // refusal is required and not just allowed.
  flipped[14 + 5 + 1] = static_cast<char>(flipped[14 + 5 + 1] ^ 0x80);  // DNA packet length, high byte
  EXPECT_THROW(read_snapgene(flipped), SnapGeneError);
}

// The committed fuzz corpus, replayed through the normal build.
TEST(SnapGeneReader, FuzzCorpusReplaysWithoutFindings) {
  const std::filesystem::path corpus = t::test_data_dir().parent_path().parent_path() / "fuzz" / "corpus";
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Names the corpus file in the failure output, as the loop runs many inputs through the same
    // lines.
    SCOPED_TRACE(entry.path().filename().string());
    try {
      (void)parse_snapgene_to_tavrel(read_snapgene(t::read_binary_file(entry.path())));
    } catch (const SnapGeneError&) {
    }
    ++replayed;
  }
  // Counts files that were refused as well as those that were read; fewer than two means the
  // corpus was not really replayed.
  EXPECT_GE(replayed, 2u);
}

}  // namespace
