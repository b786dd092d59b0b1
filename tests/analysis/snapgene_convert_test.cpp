/*
 * Builds JSON records by hand, passes them to parse_snapgene_to_tavrel and checks the map that
 * comes back: its name, topology and sequence, and the positions, names, strands, colours and
 * qualifiers of its features. Much of the work is done by tables that pair an input with the value
 * expected from it and print the input's JSON on failure. only_feature wraps one element in a
 * record that has no dna map, so its cases run as on a circular map; tests that need a linear map
 * build the whole record themselves. The last test replays a directory of stored records and
 * accepts either a map or a SnapGeneError.
 */
#include "analysis/snapgene_convert.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "snapgene_test_files.hpp"

namespace {

using nlohmann::json;
using tavrel::analysis::MapFeature;
using tavrel::analysis::parse_snapgene_to_tavrel;
using tavrel::analysis::SnapGeneError;

// Colours expected for features that carry no usable colour of their own. The tests compare by
// index, so the order of the entries matters as much as their values.
constexpr const char* kPalette[] = {"#87ceeb", "#98fb98", "#ffb6c1", "#daa520",
                                    "#9370db", "#40e0d0", "#ff7f50", "#6495ed"};

// The one feature that a record holding just `element` converts to.
MapFeature only_feature(const json& element) {
  // The inner braces make a one-item list: nlohmann turns a braced list into an object only when
  // each item is itself a two-item list starting with text, and here the item is an object.
  const auto map = parse_snapgene_to_tavrel({{"features", {element}}});
  // Throws because the ASSERT macros work only in functions returning void. The exception fails
  // the calling test, and front() is never reached on an empty list.
  if (map.features.size() != 1) throw std::runtime_error("expected one feature, got " + std::to_string(map.features.size()));
  return map.features.front();
}

TEST(SnapGeneConvert, NameFallsBackFromCustomLabelToNotesNameToRecordName) {
  struct Case {
    json record;
    const char* name;
  };
  // The order tried is CustomMapLabel, Name in the notes, the record's own name, then "Untitled".
  // An empty label counts as not set, and so does a label that reads "Untitled", which is why
  // "other" wins over it. Notes that are not a map are passed over without an error.
  const Case cases[] = {
      {{{"notes", {{"CustomMapLabel", "pX"}, {"Name", "n"}}}, {"name", "other"}}, "pX"},
      {{{"notes", {{"CustomMapLabel", ""}, {"Name", "from notes"}}}, {"name", "other"}}, "from notes"},
      {{{"notes", {{"Type", "Natural"}}}, {"name", "other"}}, "other"},
      {{{"name", "other"}}, "other"},
      {json::object(), "Untitled"},
      {{{"notes", {{"CustomMapLabel", "Untitled"}}}, {"name", "other"}}, "other"},
      {{{"notes", {{"CustomMapLabel", "Untitled"}}}}, "Untitled"},
      {{{"notes", "not a map"}, {"name", "other"}}, "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_snapgene_to_tavrel(c.record).name, c.name) << c.record.dump();
}

TEST(SnapGeneConvert, TopologyIsLinearOnlyWhenTheDnaMapSaysSo) {
  EXPECT_EQ(parse_snapgene_to_tavrel({{"dna", {{"topology", "LINEAR"}}}}).topology, "linear");
  EXPECT_EQ(parse_snapgene_to_tavrel({{"dna", {{"topology", "circular"}}}}).topology, "circular");
  EXPECT_EQ(parse_snapgene_to_tavrel({{"dna", {{"strandedness", "double"}}}}).topology, "circular");
  EXPECT_EQ(parse_snapgene_to_tavrel(json::object()).topology, "circular");
  // A dna value that is present but not a map is refused, although a missing dna map or a missing
  // topology just means circular.
  EXPECT_THROW(parse_snapgene_to_tavrel({{"dna", "linear"}}), SnapGeneError);
}

TEST(SnapGeneConvert, SequenceIsIupacCleanedKeepingU) {
  // The space and the x are dropped because they are no nucleotide codes; the u is upper-cased and
  // not turned into T.
  EXPECT_EQ(parse_snapgene_to_tavrel({{"seq", "acgu nnx"}}).sequence, "ACGUNN");
  // An empty seq counts as absent, so the value under sequence is taken.
  EXPECT_EQ(parse_snapgene_to_tavrel({{"seq", ""}, {"sequence", "gat"}}).sequence, "GAT");
  const std::string bytes = "ac\xff\xfe" "gt";  // undecodable bytes are dropped with the rest
  // The record may hold the sequence as a binary value instead of text. 0xFF and 0xFE occur
  // nowhere in valid UTF-8, so they test the decoding as well as the cleaning.
  EXPECT_EQ(parse_snapgene_to_tavrel({{"seq", json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))}}).sequence,
            "ACGT");
  // Upper-casing is Unicode's: the sharp s becomes SS, the long s an S.
  EXPECT_EQ(parse_snapgene_to_tavrel({{"seq", "a\xc3\x9f\xc5\xbf\xc3\xa9"}}).sequence, "ASSS");
  EXPECT_EQ(parse_snapgene_to_tavrel(json::object()).sequence, "");
}

TEST(SnapGeneConvert, PositionsAreOrderedAndStartAtOne) {
  struct Case {
    json element;
    std::int64_t start;
    std::int64_t end;
    // Cases that leave this out run on a circular map, where a start above the end is legal.
    const char* topology = "circular";
  };
  // The exchange happens before the start is raised to 1. For 4.9 and -2.5, truncation gives 4 and
  // -2; an end below 1 is no place on the map, so the pair is exchanged even on a circular one, to
  // -2 and 4, and becomes 1-4. Raising first would have given 4-1, a range across the origin. A
  // start of 0 is treated as not set and the offset is read instead, whose 0 is accepted and
  // raised to 1.
  const Case cases[] = {
      {{{"start", 10}, {"end", 5}}, 5, 10, "linear"},
      {{{"start", 10}, {"end", 5}}, 10, 5},  // on a circular map it runs across the origin
      {{{"start", "3925"}, {"end", 2}}, 3925, 2},
      {{{"start", -3}, {"end", 20}}, 1, 20},
      {{{"start", 0}, {"startOffset", 0}, {"end", 20}}, 1, 20},
      {{{"startOffset", 7}, {"endOffset", "9"}}, 7, 9},
      {{{"start", 4.9}, {"end", -2.5}}, 1, 4},  // fractions truncate toward zero, then the exchange
      {{{"start", " +12 "}, {"end", "30"}}, 12, 30},
      {{{"start", 5}, {"end", -8}}, 1, 5},
  };
  for (const Case& c : cases) {
    const auto map = parse_snapgene_to_tavrel({{"dna", {{"topology", c.topology}}}, {"features", {c.element}}});
    // Ends the test on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(map.features.size(), 1u) << c.element.dump();
    const MapFeature& feature = map.features.front();
    EXPECT_EQ(feature.start, c.start) << c.element.dump();
    EXPECT_EQ(feature.end, c.end) << c.element.dump();
  }
}

TEST(SnapGeneConvert, KeepsTypeSegmentsAndQualifiersInFileOrder) {
  // The qualifier list is spelled with json::array because plain braces around pairs that begin
  // with text would become an object, and the two "note" entries would collapse into one key.
  const json element = {{"type", "CDS"},
                         {"start", 900},
                         {"end", 30},
                         {"segments", {{{"start", 900}, {"end", 990}}, {{"start", 995}, {"end", 30}}}},
                         {"qualifierList", json::array({json::array({"gene", "bla"}), json::array({"note", "<html><b>first</b></html>"}),
                                                       json::array({"note", "second"})})}};
  const MapFeature circular = only_feature(element);
  EXPECT_EQ(circular.type, "CDS");
  ASSERT_EQ(circular.segments.size(), 2u);
  EXPECT_EQ(circular.segments[1].start, 995);
  EXPECT_EQ(circular.segments[1].end, 30);
  // The markup around "first" is stripped, and the repeated "note" stays as two entries in their
  // order.
  const std::vector<std::pair<std::string, std::string>> qualifiers = {{"gene", "bla"}, {"note", "first"}, {"note", "second"}};
  EXPECT_EQ(circular.qualifiers, qualifiers);

  const auto linear = parse_snapgene_to_tavrel({{"dna", {{"topology", "linear"}}}, {"features", {element}}});
  // The second segment, 995-30, crosses the origin on the circular map and becomes 30-995 here.
  EXPECT_EQ(linear.features[0].segments[1].start, 30) << "a linear map exchanges each segment's numbers";
  EXPECT_EQ(only_feature({{"start", 1}, {"end", 2}, {"segments", {{{"start", 1}, {"end", 2}}}}}).segments.size(), 0u)
      << "one part needs no segment list";
  EXPECT_EQ(only_feature({{"start", 1}, {"end", 2}}).type, "misc_feature");
}

TEST(SnapGeneConvert, ElementsWithoutBothPositionsAreSkipped) {
  const json features = {{{"start", 0}, {"end", 20}},           // a start of 0 falls through to the absent offset
                         {{"start", 3}},                        // no end
                         {{"start", nullptr}, {"end", 9}},       // a null start
                         "not a map",
                         {{"start", 1}, {"end", 2}}};
  // Just the fifth element has both positions. It sits at index 4, which decides its colour below.
  // The first one differs from the 0-20 case in the positions table only by having no startOffset
  // to fall back on.
  const auto map = parse_snapgene_to_tavrel({{"features", features}});
  ASSERT_EQ(map.features.size(), 1u);
  EXPECT_EQ(map.features[0].color, kPalette[4]) << "skipped elements still count for the palette";
}

TEST(SnapGeneConvert, UnreadablePositionsOrColoursFailTheImport) {
  // A missing or null position only drops its element, but one that is present and unreadable
  // rejects the whole record. 99999999999999999999 is refused because it exceeds the signed 64-bit
  // maximum of about 9.2e18. A list of three colour components must hold integers, whereas a list
  // that is too short merely falls back to the palette.
  const json elements[] = {
      {{"start", "12a"}, {"end", 20}},
      {{"start", "99999999999999999999"}, {"end", 20}},
      {{"start", 1e300}, {"end", 20}},
      {{"start", {1, 2}}, {"end", 20}},
      {{"start", 1}, {"end", 20}, {"color", {255, 0.5, 0}}},
      {{"start", 1}, {"end", 20}, {"color", {255, "00", 0}}},
  };
  for (const json& element : elements) {
    EXPECT_THROW(parse_snapgene_to_tavrel({{"features", {element}}}), SnapGeneError) << element.dump();
  }
}

TEST(SnapGeneConvert, NameComesFromNameThenLabelThenPositions) {
  struct Case {
    json element;
    const char* name;
  };
  const json at = {{"start", 5}, {"end", 10}};
  // Works on a copy of the 5-10 element, so cases don't affect each other; keys in extra replace
  // those already there.
  const auto with = [&](json extra) {
    json element = at;
    element.update(extra);
    return element;
  };
  // An end of 0.0 counts as not set like an integer 0, so endOffset supplies the 5 in "10-5". The
  // element's own label is read only if qualifiers is not a map; once it is a map, an empty or
  // missing label there leads straight to the positions. Lists give their first item, and a number
  // is turned into text.
  const Case cases[] = {
      {at, "5-10"},
      {{{"start", 10}, {"end", 0.0}, {"endOffset", 5}}, "10-5"},  // across the origin of the (circular) map
      {with({{"name", "own"}, {"qualifiers", {{"label", "label"}}}}), "own"},
      {with({{"qualifiers", {{"label", {"first", "second"}}}}}), "first"},
      {with({{"qualifiers", {{"label", json::array()}}}}), "5-10"},
      {with({{"qualifiers", {{"label", {""}}}}}), "5-10"},
      {with({{"label", "ignored while qualifiers is a map"}}), "5-10"},
      {with({{"qualifiers", "not a map"}, {"label", "own label"}}), "own label"},
      {with({{"qualifiers", {1}}, {"label", {"listed", "x"}}}), "listed"},
      {with({{"name", json::array({"a", "b"})}}), "a"},
      {with({{"name", 42}}), "42"},
  };
  for (const Case& c : cases) EXPECT_EQ(only_feature(c.element).name, c.name) << c.element.dump();
}

TEST(SnapGeneConvert, StrandIsForwardOnlyForOnePlusOrForward) {
  struct Case {
    json element;
    const char* strand;
  };
  // An element with neither strand nor direction is forward, but a value that is set and not
  // recognised is reverse: the number 2 and even the text "1" give "-". A strand of 0 counts as
  // not set, so direction decides.
  const Case cases[] = {
      {{{"strand", -1}}, "-"},        {{{"strand", "forward"}}, "+"}, {json::object(), "+"},
      {{{"strand", 0}, {"direction", -1}}, "-"},                       {{{"strand", 1}}, "+"},
      {{{"strand", "+"}}, "+"},       {{{"strand", "-"}}, "-"},       {{{"strand", 2}}, "-"},
      {{{"strand", "1"}}, "-"},       {{{"direction", "forward"}}, "+"}, {{{"strand", "reverse"}}, "-"},
  };
  for (const Case& c : cases) {
    json element = c.element;
    // Positions are added because an element without them would be skipped; c.element stays
    // unchanged for the failure message.
    element.update({{"start", 1}, {"end", 2}});
    EXPECT_EQ(only_feature(element).strand, c.strand) << c.element.dump();
  }
}

TEST(SnapGeneConvert, ColourIsHashTextOrRgbListElsePaletteByIndex) {
  struct Case {
    json colour;
    std::string expected;
  };
  // List components are written in hex with at least two digits: 128 gives 80, 256 gives 100, 4095
  // gives fff. A fourth component is ignored. Values that are neither "#" text nor a list of three
  // or more take the palette colour of index 0, as the element is the only one in its record.
  const Case cases[] = {
      {{255, 0, 128}, "#ff0080"},
      {{1, 2, 3, 4}, "#010203"},
      {{256, 4095, -1}, "#100fff-1"},  // components are not limited to a byte
      {"#ABCDEF", "#ABCDEF"},
      {"#zz", "#zz"},                  // taken unchanged after the "#"
      {"red", kPalette[0]},
      {{1, 2}, kPalette[0]},
      {12, kPalette[0]},
      {"", kPalette[0]},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(only_feature({{"start", 1}, {"end", 2}, {"color", c.colour}}).color, c.expected) << c.colour.dump();
  }
}

TEST(SnapGeneConvert, PrimersAreDroppedAndLaterFeaturesKeepTheirPaletteIndex) {
  // The word "primer" is matched in any letter case and in the name finally chosen, so a label in
  // the qualifiers drops its element too. Elements 1 and 2 go, which leaves "ori" second in the
  // result but still coloured by its index 3.
  const json features = {{{"start", 1}, {"end", 2}},
                         {{"start", 1}, {"end", 2}, {"name", "M13 fwd Primer"}},
                         {{"start", 1}, {"end", 2}, {"qualifiers", {{"label", "PRIMER_BIND site"}}}},
                         {{"start", 1}, {"end", 2}, {"name", "ori"}},
                         {{"start", 1}, {"end", 2}, {"name", "red"}, {"color", "red"}}};
  const auto map = parse_snapgene_to_tavrel({{"features", features}});
  ASSERT_EQ(map.features.size(), 3u);
  EXPECT_EQ(map.features[0].color, kPalette[0]);
  EXPECT_EQ(map.features[1].name, "ori");
  EXPECT_EQ(map.features[1].color, kPalette[3]);
  EXPECT_EQ(map.features[2].color, kPalette[4]);
  // The palette wraps after eight.
  json many = json::array();
  for (int i = 0; i < 10; ++i) many.push_back({{"start", 1}, {"end", 2}});
  // The tenth element has index 9, and 9 modulo 8 is 1.
  EXPECT_EQ(parse_snapgene_to_tavrel({{"features", many}}).features[9].color, kPalette[1]);
}

// The committed converter fuzz corpus, replayed through the normal build.
TEST(SnapGeneConvert, RecordFuzzCorpusReplaysWithoutFindings) {
  const auto corpus = tavrel::testing::test_data_dir().parent_path().parent_path() / "fuzz" / "corpus-record";
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // The false argument makes parse return a discarded value on bad text instead of throwing.
    const json record = json::parse(tavrel::testing::read_binary_file(entry.path()), nullptr, false);
    if (record.is_discarded()) continue;  // the target passes over text that is not JSON
    // SnapGeneError is the one accepted way to refuse a record; an exception of another type
    // leaves the test body and fails the test.
    try {
      (void)parse_snapgene_to_tavrel(record);
    } catch (const SnapGeneError&) {
    }
    ++replayed;
  }
  // Refused records count as replayed too. The lower bound keeps the test from passing on an empty
  // directory.
  EXPECT_GE(replayed, 2u);
}

}  // namespace
