#include "http/routes.hpp"

namespace tavrel::http {

void register_plasmid_routes(Router&, const ServiceContext&) {}

}  // namespace tavrel::http
