#pragma once
// The conversions of request values at the HTTP edge, each a named rule. A
// value that a rule cannot convert throws ValueError; the handler's guard
// answers it. Limits and defaults come from the domain (core::Limited).
#include <stdexcept>
#include <string>

#include "core/limits.hpp"
#include "http/frame.hpp"

namespace tavrel::http {

struct ValueError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// An integer: true is 1 and false 0; a number is cut toward zero; text must
// hold a decimal integer (sign and surrounding white space allowed). Values
// past the 64-bit range saturate. Anything else throws.
long long saturating_integer(const Json& value);

// A number: true is 1 and false 0; text must hold plain decimal notation (sign
// and surrounding white space allowed); magnitudes past the double range read
// as infinity, and below it as zero. Anything else throws.
double decimal_number(const Json& value);

// The missing-value rule, then `saturating_integer`, limited to the range.
long long integer_setting(const Json& value, const core::LimitedInteger& limits);

// A body member that is absent takes the default; any present value (null
// too) must convert, and is limited to the range.
long long member_integer(const Json& body, std::string_view key, const core::LimitedInteger& limits);
double member_number(const Json& body, std::string_view key, const core::LimitedNumber& limits);

// `saturating_integer` limited to the range.
long long limited_integer(const Json& value, const core::LimitedInteger& limits);

// Text when set; a missing value reads as "". Any other kind throws.
std::string text_or_empty(const Json& value);

}  // namespace tavrel::http
