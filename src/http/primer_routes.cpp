#include <limits>

#include "core/palette.hpp"
#include "http/body.hpp"
#include "http/routes.hpp"
#include "http/values.hpp"
#include "primers/anchored_search.hpp"
#include "primers/binding_search.hpp"
#include "primers/catalogue.hpp"

namespace tavrel::http {
namespace {

// A body value that must be text when set; a missing value reads as "".
// Any other kind throws, outside every guard of the caller.
std::string text_value(const Json& body, std::string_view key) { return text_or_empty(body_value(body, key)); }

Json listed_primer_json(const primers::ListedPrimer& primer) {
  Json item = Json::object();
  item["id"] = primer.id;
  item["name"] = primer.name;
  item["sequence"] = primer.sequence;
  item["description"] = primer.description;
  item["csv_row"] = primer.csv_row ? Json(*primer.csv_row) : Json(nullptr);
  item["ro_number"] = primer.ro_number ? Json(*primer.ro_number) : Json(nullptr);
  return item;
}

Json primer_match_feature(const primers::PrimerMatch& match, std::size_t index) {
  Json feature = Json::object();
  feature["start"] = match.start;
  feature["end"] = match.end;
  feature["name"] = match.name;
  feature["color"] = std::string(core::palette_color(index));
  feature["strand"] = match.strand;
  feature["isPcrPrimerMatch"] = true;
  feature["labelVadjust"] = -50;
  return feature;
}

// GET /api/primers: the collection in primer-list order, optionally searched.
void list_primers_api(const primers::PrimerStore& store, const httplib::Request& request,
                      httplib::Response& response) {
  const std::string q = query_value(request, "q");
  with_generic_guard(response, [&] {
    Json listed = Json::array();
    for (const primers::ListedPrimer& primer : primers::list_primers(store, q)) {
      listed.push_back(listed_primer_json(primer));
    }
    send_json(response, Json{{"primers", std::move(listed)}});
  });
}

// GET /api/primers/suggest-name: the next free primer name.
void suggest_primer_name_api(const primers::PrimerStore& store, httplib::Response& response) {
  with_generic_guard(response, [&] { send_json(response, Json{{"name", primers::suggest_primer_name(store)}}); });
}

// POST /api/primers/reindex: adds the primer list's primers that are not stored yet.
void reindex_primers_api(const primers::PrimerStore& store, httplib::Response& response) {
  // This route answers with the failure's own text rather than the generic message.
  try {
    const primers::ReindexResult result = store.reindex_from_csv();
    if (result.error && !result.error->empty()) return send_error(response, 500, *result.error);
    send_json(response, Json{{"ok", true}, {"added", result.added}});
  } catch (const std::exception& failure) {
    send_error(response, 500, failure.what());
  } catch (...) {
    send_error(response, 500, kGenericErrorMessage);
  }
}

// POST /api/primers: adds one primer.
void add_primer_api(const primers::PrimerStore& store, const httplib::Request& request,
                    httplib::Response& response) {
  // Body read, cleaning and checks lie outside the guard.
  const Json body = read_json_body(request);
  const primers::NewPrimer primer =
      primers::clean_new_primer(text_value(body, "name"), text_value(body, "sequence"), text_value(body, "description"));
  if (const auto refusal = primers::check_new_primer(primer, kMaxSequenceLength)) {
    return send_error(response, 400, *refusal);
  }
  with_generic_guard(response, [&] {
    const std::int64_t id = primers::add_primer(store, primer);
    send_json(response, Json{{"ok", true}, {"id", id}});
  });
}

// DELETE /api/primers/<primer_id>
void delete_primer_api(const primers::PrimerStore& store, const httplib::Request& request,
                       httplib::Response& response) {
  with_generic_guard(response, [&] {
    const auto primer_id = path_integer(request);
    // An id past the 64-bit range names no row.
    const bool deleted = primer_id && *primer_id <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                         primers::delete_primer(store, static_cast<std::int64_t>(*primer_id));
    if (!deleted) return send_error(response, 404, "Primer not found");
    send_json(response, Json{{"ok", true}});
  });
}

// POST /api/search-primers-in-sequence: where the stored primers bind, as map features.
void search_primers_in_sequence_api(const primers::PrimerStore& store, const httplib::Request& request,
                                    httplib::Response& response) {
  // No guard: a body that breaks the body rule gets the server's own answer.
  const SequenceInput input = PostedBody(request).sequence_input();
  if (input.rejection) return send_rejection(response, *input.rejection);
  const std::vector<primers::PrimerMatch> found = primers::search_primers_in_sequence(store, input.text);
  Json matches = Json::array();
  for (std::size_t i = 0; i < found.size(); ++i) matches.push_back(primer_match_feature(found[i], i));
  send_json(response, Json{{"matches", std::move(matches)}});
}

// POST /api/search-primers-anchored: where the stored primers anneal with their
// 3' ends, tails allowed; each site as a primer-match feature with the primer
// and the length of its tail. Body: `sequence`, optional `min_anneal`.
void search_anchored_primers_api(const primers::PrimerStore& store, const httplib::Request& request,
                                 httplib::Response& response) {
  with_generic_guard(response, [&] {
    const PostedBody body(request);
    const SequenceInput input = body.sequence_input();
    if (input.rejection) return send_rejection(response, *input.rejection);
    const auto min_anneal =
        static_cast<std::size_t>(integer_setting(body.value("min_anneal"), primers::kAnchoredMinAnneal));
    const std::vector<primers::AnchoredMatch> found = primers::search_anchored_primers(store, input.text, min_anneal);
    Json matches = Json::array();
    for (std::size_t i = 0; i < found.size(); ++i) {
      Json feature = primer_match_feature({found[i].start, found[i].end, found[i].strand, found[i].name}, i);
      feature["primer"] = found[i].primer;
      feature["tail_length"] = found[i].tail_length;
      matches.push_back(std::move(feature));
    }
    send_json(response, Json{{"matches", std::move(matches)}});
  });
}

}  // namespace

void register_primer_routes(Router& router, const ServiceContext& context) {
  const primers::PrimerStore store(context.locations.primers_db, context.locations.primers_csv);
  router.get("/api/primers", [store](const httplib::Request& request, httplib::Response& response) {
    list_primers_api(store, request, response);
  });
  router.get("/api/primers/suggest-name", [store](const httplib::Request&, httplib::Response& response) {
    suggest_primer_name_api(store, response);
  });
  router.post("/api/primers/reindex", [store](const httplib::Request&, httplib::Response& response) {
    reindex_primers_api(store, response);
  });
  router.post("/api/primers", [store](const httplib::Request& request, httplib::Response& response) {
    add_primer_api(store, request, response);
  });
  router.del("/api/primers/<int:primer_id>", [store](const httplib::Request& request, httplib::Response& response) {
    delete_primer_api(store, request, response);
  });
  router.post("/api/search-primers-in-sequence", [store](const httplib::Request& request, httplib::Response& response) {
    search_primers_in_sequence_api(store, request, response);
  });
  router.post("/api/search-primers-anchored", [store](const httplib::Request& request, httplib::Response& response) {
    search_anchored_primers_api(store, request, response);
  });
}

}  // namespace tavrel::http
