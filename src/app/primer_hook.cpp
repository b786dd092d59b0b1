#include "app/startup_hooks.hpp"

namespace tavrel::app {

void run_primer_store_hook(const core::Locations&) noexcept {}

}  // namespace tavrel::app
