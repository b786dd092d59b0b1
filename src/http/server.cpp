/*
 * Runs each accepted connection from its first request to its close, using the library's request
 * handling on a buffered stream. Server's constructor sets the pool size and time limits; a pool
 * worker then runs process_and_close_socket, which loops over the connection's requests. For each
 * one it waits for input, arms the head deadline, corks the socket, lets the library read and
 * answer through ConnectionStream, and uncorks. The stream lives as long as the connection, so
 * bytes read ahead carry over to the next request.
 */
#include "http/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace tavrel::http {
namespace {

using Clock = std::chrono::steady_clock;

// Parts of a millisecond are dropped: 5 s and 250000 µs give 5250, while 999 µs alone gives 0.
int milliseconds(time_t seconds, time_t microseconds) {
  return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

// Waits until `sock` is ready for `events`; false on time-out or error.
bool wait_for(int sock, short events, int timeout_ms) {
  pollfd entry{sock, events, 0};
  for (;;) {
    // poll takes a negative time-out as "wait forever", so a deadline already past is clamped to
    // 0, which only checks the present state.
    const int ready = ::poll(&entry, 1, std::max(timeout_ms, 0));
    if (ready < 0 && errno == EINTR) continue;
    // A hang-up or error counts as ready, so the recv or send that follows reports it.
    return ready > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// For any other address family `ip` becomes empty and `port` keeps its value.
void address_and_port(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// While corked, the kernel holds back partial segments; clearing the option sends what is left.
void set_cork(int sock, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// One connection as the library's request handling reads and writes it: reads
// are buffered (the library reads a request head byte by byte) and, while a
// head deadline is armed, wait no longer than it allows.
class ConnectionStream final : public httplib::Stream {
 public:
  // The stream does not own `sock`; process_and_close_socket closes it.
  ConnectionStream(int sock, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

  // The deadline is a fixed point in time, so bytes that trickle in do not extend it.
  void arm_head_deadline() { head_deadline_ = Clock::now() + kRequestHeadTimeout; }
  void disarm_head_deadline() { head_deadline_.reset(); }

  bool has_buffered_bytes() const { return begin_ < end_; }
  bool is_readable() const override { return has_buffered_bytes() || wait_for(sock_, POLLIN, read_wait_ms()); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_timeout_ms_); }

  // Returns at most what is buffered, so a caller may get less than `size`. When the buffer is
  // empty, one receive refills it; -1 means time-out or error and 0 that the peer closed.
  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!is_readable()) return -1;
      const ssize_t got = receive(buffer_.data(), buffer_.size());
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t taken = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, taken);
    begin_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which by default ends the process. Fewer bytes than `size` may be sent.
      const ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_and_port(address, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_and_port(address, ip, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  int read_wait_ms() const {
    if (!head_deadline_) return read_timeout_ms_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*head_deadline_ - Clock::now());
    // With 3200 ms of a 5000 ms deadline used, a read waits at most 1800 ms; past the deadline the
    // result is zero or negative, which wait_for clamps.
    return static_cast<int>(std::min<long long>(left.count(), read_timeout_ms_));
  }

  ssize_t receive(char* ptr, std::size_t size) {
    for (;;) {
      const ssize_t got = ::recv(sock_, ptr, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  int sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  std::optional<Clock::time_point> head_deadline_;
  std::array<char, 4096> buffer_{};
  // Unread bytes lie in [begin_, end_); equal values mean an empty buffer.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

// hardware_concurrency may return 0, and the minimum covers that too: 16 cores give max(128, 64) =
// 128, 48 cores give 192.
unsigned worker_count() { return std::max(kMinWorkers, kWorkersPerCore * std::thread::hardware_concurrency()); }

Server::Server() {
  // The library's interface takes ownership of a raw pointer.
  new_task_queue = [] { return new httplib::ThreadPool(worker_count()); };
  set_tcp_nodelay(true);
  set_keep_alive_timeout(kKeepAliveIdleSeconds);
  set_keep_alive_max_count(kKeepAliveMaxRequests);
  set_read_timeout(kReadTimeoutSeconds, 0);
}

// The library's keep-alive loop, with a head deadline per request and a cork
// around each answer: its status line, headers and body leave together, so a
// keep-alive client never waits for a delayed acknowledgement.
bool Server::process_and_close_socket(socket_t sock) {
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ConnectionStream stream(sock, milliseconds(read_timeout_sec_, read_timeout_usec_),
                          milliseconds(write_timeout_sec_, write_timeout_usec_));
  // Runs once the head is parsed, so the body is read under the ordinary read time-out.
  const auto head_read = [&stream, sock](httplib::Request& request) {
    stream.disarm_head_deadline();
    // "100 Continue" must not wait in the cork for the answer.
    if (request.has_header("Expect")) set_cork(sock, false);
  };
  bool result = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // The buffer is checked first because poll cannot see bytes already taken from the socket: a
    // request that arrived with the previous one would otherwise sit until the idle time-out.
    if (!stream.has_buffered_bytes() && !wait_for(sock, POLLIN, milliseconds(keep_alive_timeout_sec_, 0))) break;
    stream.arm_head_deadline();
    bool connection_closed = false;
    set_cork(sock, true);
    // On the last permitted request `left == 1` tells the library to close the connection after
    // answering.
    result = process_request(stream, left == 1, connection_closed, head_read);
    set_cork(sock, false);
    if (!result || connection_closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // The outcome of the last request handled, or false if none arrived.
  return result;
}

}  // namespace tavrel::http
