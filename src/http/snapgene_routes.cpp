#include "http/routes.hpp"

namespace tavrel::http {

void register_snapgene_routes(Router&, const ServiceContext&) {}

}  // namespace tavrel::http
