/*
 * Drives one blocking TCP socket by hand, so a test decides which bytes go out and when. The
 * constructor connects or leaves fd_ at -1; read_answer gathers received bytes in pending_ until a
 * complete answer can be cut off its front. Both waiting methods turn their time-out into a fixed
 * deadline, so trickling bytes do not extend the wait.
 */
#include "support/raw_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps at 0 because poll takes a negative time-out as waiting without end.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would by default
    // end the whole test program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> RawConnection::read_answer(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looks in pending_ before waiting, since an earlier recv may have brought this answer along
    // with the previous one.
    const std::size_t head_end = pending_.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t body_length = 0;
      const std::size_t length_at = pending_.find("Content-Length: ");
      if (length_at != std::string::npos && length_at < head_end) {
        // 16 is the length of "Content-Length: ". With head_end at 34 and a length of 5, the
        // answer is complete at 34 + 4 + 5 = 43 bytes.
        body_length = std::strtoul(pending_.c_str() + length_at + 16, nullptr, 10);
      }
      if (pending_.size() >= head_end + 4 + body_length) {
        std::string answer = pending_.substr(0, head_end + 4 + body_length);
        pending_.erase(0, answer.size());
        return answer;
      }
    }
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, remaining_ms(deadline)) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // Received data is thrown away; end of stream (0) and a socket error both count as closed.
    if (got <= 0) return true;
  }
}

int status_of(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.")) return 0;
  // Skips the 9 characters of "HTTP/1.1 "; atoi then stops at the first character after the
  // digits.
  return std::atoi(answer.c_str() + 9);
}

}  // namespace tavrel::testing
