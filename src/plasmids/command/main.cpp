// init_plasmids_db: creates the plasmid folder and its index, then re-indexes
// the folder and reports what it indexed and what it passed over.
#include <exception>
#include <iostream>

#include "core/locations.hpp"
#include "plasmids/store.hpp"

int main() {
  using namespace tavrel;
  try {
    const core::Locations locations = core::resolve_locations(core::running_executable_path());
    const auto folder = plasmids::get_plasmids_dir(locations);
    const plasmids::ReindexOutcome outcome = plasmids::reindex(locations);
    if (outcome.repair) {
      std::cout << "Damaged index " << locations.plasmids_db.string() << " (" << outcome.repair->reason
                << ") moved to " << outcome.repair->moved_to.string() << '\n';
    }
    const plasmids::IndexResult& result = outcome.result;
    std::cout << "Indexed " << result.indexed << " plasmids from " << folder.string() << '\n';
    for (const plasmids::SkipEntry& entry : result.skipped) {
      std::cout << "  Skipped " << entry.filename << ": " << entry.reason << '\n';
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "init_plasmids_db: " << error.what() << '\n';
    return 1;
  }
}
