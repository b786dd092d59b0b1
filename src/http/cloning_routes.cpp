/*
 * Answers POST /api/assemble: the posted JSON becomes a plan, the plan is assembled with enzyme
 * details loaded from a CSV file, and the result is sent with the local date. Reading the plan and
 * assembling it can each stop with an error text, sent as status 400.
 */
#include <chrono>
#include <ctime>

#include "analysis/enzyme_details.hpp"
#include "cloning/assembly_json.hpp"
#include "http/routes.hpp"

namespace tavrel::http {
namespace {

std::string local_date() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  // `localtime_r` fills the caller's struct, so requests handled at the same time share no static
  // buffer.
  localtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

void assemble_api(const std::filesystem::path& enzyme_details, const httplib::Request& request,
                  httplib::Response& response) {
  with_generic_guard(response, [&] {
    const Json body = read_json_body(request);
    const cloning::PlanReading reading = cloning::read_plan(body, kMaxSequenceLength);
    if (reading.error) return send_error(response, 400, *reading.error);
    // The enzyme details are loaded only once the plan has been accepted, so a rejected plan costs
    // no load.
    const cloning::Assembly assembly = cloning::assemble(reading.plan, analysis::load_enzyme_details(enzyme_details));
    if (assembly.error) return send_error(response, 400, *assembly.error);
    send_json(response, cloning::assembly_answer(assembly, reading, body, local_date()));
  });
}

}  // namespace

void register_cloning_routes(Router& router, const ServiceContext& context) {
  router.post("/api/assemble", [enzyme_details = context.locations.enzyme_details_csv](
                                   const httplib::Request& request, httplib::Response& response) {
    assemble_api(enzyme_details, request, response);
  });
}

}  // namespace tavrel::http
