#pragma once
// The whole service on an ephemeral loopback port, started once per benchmark
// program, for the benchmarks of whole HTTP round trips.
#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/locations.hpp"
#include "http/server.hpp"
#include "http/service.hpp"

namespace tavrel::bench {

class LoopbackService {
 public:
  LoopbackService() : LoopbackService(core::source_mode_locations(TAVREL_RUN_DIR)) {}
  explicit LoopbackService(const core::Locations& locations) {
    context_.locations = locations;
    http::configure_server(server_, context_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackService() {
    server_.stop();
    thread_.join();
  }
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  int port() const { return port_; }
  static const LoopbackService& instance() {
    static const LoopbackService service;
    return service;
  }

 private:
  http::ServiceContext context_;
  http::Server server_;  // the service's own server, as the program runs it
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavrel::bench
