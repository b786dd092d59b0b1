#include "http/tfbs_routes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/text.hpp"
#include "http/routes.hpp"
#include "http/values.hpp"

namespace tavrel::http {
namespace {

std::string_view trimmed_text(const Json& value) { return core::trim_unicode(value.get_ref<const std::string&>()); }

// A number as the JSON writer spells it (shortest round-trip form, ".0" on
// whole numbers, null for what is not finite).
void append_number(std::string& text, double value) {
  if (!std::isfinite(value)) {
    text += "null";
    return;
  }
  std::array<char, 64> buffer{};
  const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  text.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

// A string as the JSON writer spells it: printable ASCII as it is, anything
// else through the writer itself.
void append_string(std::string& text, const std::string& value) {
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\';
  });
  if (!plain) {
    text += Json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  text += '"';
  text += value;
  text += '"';
}

// {"hits": [...], "n_tests": n} written straight to text: a scan can report
// tens of thousands of hits, and a JSON tree of them costs more than the scan.
std::string hits_answer(const tfbs::SearchOutcome& outcome) {
  std::string text = R"({"hits":[)";
  text.reserve(text.size() + outcome.hits.size() * 256);
  for (const tfbs::HitRecord& hit : outcome.hits) {
    if (text.back() != '[') text += ',';
    text += R"({"motif_id":)";
    append_string(text, hit.motif_id);
    text += R"(,"motif_name":)";
    append_string(text, hit.motif_name);
    text += R"(,"start":)";
    text += std::to_string(hit.start);
    text += R"(,"end":)";
    text += std::to_string(hit.end);
    text += hit.strand == '-' ? R"(,"strand":"-")" : R"(,"strand":"+")";
    text += R"(,"score":)";
    append_number(text, hit.score);
    text += R"(,"match":)";
    append_string(text, hit.match);
    text += R"(,"relative_score":)";
    append_number(text, hit.relative_score);
    text += R"(,"psm_score":)";
    append_number(text, hit.psm_score);
    text += R"(,"avg_psm_score":)";
    append_number(text, hit.avg_psm_score);
    text += R"(,"p_value":)";
    append_number(text, hit.p_value);
    text += R"(,"q_value":)";
    append_number(text, hit.q_value);
    text += '}';
  }
  text += R"(],"n_tests":)";
  text += std::to_string(outcome.n_tests);
  text += '}';
  return text;
}

tfbs::SearchQuery read_query(const Json& body, std::string sequence) {
  tfbs::SearchQuery query;
  query.sequence = std::move(sequence);
  query.min_relative_score = read_min_relative_score(body);
  query.max_hits_per_motif = read_max_hits_per_motif(body);
  query.max_motifs = read_max_motifs(body);
  const Json& species = body_value(body, "species");
  if (!is_missing(species)) query.species = core::to_lower_ascii(trimmed_text(species));  // throws when no string
  const Json& meme_path = body_value(body, "meme_path");
  if (!is_missing(meme_path)) {
    if (meme_path.is_string()) query.meme_path = meme_path.get<std::string>();
    else query.meme_path_not_text = true;
  }
  return query;
}

// POST /api/search-tfbs. No guard: failures this handler does not answer itself
// get the server's own 500.
void search_tfbs(tfbs::BindingSiteSearch& search, const httplib::Request& request, httplib::Response& response) {
  const Json body = read_json_body(request);
  SequenceInput input = read_sequence_input(body);
  if (input.rejection) return send_rejection(response, *input.rejection);
  const tfbs::SearchOutcome outcome = search.search(read_query(body, std::move(input.text)));
  if (outcome.rejection) return send_error(response, 400, *outcome.rejection);
  response.status = 200;
  response.set_content(hits_answer(outcome), "application/json");
}

}  // namespace

double read_min_relative_score(const Json& body) {
  return member_number(body, "min_relative_score", tfbs::kMinRelativeScore);
}

std::int64_t read_max_hits_per_motif(const Json& body) {
  return member_integer(body, "max_hits_per_motif", tfbs::kMaxHitsPerMotif);
}

std::optional<std::int64_t> read_max_motifs(const Json& body) {
  const Json& value = body_value(body, "max_motifs");
  if (value.is_null()) return std::nullopt;
  return limited_integer(value, tfbs::kMaxMotifs);
}

void register_tfbs_routes(Router& router, const ServiceContext& context, tfbs::SearchSettings settings) {
  // Handlers are copied into the server, so the search (with its caches) is shared by them.
  auto search = std::make_shared<tfbs::BindingSiteSearch>(context.locations, std::move(settings));
  router.post("/api/search-tfbs", [search](const httplib::Request& request, httplib::Response& response) {
    search_tfbs(*search, request, response);
  });
}

void register_tfbs_routes(Router& router, const ServiceContext& context) {
  register_tfbs_routes(router, context, tfbs::SearchSettings{});
}

}  // namespace tavrel::http
