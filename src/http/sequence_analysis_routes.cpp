#include "http/routes.hpp"

namespace tavrel::http {

void register_sequence_analysis_routes(Router&, const ServiceContext&) {}

}  // namespace tavrel::http
