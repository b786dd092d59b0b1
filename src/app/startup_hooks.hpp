#pragma once
// Store initialisation at start-up. Failures are swallowed: each store
// initialises itself again on first use and reports its own failures then.
#include "core/locations.hpp"

namespace tavrel::app {

void run_primer_store_hook(const core::Locations& locations) noexcept;
void run_plasmid_store_hook(const core::Locations& locations) noexcept;

}  // namespace tavrel::app
