/*
 * Answers POST /api/parse-snapgene: takes base64 text from the JSON body, decodes it and sends
 * back the map read from the bytes as JSON. Whether the reader is available is fixed at
 * registration and tested first on each request. The rest runs under guarded, which is given the
 * parse message for failures such as a value of the wrong kind.
 */
#include <string>

#include "analysis/snapgene_convert.hpp"
#include "analysis/snapgene_reader.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"
#include "http/routes.hpp"
#include "http/values.hpp"

namespace tavrel::http {
namespace {

constexpr const char* kParseFailedMessage = "Failed to parse SnapGene file";

// `content`, else `base64`; a value taken that is not text throws.
std::string file_content_text(const Json& body) {
  const Json& content = body_value(body, "content");
  // When both members are set, content wins and base64 is not looked at.
  const Json& chosen = is_missing(content) ? body_value(body, "base64") : content;
  return text_or_empty(chosen);
}

void parse_snapgene(const httplib::Request& request, httplib::Response& response) {
  const Json body = read_json_body(request);
  const std::string text = file_content_text(body);
  // A view into text, which must stay alive until decoding is done.
  const std::string_view trimmed = core::trim_unicode(text);
  if (trimmed.empty()) return send_error(response, 400, "No file content (base64) provided");
  // Measured before decoding, so an oversized upload is refused without building its bytes.
  if (core::count_code_points(trimmed) > kMaxBase64Length) return send_error(response, 400, "File too large");
  const std::optional<std::string> bytes = core::decode_base64(trimmed);
  if (!bytes) return send_error(response, 400, kParseFailedMessage);
  send_json(response, analysis::parsed_map_json(analysis::parse_snapgene_to_tavrel(analysis::read_snapgene(*bytes))));
}

}  // namespace

void register_snapgene_routes(Router& router, const ServiceContext& context) {
  // Copied out so that the handler holds a plain bool and no reference to the context.
  const bool has_snapgene = context.facilities.has_snapgene;
  router.post("/api/parse-snapgene", [has_snapgene](const httplib::Request& request, httplib::Response& response) {
    // The availability check answers before the body is read, outside the import's own catch-all.
    if (!has_snapgene) return send_error(response, 500, "The SnapGene reader is not available");
    guarded(response, 400, kParseFailedMessage, [&] { parse_snapgene(request, response); });
  });
}

}  // namespace tavrel::http
