// Reading folder documents for the index: the fast reader must give every row
// and every reason exactly as the general document parser and the row
// derivation give them, whatever the document holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "plasmids/folder_document.hpp"
#include "plasmids/store.hpp"

namespace tavrel::plasmids {
namespace {

// What folder indexing decides for a text, through the general parser alone.
FolderDocument read_generally(const std::string& text, std::string_view filepath) {
  if (!core::is_valid_utf8(text)) throw std::runtime_error("not UTF-8");
  if (core::trim_unicode(text).empty()) return {std::nullopt, "empty file"};
  const Document document = Document::parse(text, nullptr, false);
  if (document.is_discarded()) return {std::nullopt, "invalid JSON"};
  if (!document.is_object()) return {std::nullopt, "invalid structure"};
  if (!is_plasmid_document(document)) return {std::nullopt, "not a Tavrel plasmid"};
  return {derive_row(filepath, document), ""};
}

std::string deeply_nested(int depth) {
  return R"({"tavrel": true, "features": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(FolderDocumentReader, AgreesWithTheGeneralParserOnEveryKindOfDocument) {
  const std::vector<std::string> texts = {
      // Plain documents, as the editor writes them.
      R"({"tavrel": {"version": 1}, "plasmid": {"name": " pUC19 ", "description": "\tvector\n"}, "sequence": "acg t\nA"})",
      R"({"tavrel": true, "sequence": ["acg t", "gg", ""], "features": [{"start": 1.5e3, "end": -0}]})",
      R"({"tavrel": "x", "plasmid": {}, "sequence": null})",
      R"({"tavrel": [0], "plasmid": null})",
      "{\"tavrel\": true, \"plasmid\": {\"name\": \"Gr\\u00fc\\u00dfe \\ud83e\\uddec\"}, \"sequence\": \"a\\u00dfc\\u0000g\"}",
      "{\"tavrel\": true, \"plasmid\": {\"name\": \"\xe3\x80\x80 Gr\xc3\xbc\xc3\x9f" "e\xc2\xa0\"}, \"sequence\": \"\xc3\xa9 t\"}",
      // Repeated members: the last one counts.
      R"({"tavrel": true, "plasmid": {"name": "a", "name": "b"}, "sequence": "A", "sequence": "C"})",
      R"({"tavrel": true, "tavrel": false, "plasmid": {"name": "x"}})",
      R"({"tavrel": false, "tavrel": 1, "plasmid": {"description": "one", "description": 2}})",
      R"({"\u0074avrel": true, "plasmid": {"n\u0061me": "escaped keys"}})",
      // Members that are no plain text: numbers, booleans, containers.
      R"({"tavrel": 1, "plasmid": {"name": 42, "description": true}, "sequence": ["ac", 7, true, null]})",
      R"({"tavrel": 0.0, "plasmid": {"name": "p", "sequenceLength": 40}})",
      R"({"tavrel": -0, "plasmid": {"name": "p"}, "sequence": 0})",
      R"({"tavrel": true, "plasmid": {"name": ["a", {"b": 1.25}]}, "sequence": {"a": 1}})",
      R"({"tavrel": true, "plasmid": [], "sequence": false})",
      R"({"tavrel": {}, "plasmid": {"name": "p", "sequenceLength": 0}, "sequence": null})",
      R"({"plasmid": {"name": "only a header", "sequenceLength": 4000}})",
      R"({"plasmid": {"name": "p"}, "sequence": ""})",
      // Numbers that only the general parser reads.
      R"({"tavrel": true, "plasmid": {"name": "big"}, "size": 18446744073709551616})",
      R"({"tavrel": 123456789012345678901234567890, "plasmid": {"name": "p"}})",
      R"({"tavrel": true, "x": 1e400})",
      R"({"tavrel": true, "x": 1e-400})",
      // Texts that are no document.
      "\xef\xbb\xbf{\"tavrel\": true, \"plasmid\": {\"name\": \"after a byte order mark\"}}",
      "[1, 2]", "\"text\"", "42", "null", "[1, 2", "{} {}", "{\"tavrel\": tru}", "{\"a\": \"\\ud800\"}",
      "{\"a\": 01}", "   \n\t ", "\xe3\x80\x80\xc2\xa0\n", "\xc2\xa0{}", "\x1c", "{\"tavrel\": true}\x1c",
      deeply_nested(3000),
  };
  FolderDocumentReader reader;
  for (const std::string& text : texts) {
    std::string padded = text;
    for (const bool with_padding : {false, true}) {
      if (with_padding) padded.reserve(text.size() + 256);
      const FolderDocument expected = read_generally(text, "x.json");
      const FolderDocument found = reader.read_text(padded, "x.json");
      EXPECT_EQ(found.reason, expected.reason) << text;
      ASSERT_EQ(found.row.has_value(), expected.row.has_value()) << text;
      if (!expected.row) continue;
      EXPECT_EQ(found.row->filepath, "x.json");
      EXPECT_EQ(found.row->name, expected.row->name) << text;
      EXPECT_EQ(found.row->description, expected.row->description) << text;
      EXPECT_EQ(found.row->sequence, expected.row->sequence) << text;
      EXPECT_EQ(found.row->sequence_length, expected.row->sequence_length) << text;
    }
  }
}

TEST(FolderDocumentReader, StopsWhereTheGeneralParserStops) {
  const std::vector<std::string> stoppers = {
      R"({"tavrel": true, "plasmid": "pUC19"})",
      R"({"plasmid": [1]})",
      R"({"plasmid": "p", "sequence": "ACGT"})",
      // Not UTF-8: a Latin-1 letter, an overlong form, a surrogate, past U+10FFFF, a cut character.
      "{\"tavrel\": true, \"plasmid\": {\"name\": \"Gr\xf6\xdf" "e\"}}",
      "{\"tavrel\": true, \"x\": \"\xc0\xaf\"}",
      "{\"tavrel\": true, \"x\": \"\xed\xa0\x80\"}",
      "{\"tavrel\": true, \"x\": \"\xf4\x90\x80\x80\"}",
      "{\"tavrel\": true, \"x\": \"\xe2\x82\"}",
      "\xff",
  };
  FolderDocumentReader reader;
  for (const std::string& text : stoppers) {
    EXPECT_ANY_THROW(read_generally(text, "x.json")) << text;
    EXPECT_ANY_THROW(reader.read_text(text, "x.json")) << text;
  }
  // Noncharacters are well-formed UTF-8.
  EXPECT_TRUE(reader.read_text("{\"tavrel\": true, \"x\": \"\xef\xbf\xbf\"}", "x.json").row);
}

}  // namespace
}  // namespace tavrel::plasmids
