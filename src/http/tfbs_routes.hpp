#pragma once
// The binding-site search route with injectable settings (tests shrink the
// distribution cache and point the species listing at a local server).
#include "http/frame.hpp"
#include "http/service.hpp"
#include "tfbs/search.hpp"

namespace tavrel::http {

void register_tfbs_routes(Router& router, const ServiceContext& context, tfbs::SearchSettings settings);

// The conversions of the request's tuning values; each throws on a value it
// cannot convert (null, text without a number, an array or an object).
double read_min_relative_score(const Json& body);
std::int64_t read_max_hits_per_motif(const Json& body);
std::optional<std::int64_t> read_max_motifs(const Json& body);

}  // namespace tavrel::http
