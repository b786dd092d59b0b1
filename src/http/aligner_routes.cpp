// Aligner bridge: saved alignments held until the editor polls, and the launch.
#include <memory>

#include "aligner/launch.hpp"
#include "aligner/pending.hpp"
#include "core/text.hpp"
#include "http/routes.hpp"

namespace tavrel::http {
namespace {

// Looks at the directory entry itself: `symlink_status` does not follow a link, so a link whose
// target is gone still counts as existing. A lookup failure lands in the local error code instead
// of being thrown.
bool exists_by_name(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// POST /api/save-alignment: queues a finished alignment for the editor's next poll.
void save_alignment_api(aligner::PendingAlignments& pending_alignments, const httplib::Request& request,
                        httplib::Response& response) {
  // An empty or null body arrives here as {}, while malformed JSON throws out of this function.
  const Json body = read_json_body(request);
  std::optional<Json> entry = aligner::pending_entry(body);
  if (!entry) return send_error(response, 400, "Alignment data required");
  // Copied out before the entry is moved into the queue, because the answer still needs the id
  // afterwards.
  const std::string id = (*entry)["id"].get<std::string>();
  // The size passed along is the byte length of the raw posted body, not a measure of the parsed
  // entry.
  if (!pending_alignments.append(std::move(*entry), request.body.size())) {
    return send_error(response, 503, "Too many alignments are waiting for the editor; open the editor to collect them");
  }
  send_json(response, Json{{"ok", true}, {"id", id}});
}

// GET /api/pending-alignments: hands over every queued alignment once.
void pending_alignments_api(aligner::PendingAlignments& pending_alignments, httplib::Response& response) {
  // Starts as an array so that an empty queue answers {"alignments": []} rather than null.
  Json alignments = Json::array();
  for (Json& entry : pending_alignments.take_all()) alignments.push_back(std::move(entry));
  send_json(response, Json{{"alignments", std::move(alignments)}});
}

// POST /api/launch-aligner: writes the stretch to a temporary file and starts the aligner on it.
void launch_aligner_api(const core::Locations& locations, aligner::AlignerProcesses& processes,
                        const httplib::Request& request, httplib::Response& response) {
  const Json body = read_json_body(request);
  // The body is read before the guard is entered, so a parse error or a body that is no object
  // leaves this function as an exception. A posted {} gets as far as the "Sequence 1 is required"
  // rejection.
  const SequenceInput seq1 = read_sequence_input(body, "seq1", "Sequence 1 is required");
  if (seq1.rejection) return send_rejection(response, *seq1.rejection);
  // Both window values are references into `body`, or to a shared null when the key is absent, so
  // `body` has to stay alive until the launch is done. No default is filled in here.
  const Json& window_x = body_value(body, "window_x");
  const Json& window_y = body_value(body, "window_y");
  const std::filesystem::path& program = locations.aligner_path;
  // Tested ahead of the launch so that an absent program gets its own message.
  if (!exists_by_name(program)) return send_error(response, 500, "sequence_aligner not found in project root");
  with_generic_guard(response, [&] {
    const aligner::LaunchRequest launch{program, locations.base, seq1.text, window_x, window_y};
    if (aligner::launch(processes, launch) == aligner::LaunchStatus::too_many_aligners) {
      return send_error(response, 503,
                        "Too many aligner windows are open (" + std::to_string(aligner::kMaxLiveAligners) +
                            "); close one and try again");
    }
    send_json(response, Json{{"ok", true}});
  });
}

}  // namespace

void register_aligner_routes(Router& router, const ServiceContext& context) {
  // The one pending-alignment list of the service, shared by the save and the poll.
  auto pending_alignments = std::make_shared<aligner::PendingAlignments>();
  // Each handler holds its own shared pointer to the list, which keeps it alive after this
  // function returns. Save and poll must capture the same one, or queued alignments would never
  // reach the editor.
  router.post("/api/save-alignment", [pending_alignments](const httplib::Request& request, httplib::Response& response) {
    save_alignment_api(*pending_alignments, request, response);
  });
  router.get("/api/pending-alignments", [pending_alignments](const httplib::Request&, httplib::Response& response) {
    pending_alignments_api(*pending_alignments, response);
  });
  // The locations are copied into the handler, so it does not refer back to `context` for them
  // when a request comes in.
  router.post("/api/launch-aligner", [locations = context.locations, processes = context.aligner_processes](
                                         const httplib::Request& request, httplib::Response& response) {
    launch_aligner_api(locations, *processes, request, response);
  });
}

}  // namespace tavrel::http
