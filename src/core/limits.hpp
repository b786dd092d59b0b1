#pragma once
// Typed settings with their default and the range a request's value is
// limited to. Domain headers declare them next to the code that uses them;
// the HTTP edge converts request values with them (src/http/values.hpp).

namespace tavrel::core {

template <typename Number>
struct Limited {
  Number fallback;  // taken when the request leaves the value out
  Number smallest;
  Number largest;
};

using LimitedInteger = Limited<long long>;
using LimitedNumber = Limited<double>;

}  // namespace tavrel::core
