#pragma once
// A plain TCP connection to a loopback port, for requests that an HTTP client
// library would not send (no Content-Length, trickled heads, chunked floods).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::testing {

class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the peer no longer takes bytes.
  bool send(std::string_view bytes);
  // One answer: head and a Content-Length body; nullopt on time-out or close.
  std::optional<std::string> read_answer(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // True when the peer closes the connection within `timeout`.
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::string pending_;
};

// The status code of an answer text ("HTTP/1.1 413 ..." gives 413), 0 if none.
int status_of(const std::string& answer);

}  // namespace tavrel::testing
