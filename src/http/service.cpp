#include "http/service.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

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

// A ".." segment names no file of the service.
bool has_parent_segment(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

void add_security_headers(const httplib::Request&, httplib::Response& response) {
  response.set_header("X-Frame-Options", "DENY");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Cross-Origin-Resource-Policy", "same-origin");
  if (!response.has_header("Content-Security-Policy")) {
    response.set_header("Content-Security-Policy", kAnswerContentSecurityPolicy);
  }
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

bool is_allowed_fetch_site(std::string_view fetch_site_header) {
  const std::string site = lower(fetch_site_header);
  return site != "cross-site" && site != "same-site";
}

bool is_allowed_request(const httplib::Request& request) {
  const auto header_or_empty = [&](const char* name) {
    return request.has_header(name) ? request.get_header_value(name) : std::string();
  };
  const bool host_ok = request.has_header("Host") && is_loopback_host(request.get_header_value("Host"));
  const bool origin_ok = !request.has_header("Origin") || is_allowed_origin(header_or_empty("Origin"));
  return host_ok && origin_ok && is_allowed_fetch_site(header_or_empty("Sec-Fetch-Site"));
}

void configure_server(httplib::Server& server, const ServiceContext& context) {
  server.set_payload_max_length(kMaxRequestBodyBytes);
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!is_allowed_request(request)) {
      send_error(response, 403, "Forbidden");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A NUL would cut a static file's name short (".css%00.js" served the CSS as JavaScript).
    if (request.path.find('\0') != std::string::npos) {
      send_error(response, 400, "Bad Request");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (has_parent_segment(request.path)) {
      send_error(response, 404, "Not Found");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Every answer, the server's own included: never framed, never sniffed, never
  // read by another site.
  server.set_post_routing_handler(add_security_headers);

  // Failures outside every guard: a plain 500 of the server's making, never the
  // error envelope and never the failure's text.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("Internal Server Error", "text/plain");
      });

  server.set_mount_point("/static", context.locations.static_dir.string());
  server.set_file_request_handler(
      [](const httplib::Request&, httplib::Response& response) { send_uncompressed(response); });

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
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));  // inherited by accepted connections
    *listening_socket = socket;
  });
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  // The library listens with a backlog of 5, so a burst of connections (a page
  // loading its files, parallel analyses) would be refused or delayed; widen it.
  if (bound > 0 && *listening_socket != INVALID_SOCKET) ::listen(*listening_socket, SOMAXCONN);
  return bound;
}

}  // namespace tavrel::http
