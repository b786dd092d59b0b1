#include "app/startup_hooks.hpp"
#include "plasmids/store.hpp"

namespace tavrel::app {

// The folder first, then the index; a failed folder does not stop the index.
// Then what a crash may have left: temporary files, documents without a row, a
// damaged index.
void run_plasmid_store_hook(const core::Locations& locations) noexcept {
  try {
    plasmids::get_plasmids_dir(locations);
  } catch (...) {
  }
  try {
    plasmids::init_db(locations.plasmids_db);
  } catch (...) {
  }
  try {
    plasmids::recover_plasmid_folder(locations);
  } catch (...) {
  }
}

}  // namespace tavrel::app
