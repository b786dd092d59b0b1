/*
 * Checks that two ways of reading a request body come to the same result: PostedBody, and the
 * general path of read_json_body, read_sequence_input and body_value. Each body goes through both,
 * and outcome_of boils either path down to an Outcome that can be compared and printed. The
 * general path supplies the expected value, so no result is written out by hand. One test walks a
 * fixed list of edge cases, the other bends random bodies from a seeded generator.
 */
#include "http/body.hpp"

#include <gtest/gtest.h>

#include <random>

#include "http/values.hpp"

namespace tavrel::http {
namespace {

// What a sequence endpoint sees of a body: whether reading failed, the
// sequence-input outcome, and the `frame` member as sent and as an integer setting.
struct Outcome {
  bool failed = false;
  std::string text;
  std::string rejection;
  std::string frame;
  // Holds the integer as text, or "fails" when the setting was refused with a ValueError. A
  // refused setting is thus kept apart from a body that could not be read.
  std::string frame_setting;
  // Compares all five members, so a differing rejection message counts as much as a differing
  // sequence.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The text is cut to
// 40 bytes because some bodies carry about 2 MB of sequence.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.failed ? "failed" : "read") << " [" << outcome.text.substr(0, 40) << "] [" << outcome.rejection
       << "] frame " << outcome.frame << " -> " << outcome.frame_setting;
}

// The reserve comes before the append, so a padded body owns at least kBodyPadding spare bytes
// behind its text. The other form asks to give the spare capacity back, so the reader has to cope
// without it.
httplib::Request request_of(const std::string& body, bool padded) {
  httplib::Request request;
  if (padded) request.body.reserve(body.size() + kBodyPadding);
  request.body += body;
  if (!padded) request.body.shrink_to_fit();
  return request;
}

// Runs a callable that returns a pair of sequence input and `frame` value. Whatever it throws is
// recorded as failed, whatever the type, so the two readers may throw different exceptions and
// still agree.
template <typename Read>
Outcome outcome_of(Read&& read) {
  Outcome outcome;
  try {
    const auto [input, frame] = read();
    outcome.text = input.text;
    if (input.rejection) outcome.rejection = std::to_string(input.rejection->status) + " " + input.rejection->message;
    outcome.frame = frame.dump();
    try {
      // Only a ValueError is a result of its own here; any other exception goes on to the outer
      // catch and marks the whole body as failed.
      outcome.frame_setting = std::to_string(integer_setting(frame, core::LimitedInteger{0, 0, 5}));
    } catch (const ValueError&) {
      outcome.frame_setting = "fails";
    }
  } catch (...) {
    outcome.failed = true;
  }
  return outcome;
}

// The general reader with the body rule, as every other endpoint reads its body.
Outcome general_outcome(const std::string& body) {
  return outcome_of([&] {
    const Json parsed = read_json_body(request_of(body, false));
    SequenceInput input = read_sequence_input(parsed);
    return std::pair{std::move(input), body_value(parsed, "frame")};
  });
}

// The same two reads in the same order as general_outcome, first the sequence, then `frame`, but
// through one PostedBody.
Outcome posted_outcome(const std::string& body, bool padded) {
  return outcome_of([&] {
    const PostedBody posted(request_of(body, padded));
    SequenceInput input = posted.sequence_input();
    return std::pair{std::move(input), posted.value("frame")};
  });
}

// Wraps the inner text in balanced arrays: nested(2, "1") gives [[1]].
std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Bodies where simdjson and the general reader could part: the body rule's
// missing values, numbers at and past 64 bits, duplicate keys, escapes and
// surrogates, bytes that are no UTF-8, a byte-order mark, depth at the limit.
TEST(PostedBody, ReadsEveryBodyAsTheGeneralReaderDoes) {
  // The long sequences sit around 2,097,152 characters, counted after trimming: 2097150 letters
  // and two two-byte characters make exactly that many, 2097151 and two make one more. An object
  // around nested levels adds one to the depth, so `frame` with 510 arrays reaches 511 and with
  // 512 arrays 513. The body with a NUL needs its explicit length, or the string would end before
  // it.
  const std::vector<std::string> bodies = {
      "", " \t\r\n", "\v\f", "null", "false", "0", "-0", "0.0", "\"\"", "[]", "{}", "[1]", "5", "true", "\"x\"",
      "{not json", "{\"sequence\": \"ACGT\",}", "{\"sequence\": \"ACGT\"} x", std::string("{}\0", 3),
      "\xEF\xBB\xBF{\"sequence\": \"ACGT\"}",
      R"({"sequence": " ACGT\n", "frame": 4})",
      R"({"sequence": 5})", R"({"sequence": null})", R"({"sequence": ""})", R"({"sequence": []})",
      R"({"sequence": {}})", R"({"sequence": true})", R"({"sequence": false})", R"({"sequence": 0})",
      R"({"sequence": -0.0})", R"({"sequence": [1]})", R"({"sequence": {"a": 1}})",
      R"({"sequence": "\u00a0\u3000 AC\tGT \u2028"})", R"({"sequence": "\u0041\u0063\/\"\\"})",
      R"({"sequence": "\ud83e\uddec ACGT"})", R"({"sequence": "\ud800"})", R"({"sequence": "\udc00"})",
      R"({"sequence": "\ud800\u0041"})", R"({"sequence": "\x"})", "{\"sequence\": \"A\x01\"}",
      "{\"sequence\": \"A\xFF\"}", "{\"sequence\": \"\xC0\xAF\"}", "{\"sequence\": \"\xED\xA0\x80\"}",
      R"({"sequence": "ACGT", "sequence": "TTTT"})", R"({"sequence": 5, "sequence": "TTTT"})",
      R"({"sequence": "TTTT", "sequence": 5})", R"({"frame": 1, "sequence": "AC", "frame": 2})",
      R"({"sequence": "A", "frame": -0})", R"({"sequence": "A", "frame": 3.9})", R"({"sequence": "A", "frame": "4"})",
      R"({"sequence": "A", "frame": " -2 "})", R"({"sequence": "A", "frame": "2.5"})",
      R"({"sequence": "A", "frame": true})", R"({"sequence": "A", "frame": [1, {"b": [null]}]})",
      R"({"sequence": "A", "frame": {"a": 1, "a": [2]}})", R"({"sequence": "A", "frame": 1e5})",
      R"({"sequence": "A", "frame": 1e400})", R"({"sequence": "A", "frame": 1e-400})",
      R"({"sequence": "A", "frame": 18446744073709551615})", R"({"sequence": "A", "frame": 18446744073709551616})",
      R"({"sequence": "A", "frame": -9223372036854775808})", R"({"sequence": "A", "frame": -9223372036854775809})",
      R"({"sequence": "A", "frame": 01})", R"({"sequence": "A", "frame": NaN})",
      R"({"sequence": ")" + std::string(2097152, 'A') + "\"}",
      R"({"sequence": ")" + std::string(2097153, 'A') + "\"}",
      R"({"sequence": " )" + std::string(2097150, 'A') + "\xC3\xA9\xC3\xA9 \"}",
      R"({"sequence": ")" + std::string(2097151, 'A') + "\xC3\xA9\xC3\xA9\"}",
      nested(511, "{\"sequence\": \"A\"}"), nested(512, "1"), nested(512, ""), nested(513, ""), nested(513, "1"),
      nested(514, ""), "{\"sequence\": \"A\", \"frame\": " + nested(510, "2") + "}",
      "{\"sequence\": \"A\", \"frame\": " + nested(512, "") + "}",
  };
  for (const std::string& body : bodies) {
    const Outcome expected = general_outcome(body);
    EXPECT_EQ(posted_outcome(body, true), expected) << body.substr(0, 80);
    EXPECT_EQ(posted_outcome(body, false), expected) << body.substr(0, 80);
  }
}

// Random bodies built from JSON pieces, then bent by random edits, so that both
// well-formed bodies and near misses of every kind reach both readers.
TEST(PostedBody, ReadsRandomNearMissesAsTheGeneralReaderDoes) {
  // The fixed seed makes the generator yield the same numbers in every run.
  std::mt19937 rng(1722);
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", ",", ":", "\"sequence\"", "\"frame\"", "\"ACGT\"", "\" a c \\n\"", "\"\\u00e9\"", "0",
      "-0", "1", "-1.5e3", "2", "true", "false", "null", "\"4\"", " ", "\n", "\"\\ud800\"", "1e999", "\xC3\xA9",
      "\xFF", "\"", "\\", "tru", "\t"};
  const std::vector<std::string> values = {
      "\"ACGT\"", "\" a c \\n\"", "\"\\u00e9T\"", "0", "-0", "1", "-1.5e3", "2", "true", "false", "null", "\"4\"",
      "[]", "{}", "[\"A\"]", "{\"frame\": 1}", "\"\"", "1e999", "18446744073709551616", "0.0"};
  const auto random_piece = [&] { return pieces[rng() % pieces.size()]; };
  const auto random_value = [&] { return values[rng() % values.size()]; };
  int read = 0;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string body = "{\"sequence\": " + random_value() + ", \"frame\": " + random_value() + "}";
    if (round % 3 == 0) body = random_piece() + random_piece() + random_piece() + random_piece();
    // The draw gives -1 to 2, so half of the rounds stay unedited and the others get one or two
    // edits.
    for (int edits = static_cast<int>(rng() % 4) - 1; edits > 0; --edits) {
      // The position may be one past the last byte. An insert is valid there, an erase is not, so
      // that case falls through to the insert.
      const std::size_t at = rng() % (body.size() + 1);
      if (rng() % 2 && at < body.size()) body.erase(at, 1);
      else body.insert(at, random_piece());
    }
    const Outcome expected = general_outcome(body);
    // Stops at the first difference and prints the whole body, which is short here. Even rounds
    // use a padded body, odd rounds an unpadded one.
    ASSERT_EQ(posted_outcome(body, round % 2 == 0), expected) << body;
    ++(expected.failed ? refused : read);
  }
  EXPECT_GT(read, 400);  // both sides of the verdict are well covered
  EXPECT_GT(refused, 400);
}

}  // namespace
}  // namespace tavrel::http
