/*
 * Checks how motif text is split into headers and rows, how names are derived, and when
 * MotifReader reuses a list it has read. The text tests call parse_meme_text on strings; the file
 * tests rewrite files in a temporary folder between reads, so the number of motifs returned shows
 * whether the cache or the disk answered. The order of writes and reads in those tests is
 * therefore part of what they check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/test_service.hpp"
#include "tfbs/motifs.hpp"

namespace tavrel::tfbs {
namespace {

namespace fs = std::filesystem;

// The first line is no matrix row, because its first four fields are not all numbers; two rows
// remain.
const char kRows[] = "letter-probability matrix: alength= 4 w= 2\n0.1 0.2 0.3 0.4\n1 0 0 0\n";

struct ReadCase {
  const char* what;
  std::string text;
  std::vector<std::string> ids;  // motifs read, in order
};

TEST(MotifReader, HeaderAndBodyRules) {
  const std::string rows = kRows;
  // A header needs the exact word MOTIF, an identifier and a name. Rows count only while a body is
  // open, so an empty line straight after the header leaves the motif without rows and it is
  // dropped. The last row of a text needs no line end.
  const std::vector<ReadCase> cases = {
      {"only header lines", "MEME version 4\n\nALPHABET= ACGT\n", {}},
      {"keyword and identifier alone", "MOTIF X\n" + rows, {}},
      {"empty line after the header", "MOTIF A a\n\n" + rows, {}},
      {"next header ends the body", "MOTIF A a\n" + rows + "MOTIF B b\n" + rows, {"A", "B"}},
      {"invalid MOTIF line still ends a body", "MOTIF A a\n0.1 0.2 0.3 0.4\nMOTIF X\n1 0 0 0\n", {"A"}},
      {"lower-case keyword", "motif A a\n" + rows, {}},
      {"URL ends the body", "MOTIF A a\n0 1 0 0\nURL x\n1 0 0 0\nMOTIF B b\n1 0 0 0\n", {"A", "B"}},
      {"> ends the body", "MOTIF A a\n0 1 0 0\n>x\n", {"A"}},
      {"byte-order mark keeps the first line from being a header", "\xEF\xBB\xBFMOTIF A a\n" + rows, {}},
      {"motif without rows is dropped", "MOTIF A a\nletter-probability\nMOTIF B b\n1 0 0 0", {"B"}},
      {"white space around the header", "  \tMOTIF\t A  a b  \n" + rows, {"A"}},
  };
  for (const ReadCase& c : cases) {
    std::vector<std::string> ids;
    // Compares identifiers only; the values in the rows are the subject of the next test.
    for (const MotifRecord& motif : parse_meme_text(c.text)) ids.push_back(motif.id);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
}

TEST(MotifReader, RowsAreReadAsWrittenAndBadLinesPassedOver) {
  const MotifList motifs = parse_meme_text(
      "MOTIF A a\n"
      "letter-probability matrix: 1 2 3 4\n"
      "0.1 0.2 0.3\n"           // three numbers: passed over
      "A C G T\n"               // four fields, no numbers: passed over
      "10 -2 .5 1e-1 99 x\n"    // fifth field and later ignored
      "1. +2 3E2 4\n"
      "0.1 0.2 0.3 inf\n"       // a word is no number
      "0.1 0.2 0.3 \xFF\n"      // undecodable byte: no number
      "0\xC2\xA0" "1 2 3\n");   // no-break space separates fields
  ASSERT_EQ(motifs.size(), 1u);
  // Values are kept as written, without a range check or scaling to a sum of 1, so 10 and -2
  // survive. In the text above, the no-break space is a separate literal because "\xA0" followed
  // directly by 1 would be read as one longer hex escape.
  const Matrix expected = {{10, -2, 0.5, 0.1}, {1, 2, 300, 4}, {0, 1, 2, 3}};
  EXPECT_EQ(motifs[0].pfm, expected);
  // The width is the number of rows accepted, not a figure taken from the text.
  EXPECT_EQ(motifs[0].width, 3u);
}

TEST(MotifReader, LineEndsReadAlike) {
  const std::string unix_text = "MOTIF A a\n0 1 0 0\n\nMOTIF B b\n1 0 0 0\n";
  std::string crlf, cr;
  for (char c : unix_text) {
    // If "\r\n" counted as two line ends, an empty line would follow each header and both motifs
    // would be lost.
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  const MotifList expected = parse_meme_text(unix_text);
  ASSERT_EQ(expected.size(), 2u);
  for (const std::string& text : {crlf, cr}) {
    const MotifList motifs = parse_meme_text(text);
    ASSERT_EQ(motifs.size(), 2u);
    EXPECT_EQ(motifs[1].pfm, expected[1].pfm);
    EXPECT_EQ(motifs[1].name, "b");
  }
}

TEST(MotifReader, NameRule) {
  // The cases fit one rule: drop the text up to the first dot, then any groups of digits with a
  // dot, as long as something remains, and trim white space. So "SOX2.1" gives "1", "1.2." gives
  // "2.", and "X." leaves nothing and falls back to the identifier.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MA0004.1 Arnt", "Arnt"},     {"M1 1.2.3.FOXA1", "FOXA1"}, {"M2 SOX2.1", "1"},
      {"M3 Homo.12.CTCF", "CTCF"},   {"M4 1.2.", "2."},           {"M5 X.", "M5"},
      {"M6 two words here", "two words here"}, {"M7 2.3. FOXA1", "FOXA1"}, {"M8 a. 7.b", "7.b"},
      {"M9 x.\xD9\xA3.TP53", "TP53"},  // an Arabic-Indic digit is a decimal digit
  };
  for (const auto& [header, name] : cases) {
    const MotifList motifs = parse_meme_text("MOTIF " + header + "\n1 0 0 0\n");
    ASSERT_EQ(motifs.size(), 1u) << header;
    EXPECT_EQ(motifs[0].name, name) << header;
  }
}

// Gives each test its own folder. The leading :: is needed because plain testing means
// tavrel::testing here, where TempDir lives.
class MotifReaderFiles : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // reader opens the file. Binary mode keeps the bytes unchanged.
  void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string default_path() const { return (dir_.path() / "default.meme").string(); }
  testing::TempDir dir_;
};

TEST_F(MotifReaderFiles, DefaultFileIsCachedOnlyUnderItsOwnPathText) {
  MotifReader reader(default_path());
  write(default_path(), "MOTIF A a\n1 0 0 0\n");
  EXPECT_EQ(reader.parse_meme_file()->size(), 1u);
  write(default_path(), "MOTIF A a\n1 0 0 0\n\nMOTIF B b\n1 0 0 0\n");
  EXPECT_EQ(reader.parse_meme_file()->size(), 1u);                   // served from the cache
  EXPECT_EQ(reader.parse_meme_file(default_path(), false)->size(), 2u);  // cache bypassed
  // Names the same file through "/./". The cache compares path texts, so this read goes to the
  // disk.
  const std::string other_spelling = (dir_.path() / "." / "default.meme").string();
  EXPECT_EQ(reader.parse_meme_file(other_spelling)->size(), 2u);
  // Still one motif: neither the bypassing read nor the other spelling replaced the cached list.
  EXPECT_EQ(reader.parse_meme_file()->size(), 1u);
  fs::remove(default_path());
  EXPECT_TRUE(reader.parse_meme_file()->empty());  // existence is tested before the cache
}

TEST_F(MotifReaderFiles, EmptyDefaultListIsCachedAndMissingFileIsNot) {
  MotifReader reader(default_path());
  EXPECT_TRUE(reader.parse_meme_file()->empty());  // missing: nothing stored
  write(default_path(), "MEME version 4\n");
  EXPECT_TRUE(reader.parse_meme_file()->empty());  // read: the empty list is stored
  write(default_path(), "MOTIF A a\n1 0 0 0\n");
  // The file now has a motif, but the stored empty list answers; an empty result is cached like
  // any other.
  EXPECT_TRUE(reader.parse_meme_file()->empty());

  const std::string other = (dir_.path() / "other.meme").string();
  EXPECT_TRUE(reader.parse_meme_file(other)->empty());
  write(other, "MOTIF A a\n1 0 0 0\n");
  // The earlier miss left nothing behind, so the new file is read.
  EXPECT_EQ(reader.parse_meme_file(other)->size(), 1u);
}

TEST_F(MotifReaderFiles, UnreadablePathsFailAndDanglingLinksReadAsMissing) {
  MotifReader reader(default_path());
  // A directory exists but cannot be read as a file, which is an error and not an empty list.
  EXPECT_THROW(reader.parse_meme_file(dir_.path().string()), std::runtime_error);
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling");
  // The link exists but its target does not, so the existence test that follows links treats it as
  // missing.
  EXPECT_TRUE(reader.parse_meme_file((dir_.path() / "dangling").string())->empty());
  if (::geteuid() != 0) {  // root reads every file
    write(default_path(), "MOTIF A a\n1 0 0 0\n");
    // The file can still be deleted afterwards, since removal depends on the rights of the folder,
    // not of the file.
    fs::permissions(default_path(), fs::perms::none);
    EXPECT_THROW(reader.parse_meme_file(), std::runtime_error);
  }
}

}  // namespace
}  // namespace tavrel::tfbs
