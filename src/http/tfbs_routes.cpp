#include "http/routes.hpp"

namespace tavrel::http {

void register_tfbs_routes(Router&, const ServiceContext&) {}

}  // namespace tavrel::http
