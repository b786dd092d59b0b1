#pragma once
// Checks of the program's own invariants (programmer mistakes, never user
// input): a failed check names itself and ends the process, in every build.
#include <cstdio>
#include <cstdlib>

namespace tavrel::core {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace tavrel::core

#define TAVREL_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : ::tavrel::core::check_failed(what, __FILE__, __LINE__))
