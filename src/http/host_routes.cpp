// The editor page and shutdown.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/locations.hpp"
#include "http/routes.hpp"
#include "http/template.hpp"

namespace tavrel::http {

void register_page_routes(Router& router, const ServiceContext& context) {
  const std::filesystem::path page = context.locations.templates_dir / "index.html";
  router.get("/", [page](const httplib::Request&, httplib::Response& response) {
    std::ifstream in(page, std::ios::binary);
    if (!in) throw std::runtime_error("editor page template missing");
    std::ostringstream text;
    text << in.rdbuf();
    response.set_content(render_template(text.str(), {{"version", core::kVersion}}),
                         "text/html; charset=utf-8");
  });
}

void register_exit_route(Router& router, const ServiceContext&) {
  router.post("/api/exit", [](const httplib::Request&, httplib::Response& response) {
    // Ends the process at once: no clean-up, no flushing; committed store data is on disk.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::_Exit(0);
    }).detach();
    send_json(response, Json{{"ok", true}});
  });
}

}  // namespace tavrel::http
