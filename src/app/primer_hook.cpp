#include "app/startup_hooks.hpp"
#include "primers/primer_store.hpp"

namespace tavrel::app {

void run_primer_store_hook(const core::Locations& locations) noexcept {
  try {
    primers::PrimerStore(locations.primers_db, locations.primers_csv).init_db();
  } catch (...) {
    // Every primer request initialises the store again and copes with its failure.
  }
}

}  // namespace tavrel::app
