// The stored form of plasmid documents and the file stem of plasmid names.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "plasmids/document.hpp"

namespace tavrel::plasmids {
namespace {

TEST(DocumentWriter, WritesTheStoredFormByteForByte) {
  const Document document = Document::parse(
      R"({"tavrel": true, "plasmid": {"name": "Größe-β", "len": 3, "ratio": 0.5, "big": 1e16,)"
      R"( "tiny": 1e-05, "whole": 2.0, "neg": -7}, "features": [[1, [2]], [], {}],)"
      R"( "note": "tab\there \"q\" \\ / 😀 \u007f \u0001 é"})");
  const std::string expected =
      "{\n"
      "  \"tavrel\": true,\n"
      "  \"plasmid\": {\n"
      "    \"name\": \"Gr\\u00f6\\u00dfe-\\u03b2\",\n"
      "    \"len\": 3,\n"
      "    \"ratio\": 0.5,\n"
      "    \"big\": 1e+16,\n"
      "    \"tiny\": 1e-05,\n"
      "    \"whole\": 2.0,\n"
      "    \"neg\": -7\n"
      "  },\n"
      "  \"features\": [\n"
      "    [\n"
      "      1,\n"
      "      [\n"
      "        2\n"
      "      ]\n"
      "    ],\n"
      "    [],\n"
      "    {}\n"
      "  ],\n"
      "  \"note\": \"tab\\there \\\"q\\\" \\\\ / \\ud83d\\ude00 \\u007f \\u0001 \\u00e9\"\n"
      "}";
  EXPECT_EQ(write_document(document), expected);
  // What is written reads back as the same document, members in the same order.
  EXPECT_EQ(Document::parse(write_document(document)), document);
}

TEST(DocumentWriter, KeysAreEscapedAndTopLevelScalarsStandAlone) {
  Document document = Document::object();
  document["ключ"] = Document::array();
  EXPECT_EQ(write_document(document), "{\n  \"\\u043a\\u043b\\u044e\\u0447\": []\n}");
  EXPECT_EQ(write_document(Document::object()), "{}");
  EXPECT_EQ(write_document(Document(nullptr)), "null");
}

TEST(DocumentWriter, NumbersKeepTheirKindAndRoundTrip) {
  struct Case {
    Document value;
    const char* text;
  };
  const Case cases[] = {
      {Document(0), "0"},
      {Document(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Document(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Document(0.0), "0.0"},
      {Document(-0.0), "-0.0"},
      {Document(1.5), "1.5"},
      {Document(0.1 + 0.2), "0.30000000000000004"},
      {Document(123456789.125), "123456789.125"},
      {Document(1e15), "1000000000000000.0"},
      {Document(1234567890123456.0), "1234567890123456.0"},
      {Document(1e16), "1e+16"},
      {Document(0.0001), "0.0001"},
      {Document(1.5e-05), "1.5e-05"},
      {Document(-2.5e-7), "-2.5e-07"},
      {Document(1e100), "1e+100"},
      {Document(5e-324), "5e-324"},
      {Document(1.7976931348623157e308), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    const std::string text = write_document(c.value);
    EXPECT_EQ(text, c.text);
    const Document back = Document::parse(text);
    EXPECT_EQ(back.is_number_float(), c.value.is_number_float()) << text;  // integers stay integers
    EXPECT_EQ(back, c.value) << text;
  }
}

// Far deeper than any stack could recurse: refused, never a crash.
TEST(DocumentWriter, RefusesDocumentsNestedTooDeeply) {
  const std::size_t depth = 200000;
  const Document deep = Document::parse(std::string(depth, '[') + std::string(depth, ']'));
  EXPECT_THROW(write_document(deep), std::invalid_argument);
  EXPECT_THROW(value_text(deep), std::invalid_argument);
  const std::size_t allowed = kMaxDocumentDepth;
  const Document fine = Document::parse(std::string(allowed, '[') + std::string(allowed, ']'));
  EXPECT_NO_THROW(write_document(fine));
}

// A small body nested deeply would be written as a file hundreds of times its size.
TEST(DocumentWriter, RefusesOutputThatIsMostlyIndentation) {
  std::string values;
  for (int i = 0; i < 4000; ++i) values += i == 0 ? "0" : ",0";
  const Document deep = Document::parse(std::string(400, '[') + values + std::string(400, ']'));
  EXPECT_THROW(write_document(deep), std::invalid_argument);
  // A feature-rich document is written whole.
  Document features = Document::array();
  for (int i = 0; i < 20000; ++i) {
    features.push_back({{"name", "f"}, {"start", i}, {"segments", {{{"start", i}, {"end", i + 1}}}},
                        {"qualifiers", {{"note", "x"}}}});
  }
  EXPECT_NO_THROW(write_document(Document{{"tavrel", 1}, {"features", features}}));
}

TEST(FileStem, KeepsWordCharactersOfAnyScriptAndReplacesTheRest) {
  struct Case {
    std::string name;
    std::string stem;
  };
  const Case cases[] = {
      {"pUC19", "pUC19"},
      {"my plasmid/B.2", "my_plasmid_B_2"},
      {"Δ-lacZ α", "Δ-lacZ_α"},
      {"Плазмида_1", "Плазмида_1"},
      {"質粒٣", "質粒٣"},       // CJK letters and an Arabic-Indic digit
      {"Ⅻ½", "Ⅻ½"},            // letter-like and other numbers are numbers too
      {"e\u0301", "e_"},        // a combining mark is neither letter nor number
      {"a😀b\tc", "a_b_c"},
      {"../x\\y:z", "___x_y_z"},
      {std::string(100, 'a'), std::string(80, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(file_stem(c.name), c.stem) << c.name;

  std::string cyrillic;
  for (int i = 0; i < 100; ++i) cyrillic += "ж";
  std::string cut;
  for (int i = 0; i < 80; ++i) cut += "ж";
  EXPECT_EQ(file_stem(cyrillic), cut);  // code points, not bytes

  // Letters of four bytes each: cut at a character boundary so that even the
  // numbered name stem_999.json fits a 255-byte file name.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\U00020000";
  const std::string stem = file_stem(wide);
  EXPECT_EQ(stem, wide.substr(0, 61 * 4));
  EXPECT_LE(stem.size() + std::string("_999.json").size(), 255u);
}

TEST(DocumentValues, SetValuesAndTextOfMembers) {
  for (const char* missing : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(is_set(Document::parse(missing))) << missing;
  }
  for (const char* present : {"true", "-1", "0.5", "\" \"", "[0]", "{\"a\":null}"}) {
    EXPECT_TRUE(is_set(Document::parse(present))) << present;
  }
  EXPECT_EQ(value_text(Document("x y")), "x y");
  EXPECT_EQ(value_text(Document(123)), "123");
  EXPECT_EQ(value_text(Document(true)), "true");
  EXPECT_EQ(value_text(Document::parse("[1,\"a\"]")), "[1,\"a\"]");
  EXPECT_EQ(to_upper_unicode("acgt straße"), "ACGT STRASSE");
}

}  // namespace
}  // namespace tavrel::plasmids
