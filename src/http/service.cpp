#include "http/service.hpp"

#include <algorithm>
#include <sys/socket.h>

#include <cctype>
#include <memory>

#include "core/service_address.hpp"
#include "http/routes.hpp"

namespace tavrel::http {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "name[:port]" or "[v6]:port" to the bare name, lower-cased.
std::string host_name(std::string_view host_header) {
  std::string host = lower(host_header);
  if (host.starts_with("[")) {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return host;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return host;
    return host.substr(0, close + 1);
  }
  const std::size_t colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

}  // namespace

bool is_loopback_host(std::string_view host_header) {
  const std::string name = host_name(host_header);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool is_allowed_origin(std::string_view origin_header) {
  const std::string origin = lower(origin_header);
  return origin == core::kServiceOrigin || origin == core::kServiceLocalhostOrigin;
}

void configure_server(httplib::Server& server, const ServiceContext& context) {
  server.set_payload_max_length(kMaxRequestBodyBytes);
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    const bool host_ok = request.has_header("Host") && is_loopback_host(request.get_header_value("Host"));
    const bool origin_ok =
        !request.has_header("Origin") || is_allowed_origin(request.get_header_value("Origin"));
    if (host_ok && origin_ok) return httplib::Server::HandlerResponse::Unhandled;
    send_error(response, 403, "Forbidden");
    return httplib::Server::HandlerResponse::Handled;
  });

  // Failures outside every guard: a plain 500 of the server's making, never the
  // error envelope and never the failure's text.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("Internal Server Error", "text/plain");
      });

  server.set_mount_point("/static", context.locations.static_dir.string());

  Router router(server);
  register_page_routes(router, context);
  register_snapgene_routes(router, context);
  register_feature_routes(router, context);
  register_sequence_analysis_routes(router, context);
  register_plasmid_routes(router, context);
  register_aligner_routes(router, context);
  register_primer_routes(router, context);
  register_primer_tool_routes(router, context);
  register_tfbs_routes(router, context);
  register_cloning_routes(router, context);
  register_exit_route(router, context);
  router.finish();
}

int bind_service(httplib::Server& server, const char* host, int port) {
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a
  // second instance share the port silently instead of failing to start.
  auto listening_socket = std::make_shared<socket_t>(INVALID_SOCKET);
  server.set_socket_options([listening_socket](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    *listening_socket = socket;
  });
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  // The library listens with a backlog of 5, so a burst of connections (a page
  // loading its files, parallel analyses) would be refused or delayed; widen it.
  if (bound > 0 && *listening_socket != INVALID_SOCKET) ::listen(*listening_socket, SOMAXCONN);
  return bound;
}

}  // namespace tavrel::http
