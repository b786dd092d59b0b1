/*
 * Turns JSON values from requests into integers, doubles and text. Two base conversions, one for
 * integers and one for decimals, pick a rule by the JSON type and hand strings, once trimmed, to
 * strict text parsers. The setting and member functions add a default and a range on top of them.
 * Integers saturate at the 64-bit ends before the range is applied, so an enormous value lands on
 * the nearest limit instead of failing.
 */
#include "http/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/text.hpp"

namespace tavrel::http {
namespace {

constexpr long long kLargest = std::numeric_limits<long long>::max();
constexpr long long kSmallest = std::numeric_limits<long long>::min();

// Callers check for a string first; get_ref throws the JSON library's own error on any other kind.
std::string_view trimmed_text(const Json& value) { return core::trim_unicode(value.get_ref<const std::string&>()); }

long long integer_from_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) throw ValueError("not an integer");
  long long magnitude = 0;  // kept negative so that the smallest value fits
  for (const char c : text) {
    if (c < '0' || c > '9') throw ValueError("not an integer");
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. From -922337203685477580 a digit
    // 8 still fits and gives the smallest value, while a 9 saturates. Once saturated it stays so,
    // but the loop goes on and a later non-digit still throws.
    magnitude = magnitude < (kSmallest + digit) / 10 ? kSmallest : magnitude * 10 - digit;
  }
  if (negative) return magnitude;
  // The smallest value has no positive counterpart, so negating it would overflow.
  return magnitude == kSmallest ? kLargest : -magnitude;
}

double decimal_from_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    // from_chars takes no leading plus. With it removed, "+-5" would read as -5, hence the check
    // for a second sign.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') throw ValueError("two signs");
  }
  // Keeps out the words "inf" and "nan", which from_chars would accept.
  const bool looks_numeric = !text.empty() && text.find_first_not_of("+-.0123456789eE") == std::string_view::npos;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!looks_numeric || end != text.data() + text.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    throw ValueError("not a decimal number");
  }
  // from_chars leaves the value alone when out of range; strtod gives infinity or the tiny value.
  if (error == std::errc::result_out_of_range) value = std::strtod(std::string(text).c_str(), nullptr);
  return value;
}

template <typename Number>
Number limited(Number value, const core::Limited<Number>& limits) {
  // Both ends are inclusive.
  return std::max(limits.smallest, std::min(limits.largest, value));
}

}  // namespace

long long saturating_integer(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      return number > static_cast<std::uint64_t>(kLargest) ? kLargest : static_cast<long long>(number);
    }
    case Json::value_t::number_float: {
      const double number = std::trunc(value.get<double>());
      if (std::isnan(number)) throw ValueError("not a number");
      // This is 2^63, one past the largest integer, which a double cannot hold exactly. The lower
      // end is exact, so only values below it saturate. Casting a double outside the range would
      // be undefined.
      if (number >= 9223372036854775808.0) return kLargest;
      if (number < -9223372036854775808.0) return kSmallest;
      return static_cast<long long>(number);
    }
    case Json::value_t::string: return integer_from_text(trimmed_text(value));
    default: throw ValueError("not an integer");
  }
}

double decimal_number(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return decimal_from_text(trimmed_text(value));
  throw ValueError("not a number");
}

long long integer_setting(const Json& value, const core::LimitedInteger& limits) {
  // Here the default passes through the range too; the member functions return theirs as it is.
  return limited(is_missing(value) ? limits.fallback : saturating_integer(value), limits);
}

long long limited_integer(const Json& value, const core::LimitedInteger& limits) {
  return limited(saturating_integer(value), limits);
}

long long member_integer(const Json& body, std::string_view key, const core::LimitedInteger& limits) {
  // contains is also false when the body is no object, so such a body takes the default.
  if (!body.contains(key)) return limits.fallback;
  return limited_integer(body_value(body, key), limits);
}

double member_number(const Json& body, std::string_view key, const core::LimitedNumber& limits) {
  if (!body.contains(key)) return limits.fallback;
  return limited(decimal_number(body_value(body, key)), limits);
}

std::string text_or_empty(const Json& value) { return is_missing(value) ? std::string() : value.get<std::string>(); }

}  // namespace tavrel::http
