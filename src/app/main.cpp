// The service: resolves its locations, sets up the routes, initialises the
// stores, opens the editor in the browser and serves on 127.0.0.1:8080.
#include <httplib.h>
#include <malloc.h>

#include <chrono>
#include <thread>

#include "app/browser.hpp"
#include "app/startup_hooks.hpp"
#include "core/locations.hpp"
#include "core/service_address.hpp"
#include "http/server.hpp"
#include "http/service.hpp"

// The allocator gives every thread that allocates an arena of its own and keeps
// what is freed there; with a server worker per connection and the scanner's
// helpers, repeated large scans grew the process from 40 MB to over 600 MB.
// One arena per thread of a binding-site scan (eight) keeps 100 scans within a
// third of the first's memory; four made the scan's threads wait on each
// other's allocations, a sixth slower.
constexpr int kAllocatorArenas = 8;

int main() {
  using namespace tavrel;
  mallopt(M_ARENA_MAX, kAllocatorArenas);
  http::ServiceContext context;
  context.facilities = core::Facilities{};  // both facilities are linked into this build
  context.locations = core::resolve_locations(core::running_executable_path());

  http::Server server;
  http::configure_server(server, context);

  app::run_primer_store_hook(context.locations);
  app::run_plasmid_store_hook(context.locations);

  std::thread browser_timer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    app::open_browser(app::kBrowserAddress);
  });

  if (http::bind_service(server, core::kServiceHost, core::kServicePort) > 0) server.listen_after_bind();
  // Only reached when the server could not start: the browser still opens
  // at the address, whatever holds the port, before the process fails.
  browser_timer.join();
  return 1;
}
