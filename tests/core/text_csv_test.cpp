#include <gtest/gtest.h>

#include <fstream>

#include "core/csv.hpp"
#include "core/text.hpp"
#include "support/test_service.hpp"

namespace tavrel::core {
namespace {

TEST(TrimUnicode, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {" \t\n\v\f\rACGT\r\n", "ACGT"},
      {"\x1c\x1d\x1e\x1f" "ACGT", "ACGT"},
      {"\xC2\x85\xC2\xA0" "AC GT" "\xE1\x9A\x80", "AC GT"},                 // U+0085, U+00A0, U+1680
      {"\xE2\x80\x80\xE2\x80\x8A" "A" "\xE2\x80\xA8\xE2\x80\xA9", "A"},      // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80" "A", "A"},                     // U+202F, U+205F, U+3000
      {"\xE2\x80\x8B" "A", "\xE2\x80\x8B" "A"},                              // U+200B is not white space
      {"   ", ""},
      {"", ""},
      // Only the ends are read: ill-formed bytes read as U+FFFD, which is kept.
      {" A\xFF ", "A\xFF"},
      {"\xE2 A \xE2", "\xE2 A \xE2"},                                       // a lead byte cut short
      {" A \xE2\x80\xA8 \xC2", "A \xE2\x80\xA8 \xC2"},                 // white space before a stray byte
      {"A\xE2\x80\xA8 \xE2\x80\xA8", "A"},                              // white space past ASCII at the end
      {"\xE2\x80 A", "\xE2\x80 A"},                                       // a truncated lead byte first
      {"\xC3\xA9\t", "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
}

TEST(CountCodePoints, CountsCharactersNotBytes) {
  EXPECT_EQ(count_code_points("ACGT"), 4u);
  EXPECT_EQ(count_code_points("\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA7\xAC"), 3u);  // é € 🧬
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\xA7\xAC"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
}

TEST(ParseCsv, FollowsRfc4180AndKeepsBlankRecords) {
  using Records = std::vector<CsvRecord>;
  struct Case {
    std::string text;
    Records records;
  };
  const std::vector<Case> cases = {
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a,b\r\nc\rd\n", {{"a", "b"}, {"c"}, {"d"}}},
      {"a\n\n\nb\n", {{"a"}, {}, {}, {"b"}}},
      {"\"x, \"\"y\"\"\",z", {{"x, \"y\"", "z"}}},
      {"\"line\r\nbreak\",2\n", {{"line\r\nbreak", "2"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\"\"\n", {{""}}},
      {"a\"b,c", {{"a\"b", "c"}}},
      {"\"open", {{"open"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_csv(c.text), c.records) << c.text;
}

TEST(ReadCsvFile, SkipsByteOrderMarkAndRefusesBadText) {
  testing::TempDir dir;
  const auto path = dir.path() / "list.csv";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFname,seq\n";
  CsvFile file = read_csv_file(path);
  ASSERT_EQ(file.status, CsvFileStatus::ok);
  EXPECT_EQ(file.records, (std::vector<CsvRecord>{{"name", "seq"}}));

  std::ofstream(path, std::ios::binary) << "ok,1\nbad\xFF,2\n";
  file = read_csv_file(path);
  EXPECT_EQ(file.status, CsvFileStatus::unreadable);
  EXPECT_TRUE(file.records.empty());

  std::ofstream(path, std::ios::binary).close();
  EXPECT_EQ(read_csv_file(path).status, CsvFileStatus::ok);
  EXPECT_EQ(read_csv_file(dir.path() / "none.csv").status, CsvFileStatus::missing);
  // A directory by the list's name opens but cannot be read: no list, not an empty one.
  std::filesystem::create_directory(dir.path() / "folder.csv");
  EXPECT_EQ(read_csv_file(dir.path() / "folder.csv").status, CsvFileStatus::unreadable);

}

}  // namespace
}  // namespace tavrel::core
