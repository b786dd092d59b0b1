#pragma once
// Assembles the HTTP application: security checks and headers, body limit, routes.
#include <httplib.h>

#include <memory>
#include <string_view>

#include "aligner/launch.hpp"
#include "core/locations.hpp"

namespace tavrel::http {

struct ServiceContext {
  core::Locations locations;
  core::Facilities facilities;
  // The aligners started by this service; shared by the launch and the exit.
  std::shared_ptr<aligner::AlignerProcesses> aligner_processes = std::make_shared<aligner::AlignerProcesses>();
};

// Sets up `server` with every route of the service. The context must outlive the server.
void configure_server(httplib::Server& server, const ServiceContext& context);

// Binds `server` to host:port (port 0: any free port) with SO_REUSEADDR only and a
// full listen backlog. Returns the bound port, or -1 when the port cannot be had.
int bind_service(httplib::Server& server, const char* host, int port);

// The editor page's policy: its own scripts and styles only (inline style
// attributes, which the maps use, allowed), never framed.
inline constexpr const char* kPageContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
// Every other answer's policy.
inline constexpr const char* kAnswerContentSecurityPolicy = "frame-ancestors 'none'";

// Only loopback Host names, the service's own Origin and requests that the
// browser does not mark as coming from another site are let through, so a
// foreign web page (or a DNS-rebinding one) can neither drive nor read the
// local service, GET requests included.
bool is_loopback_host(std::string_view host_header);
bool is_allowed_origin(std::string_view origin_header);
bool is_allowed_fetch_site(std::string_view fetch_site_header);
bool is_allowed_request(const httplib::Request& request);

}  // namespace tavrel::http
