#pragma once
// Outbound GET through libcurl: certificate verification on, the user's proxy
// variables honoured (libcurl reads http_proxy, https_proxy, no_proxy), no
// redirects followed, the answer body capped.
#include <chrono>
#include <cstddef>
#include <string>

namespace tavrel::core {

inline constexpr std::size_t kMaxDownloadBytes = 64u * 1024u * 1024u;

struct HttpGetResult {
  bool ok = false;       // transfer completed and status < 400
  long status = 0;       // HTTP status, 0 when no answer arrived
  std::string body;      // the answer body (also on error statuses)
  std::string error;     // why it failed, for the caller's own message
};

// GET `url` with a total time-out. A status of 400 or more is a failure.
HttpGetResult https_get(const std::string& url, std::chrono::milliseconds timeout,
                        std::size_t max_bytes = kMaxDownloadBytes);

// Percent-encodes one query value (RFC 3986 unreserved characters kept).
std::string percent_encode(const std::string& value);

}  // namespace tavrel::core
