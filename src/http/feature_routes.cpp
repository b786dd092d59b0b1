/*
 * Answers POST /api/detect-features-fasta by matching the posted sequence against a feature
 * library and listing the matches as JSON. One library cache, created at registration, serves
 * every request to the route.
 */
#include <memory>

#include "analysis/feature_library_cache.hpp"
#include "analysis/features.hpp"
#include "http/body.hpp"
#include "http/routes.hpp"

namespace tavrel::http {
namespace {

// POST /api/detect-features-fasta: the library's features found on the posted sequence.
void detect_features_fasta(analysis::FeatureLibraryCache& library, const httplib::Request& request,
                           httplib::Response& response) {
  with_generic_guard(response, [&] {
    // The `PostedBody` is gone after this statement; the input stays valid because its text is a
    // trimmed copy, not a view into the parser.
    const SequenceInput input = PostedBody(request).sequence_input();
    if (input.rejection) return send_rejection(response, *input.rejection);
    // Fetched after the rejection check, so a refused sequence never asks for the library.
    const auto prepared = library.library();
    // With no match this stays an empty array, not null.
    Json features = Json::array();
    for (const analysis::FeatureMatch& match : analysis::detect_features_in_sequence(input.text, *prepared)) {
      features.push_back({{"start", match.start},
                          {"end", match.end},
                          {"name", match.name},
                          {"color", match.color},
                          {"strand", match.strand},
                          {"description", match.description},
                          {"identity", match.identity}});
    }
    send_json(response, Json{{"features", std::move(features)}});
  });
}

}  // namespace

void register_feature_routes(Router& router, const ServiceContext& context) {
  // The parsed and prepared library is kept while the file is unchanged (its own lock).
  auto library = std::make_shared<analysis::FeatureLibraryCache>(context.locations.feature_csv);
  // The captured shared pointer keeps the cache alive between requests.
  router.post("/api/detect-features-fasta",
              [library](const httplib::Request& request, httplib::Response& response) {
                detect_features_fasta(*library, request, response);
              });
}

}  // namespace tavrel::http
