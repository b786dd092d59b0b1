// The plasmid library's endpoints: re-index, search, open or delete by id, save.
#include "http/routes.hpp"
#include "plasmids/library.hpp"
#include "plasmids/store.hpp"

namespace tavrel::http {
namespace {

// Builds the "skipped" part of the re-index answer, one object per entry in the order the store
// gave them.
Json skip_entries(const std::vector<plasmids::SkipEntry>& entries) {
  // Starts as an explicit array because a default Json is null: with nothing skipped, the client
  // gets [] and can still loop over it.
  Json list = Json::array();
  for (const plasmids::SkipEntry& entry : entries) {
    list.push_back(Json{{"filename", entry.filename}, {"reason", entry.reason}});
  }
  return list;
}

// {"plasmids": [{"id", "filepath", "name", "description", "sequence_length"}]}
// written straight to text, as the JSON writer would write the items: a tree of
// 10,000 items costs several times the search itself to build and free.
std::string search_answer(const std::vector<plasmids::SearchItem>& items) {
  // An estimate that saves regrowing the text. The outer brackets and key take 15 characters,
  // hence 16. An item's fixed keys, quotes, braces and comma take 68, so 96 leaves 28 for the two
  // numbers. Escapes or long numbers can exceed it, and the string then simply grows.
  std::size_t size = 16;
  for (const plasmids::SearchItem& item : items) {
    size += item.filepath.size() + item.name.size() + item.description.size() + 96;
  }
  std::string text = R"({"plasmids":[)";
  text.reserve(size);
  for (const plasmids::SearchItem& item : items) {
    // The text ends in '[' just before the first item, since each finished item ends in '}'. That
    // makes a separate first-item flag unnecessary.
    if (text.back() != '[') text += ',';
    text += R"({"id":)";
    text += std::to_string(item.id);
    text += R"(,"filepath":)";
    // Text fields need append_json_string for their quotes and escapes. The id and the length are
    // plain digits and go in directly.
    append_json_string(text, item.filepath);
    text += R"(,"name":)";
    append_json_string(text, item.name);
    text += R"(,"description":)";
    append_json_string(text, item.description);
    text += R"(,"sequence_length":)";
    text += std::to_string(item.sequence_length);
    text += '}';
  }
  text += "]}";
  return text;
}

// Turns the store's outcome into an answer; the document's text is sent on without being parsed
// here. The switch has no default, so a status added to the enum needs its own case, or the
// function returns without writing an answer. Failures that throw are left to the guard in
// plasmid_by_id_api.
void open_plasmid_api(const core::Locations& locations, std::uint64_t plasmid_id, httplib::Response& response) {
  plasmids::OpenOutcome outcome = plasmids::open_plasmid(locations, plasmid_id);
  switch (outcome.status) {
    case plasmids::OpenOutcome::Status::no_row: return send_error(response, 404, "Plasmid not found");
    case plasmids::OpenOutcome::Status::no_file: return send_error(response, 404, "File not found");
    case plasmids::OpenOutcome::Status::found:
      return send_json_text(response, std::move(outcome.text));
  }
}

// Follows the same pattern as open_plasmid_api. A file_error carries the store's reason to the
// client, while an exception reaches the caller's guard and gets the generic message.
void delete_plasmid_api(const core::Locations& locations, std::uint64_t plasmid_id, httplib::Response& response) {
  const plasmids::DeleteOutcome outcome = plasmids::delete_plasmid(locations, plasmid_id);
  switch (outcome.status) {
    case plasmids::DeleteOutcome::Status::no_row: return send_error(response, 404, "Plasmid not found");
    case plasmids::DeleteOutcome::Status::file_error:
      return send_error(response, 500, "Could not delete file: " + outcome.message);
    case plasmids::DeleteOutcome::Status::deleted: return send_json(response, Json{{"ok", true}});
  }
}

// POST /api/plasmids/index: empties the index and fills it again from the folder.
void index_plasmids_api(const core::Locations& locations, httplib::Response& response) {
  with_generic_guard(response, [&] {
    const plasmids::IndexResult result = plasmids::reindex(locations).result;
    send_json(response, Json{{"ok", true}, {"indexed", result.indexed}, {"skipped", skip_entries(result.skipped)}});
  });
}

// GET /api/plasmids/search?name=&description=&sequence=
void search_plasmids_api(const core::Locations& locations, const httplib::Request& request,
                         httplib::Response& response) {
  // Absent parameters become "", so the search receives three strings in any case. They are read
  // before the guard starts, which covers the search and the writing of its answer.
  const std::string name = query_value(request, "name");
  const std::string description = query_value(request, "description");
  const std::string sequence = query_value(request, "sequence");
  with_generic_guard(response, [&] {
    const auto items = plasmids::search_plasmids(locations, name, description, sequence);
    send_json_text(response, search_answer(items));
  });
}

// GET or DELETE /api/plasmids/<plasmid_id>; an id too large for 64 bits names no row.
void plasmid_by_id_api(const core::Locations& locations, const httplib::Request& request,
                       httplib::Response& response) {
  with_generic_guard(response, [&] {
    const std::optional<std::uint64_t> plasmid_id = path_integer(request);
    // An id such as 99999999999999999999 exceeds 64 bits and gets the same 404 as an id without a
    // row.
    if (!plasmid_id) return send_error(response, 404, "Plasmid not found");
    // Whatever is not DELETE is treated as an open, so another method registered for this handler
    // needs its own branch here.
    if (request.method == "DELETE") return delete_plasmid_api(locations, *plasmid_id, response);
    open_plasmid_api(locations, *plasmid_id, response);
  });
}

// POST /api/plasmids/save: writes the document under a free file name and indexes it.
void save_plasmid_api(const core::Locations& locations, const httplib::Request& request,
                      httplib::Response& response) {
  with_generic_guard(response, [&] {
    // The raw read hands null, [] or {} to save_plasmid unchanged, so the store can tell them
    // apart and refuse them. Text that is not JSON throws instead, and the guard answers 500
    // rather than 400.
    const plasmids::SaveOutcome outcome = plasmids::save_plasmid(locations, read_raw_json_body(request));
    switch (outcome.status) {
      case plasmids::SaveOutcome::Status::invalid: return send_error(response, 400, outcome.message);
      case plasmids::SaveOutcome::Status::no_free_name: return send_error(response, 500, outcome.message);
      case plasmids::SaveOutcome::Status::saved:
        return send_json(response, Json{{"ok", true}, {"id", outcome.id}, {"filepath", outcome.filepath}});
    }
  });
}

// PUT /api/plasmids/<plasmid_id>: writes the document over the one stored under that id.
void update_plasmid_api(const core::Locations& locations, const httplib::Request& request,
                        httplib::Response& response) {
  with_generic_guard(response, [&] {
    const std::optional<std::uint64_t> plasmid_id = path_integer(request);
    // The id is checked before the body is read, so an id past 64 bits gets 404 even when the body
    // is malformed.
    if (!plasmid_id) return send_error(response, 404, "Plasmid not found");
    const plasmids::UpdateOutcome outcome = plasmids::update_plasmid(locations, *plasmid_id, read_raw_json_body(request));
    switch (outcome.status) {
      // The refusal text is fixed here, whereas the save route passes on the store's own message.
      case plasmids::UpdateOutcome::Status::invalid: return send_error(response, 400, "Invalid plasmid data");
      case plasmids::UpdateOutcome::Status::no_row: return send_error(response, 404, "Plasmid not found");
      case plasmids::UpdateOutcome::Status::no_file: return send_error(response, 404, "File not found");
      case plasmids::UpdateOutcome::Status::updated:
        return send_json(response, Json{{"ok", true}, {"id", outcome.id}, {"filepath", outcome.filepath}});
    }
  });
}

}  // namespace

// The handlers capture a reference to the context's locations, not a copy. The ServiceContext must
// therefore outlive the server that runs these routes.
void register_plasmid_routes(Router& router, const ServiceContext& context) {
  const core::Locations& locations = context.locations;
  router.post("/api/plasmids/index", [&locations](const httplib::Request&, httplib::Response& response) {
    index_plasmids_api(locations, response);
  });
  router.get("/api/plasmids/search", [&locations](const httplib::Request& request, httplib::Response& response) {
    search_plasmids_api(locations, request, response);
  });
  // The segment matches decimal digits, so this pattern cannot take requests meant for the search,
  // index or save paths.
  router.add({"GET", "DELETE"}, "/api/plasmids/<int:plasmid_id>",
             [&locations](const httplib::Request& request, httplib::Response& response) {
               plasmid_by_id_api(locations, request, response);
             });
  router.add({"PUT"}, "/api/plasmids/<int:plasmid_id>",
             [&locations](const httplib::Request& request, httplib::Response& response) {
               update_plasmid_api(locations, request, response);
             });
  router.post("/api/plasmids/save", [&locations](const httplib::Request& request, httplib::Response& response) {
    save_plasmid_api(locations, request, response);
  });
}

}  // namespace tavrel::http
