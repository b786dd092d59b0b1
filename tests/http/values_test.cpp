/*
 * Checks how loosely typed JSON request values become integers, numbers and text, and which of
 * them are refused with ValueError. The cases are written as JSON text and parsed by a small
 * helper, so a quoted number reaches the conversion as a string and a bare one as a number. The
 * settings tests add defaults and limits on top of the same conversions. A last test checks that
 * the router aborts on a malformed path pattern.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <limits>
#include <string>

#include "http/frame.hpp"
#include "http/values.hpp"

namespace tavrel::http {
namespace {

Json parsed(const std::string& text) { return Json::parse(text); }

constexpr long long kLargest = std::numeric_limits<long long>::max();
constexpr long long kSmallest = std::numeric_limits<long long>::min();
// The fallback lies between the limits and equals neither, so a result of 100 shows the default
// and 30 or 2000 shows a limit.
constexpr core::LimitedInteger kLimits{.fallback = 100, .smallest = 30, .largest = 2000};

TEST(RequestValues, IntegersSaturateAndCutTowardZero) {
  const std::pair<const char*, long long> cases[] = {
      {"true", 1}, {"false", 0}, {"-7", -7}, {"18446744073709551615", kLargest},
      {"2.9", 2}, {"-2.9", -2}, {"1e300", kLargest}, {"-1e300", kSmallest},
      {"\" +42 \"", 42}, {"\"-99999999999999999999999\"", kSmallest}, {"\"99999999999999999999\"", kLargest},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(saturating_integer(parsed(text)), expected) << text;
  // Quoted text must be a whole number: "4.5" is refused although the bare number 2.9 is cut to 2.
  for (const char* text : {"null", "\"\"", "\"+\"", "\"4.5\"", "\"1e3\"", "\"+-1\"", "[]", "{}"}) {
    EXPECT_THROW(saturating_integer(parsed(text)), ValueError) << text;
  }
}

TEST(RequestValues, NumbersReadPlainDecimalText) {
  EXPECT_EQ(decimal_number(parsed("\" 0.25 \"")), 0.25);
  EXPECT_EQ(decimal_number(parsed("\"+1e2\"")), 100.0);
  EXPECT_EQ(decimal_number(parsed("true")), 1.0);
  // A decimal too large for a double becomes infinity, while the spelled-out "inf" below is
  // refused.
  EXPECT_TRUE(std::isinf(decimal_number(parsed("\"1e999\""))));
  EXPECT_EQ(decimal_number(parsed("\"1e-999\"")), 0.0);
  for (const char* text : {"null", "\"nan\"", "\"inf\"", "\"0x10\"", "\"+-1\"", "\"1,5\"", "[1]"}) {
    EXPECT_THROW(decimal_number(parsed(text)), ValueError) << text;
  }
}

TEST(RequestValues, SettingsTakeTheirDefaultAndLimits) {
  // The missing-value rule: null, false, 0 and "" take the default.
  for (const char* text : {"null", "false", "0", "\"\""}) EXPECT_EQ(integer_setting(parsed(text), kLimits), 100) << text;
  EXPECT_EQ(integer_setting(parsed("5"), kLimits), 30);
  EXPECT_EQ(integer_setting(parsed("\"99999999999999999999\""), kLimits), 2000);
  // Members: only an absent key takes the default; null does not convert.
  EXPECT_EQ(member_integer(parsed("{}"), "n", kLimits), 100);
  // A false member converts to 0 and is raised to 30; integer_setting would give 100 for the same
  // value.
  EXPECT_EQ(member_integer(parsed(R"({"n": false})"), "n", kLimits), 30);
  EXPECT_THROW(member_integer(parsed(R"({"n": null})"), "n", kLimits), ValueError);
  constexpr core::LimitedNumber kScore{.fallback = 0.9, .smallest = 0.0, .largest = 1.0};
  EXPECT_EQ(member_number(parsed("{}"), "s", kScore), 0.9);
  EXPECT_EQ(member_number(parsed(R"({"s": "7"})"), "s", kScore), 1.0);
  EXPECT_EQ(text_or_empty(parsed("null")), "");
  EXPECT_EQ(text_or_empty(parsed("\"abc\"")), "abc");
  EXPECT_ANY_THROW(text_or_empty(parsed("5")));
}

TEST(RouterDeathTest, UnclosedIntegerSegmentIsAProgrammerMistake) {
  httplib::Server server;
  Router router(server);
  // EXPECT_DEATH runs the call in a child process and matches the message against its error
  // output, so the abort does not end the test program.
  EXPECT_DEATH(router.get("/api/plasmids/<int:id", [](const httplib::Request&, httplib::Response&) {}),
               "closes every <int: with >");
}

}  // namespace
}  // namespace tavrel::http
