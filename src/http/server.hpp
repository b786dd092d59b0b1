#pragma once
// The HTTP server of the service: cpp-httplib's request handling on connections
// of our own making, so that every answer leaves in one piece (TCP_NODELAY and
// a cork around each answer), a request head must arrive within a few seconds,
// idle keep-alive connections close soon, and the worker pool is sized for the
// browser and the aligner.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace tavrel::http {

// Each open connection, idle keep-alive ones included, holds one worker, so the
// pool is sized for many more connections than cores.
inline constexpr unsigned kWorkersPerCore = 4;
inline constexpr unsigned kMinWorkers = 128;
inline constexpr time_t kKeepAliveIdleSeconds = 3;
inline constexpr std::size_t kKeepAliveMaxRequests = 1000;
inline constexpr time_t kReadTimeoutSeconds = 5;
// From the first byte of a request to the end of its head (request line and headers).
inline constexpr std::chrono::milliseconds kRequestHeadTimeout{5000};

unsigned worker_count();

class Server : public httplib::Server {
 public:
  Server();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace tavrel::http
