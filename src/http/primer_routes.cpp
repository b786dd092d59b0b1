#include "http/routes.hpp"

namespace tavrel::http {

void register_primer_routes(Router&, const ServiceContext&) {}

}  // namespace tavrel::http
