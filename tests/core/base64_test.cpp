#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tavrel::core::decode_base64;

struct Case {
  const char* text;
  std::optional<std::string> bytes;  // nullopt: the text must be refused
};

TEST(Base64, DecodesTheVectorsOfRfc4648) {
  const Case cases[] = {
      {"", ""},           {"Zg==", "f"},          {"Zm8=", "fo"},         {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

TEST(Base64, UsesPlusAndSlashAndKeepsEveryByteValue) {
  EXPECT_EQ(decode_base64("+/8A"), std::string("\xfb\xff\x00", 3));
  EXPECT_EQ(decode_base64("-_8A"), std::nullopt) << "the URL-safe letters are not in the alphabet";
}

TEST(Base64, SkipsAsciiOutsideTheAlphabetAndStopsAtCompletingPadding) {
  const Case cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},     // wrapped lines
      {" Zm 9v\tYg = = ", "foob"},    // spaces inside the padding too
      {"Zm9v!YmFy*", "foobar"},       // stray punctuation
      {"Zg==Zm9v", "f"},              // the data ends with the padding
      {"Zm8=trailing", "fo"},
      {"=Zm9v", "foo"},               // padding before two data characters does not count
      {"Zg=Zm9v", std::nullopt},      // one "=" after two characters completes nothing
      {"Zm9vY", std::nullopt},        // an incomplete group
      {"Zm9vYg", std::nullopt},       // an unpadded group of two
      {"Zm9vYmE", std::nullopt},
      {"Zm9v\xc3\xa9", std::nullopt},  // a character beyond ASCII
      {"Zg==\xc3\xa9", std::nullopt},  // even after the padding
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
