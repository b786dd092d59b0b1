#include "http/routes.hpp"

namespace tavrel::http {

void register_aligner_routes(Router&, const ServiceContext&) {}

}  // namespace tavrel::http
