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
    plasmids::init_db(locations.plasmids_db);
    const plasmids::IndexResult result = plasmids::index_plasmids_folder(locations.plasmids_db, folder);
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
