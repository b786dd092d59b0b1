// Aligner bridge: saved alignments held until the editor polls, and the launch.
#include <memory>

#include "aligner/launch.hpp"
#include "aligner/pending.hpp"
#include "core/text.hpp"
#include "http/routes.hpp"

namespace tavrel::http {
namespace {

// `body[key]` when it is set, otherwise `fallback`.
Json set_or(const Json& body, std::string_view key, Json fallback) {
  const Json& value = body_value(body, key);
  return is_missing(value) ? fallback : value;
}

// The pending entry for a save body, or nullopt when the alignment itself is
// missing. Every key is read before the check, so a set `name` that is not
// text fails first.
std::optional<Json> pending_entry(const Json& body) {
  const Json& raw_name = body_value(body, "name");
  std::string name = is_missing(raw_name) ? std::string() : std::string(core::trim_unicode(raw_name.get<std::string>()));
  if (name.empty()) name = "Alignment";
  Json seq1 = set_or(body, "seq1", "");
  Json seq2 = set_or(body, "seq2", "");
  const Json& aligned1 = body_value(body, "aligned1");
  const Json& aligned2 = body_value(body, "aligned2");
  Json match_line = set_or(body, "match_line", "");
  Json strand_used = set_or(body, "strand_used", "sense");
  Json score = body.contains("score") ? body.at("score") : Json(0);
  Json ab1_path = set_or(body, "ab1_path", "");
  const Json& trace_hires = body_value(body, "trace_hires");
  const Json& seq2_name = body_value(body, "seq2_name");
  if (is_missing(aligned1) || is_missing(aligned2)) return std::nullopt;

  Json entry = Json::object();
  entry["id"] = aligner::new_entry_id();
  entry["name"] = std::move(name);
  entry["seq1"] = std::move(seq1);
  entry["seq2"] = std::move(seq2);
  entry["aligned1"] = aligned1;
  entry["aligned2"] = aligned2;
  entry["match_line"] = std::move(match_line);
  entry["strand_used"] = std::move(strand_used);
  entry["score"] = std::move(score);
  entry["ab1_path"] = std::move(ab1_path);
  if (!trace_hires.is_null()) entry["trace_hires"] = trace_hires;
  if (!is_missing(seq2_name)) entry["seq2_name"] = seq2_name;
  return entry;
}

bool exists_by_name(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// POST /api/save-alignment: queues a finished alignment for the editor's next poll.
void save_alignment_api(aligner::PendingAlignments& pending_alignments, const httplib::Request& request,
                        httplib::Response& response) {
  const Json body = read_json_body(request);
  std::optional<Json> entry = pending_entry(body);
  if (!entry) return send_error(response, 400, "Alignment data required");
  const std::string id = (*entry)["id"].get<std::string>();
  pending_alignments.append(std::move(*entry));
  send_json(response, Json{{"ok", true}, {"id", id}});
}

// GET /api/pending-alignments: hands over every queued alignment once.
void pending_alignments_api(aligner::PendingAlignments& pending_alignments, httplib::Response& response) {
  Json alignments = Json::array();
  for (Json& entry : pending_alignments.take_all()) alignments.push_back(std::move(entry));
  send_json(response, Json{{"alignments", std::move(alignments)}});
}

// POST /api/launch-aligner: writes the stretch to a temporary file and starts the aligner on it.
void launch_aligner_api(const core::Locations& locations, const httplib::Request& request,
                        httplib::Response& response) {
  const Json body = read_json_body(request);
  const SequenceInput seq1 = read_sequence_input(body, "seq1", "Sequence 1 is required");
  if (seq1.rejection) return send_rejection(response, *seq1.rejection);
  const Json& window_x = body_value(body, "window_x");
  const Json& window_y = body_value(body, "window_y");
  const std::filesystem::path& program = locations.aligner_path;
  if (!exists_by_name(program)) return send_error(response, 500, "sequence_aligner not found in project root");
  with_generic_guard(response, [&] {
    const std::filesystem::path file =
        aligner::write_temporary_sequence_file(aligner::temporary_file_content(seq1.text));
    try {
      std::optional<aligner::WindowPosition> window;
      if (!window_x.is_null() && !window_y.is_null()) {
        window = aligner::WindowPosition{aligner::window_coordinate(window_x), aligner::window_coordinate(window_y)};
      }
      aligner::start_detached(program, aligner::aligner_arguments(file, window), locations.base);
    } catch (...) {
      // No aligner will read the file, and no timer would remove it.
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      throw;
    }
    aligner::remove_after(file, aligner::kTemporaryFileLifetime);
    send_json(response, Json{{"ok", true}});
  });
}

}  // namespace

void register_aligner_routes(Router& router, const ServiceContext& context) {
  // The one pending-alignment list of the service, shared by the save and the poll.
  auto pending_alignments = std::make_shared<aligner::PendingAlignments>();
  router.post("/api/save-alignment", [pending_alignments](const httplib::Request& request, httplib::Response& response) {
    save_alignment_api(*pending_alignments, request, response);
  });
  router.get("/api/pending-alignments", [pending_alignments](const httplib::Request&, httplib::Response& response) {
    pending_alignments_api(*pending_alignments, response);
  });
  router.post("/api/launch-aligner", [locations = context.locations](const httplib::Request& request,
                                                                      httplib::Response& response) {
    launch_aligner_api(locations, request, response);
  });
}

}  // namespace tavrel::http
