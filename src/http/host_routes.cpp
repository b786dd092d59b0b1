// The editor page and shutdown.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/locations.hpp"
#include "http/routes.hpp"
#include "http/service.hpp"
#include "http/template.hpp"

namespace tavrel::http {
namespace {

// GET /: the editor page, its template filled with the program version. Outside
// every guard: a missing template gets the server's own internal-error answer.
void index(const std::filesystem::path& page, httplib::Response& response) {
  std::ifstream in(page, std::ios::binary);
  if (!in) throw std::runtime_error("editor page template missing");
  std::ostringstream text;
  text << in.rdbuf();
  response.set_header("Content-Security-Policy", kPageContentSecurityPolicy);
  response.set_content(render_template(text.str(), {{"version", core::kVersion}}), "text/html; charset=utf-8");
}

// POST /api/exit: answers, then ends the process half a second later. Any body is ignored.
void api_exit(std::shared_ptr<aligner::AlignerProcesses> aligner_processes, httplib::Response& response) {
  // Ends the process at once: no flushing; committed store data is on disk. The
  // aligner's temporary files whose timers have not fired go first.
  std::thread([aligner_processes = std::move(aligner_processes)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    aligner_processes->remove_temporary_files();
    std::_Exit(0);
  }).detach();
  send_json(response, Json{{"ok", true}});
}

}  // namespace

void register_page_routes(Router& router, const ServiceContext& context) {
  router.get("/", [page = context.locations.templates_dir / "index.html"](const httplib::Request&,
                                                                          httplib::Response& response) {
    index(page, response);
  });
}

void register_exit_route(Router& router, const ServiceContext& context) {
  router.post("/api/exit", [aligner_processes = context.aligner_processes](const httplib::Request&,
                                                                          httplib::Response& response) {
    api_exit(aligner_processes, response);
  });
}

}  // namespace tavrel::http
