#pragma once
// Assembles the HTTP application: security checks, body limit, routes.
#include <httplib.h>

#include "core/locations.hpp"

namespace tavrel::http {

struct ServiceContext {
  core::Locations locations;
  core::Facilities facilities;
};

// Sets up `server` with every route of the service. The context must outlive the server.
void configure_server(httplib::Server& server, const ServiceContext& context);

// Binds `server` to host:port (port 0: any free port) with SO_REUSEADDR only and a
// full listen backlog. Returns the bound port, or -1 when the port cannot be had.
int bind_service(httplib::Server& server, const char* host, int port);

// Only loopback Host names and the service's own Origin are let through, so a
// foreign web page (or a DNS-rebinding one) cannot drive the local service.
bool is_loopback_host(std::string_view host_header);
bool is_allowed_origin(std::string_view origin_header);

}  // namespace tavrel::http
