// init_primers_db: creates, migrates and, when empty, seeds the primer
// database at the service's own locations, then ends.
#include <exception>
#include <iostream>

#include "core/locations.hpp"
#include "primers/primer_store.hpp"

int main() {
  try {
    const tavrel::core::Locations locations = tavrel::core::resolve_locations(tavrel::core::running_executable_path());
    tavrel::primers::PrimerStore(locations.primers_db, locations.primers_csv).init_db();
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "init_primers_db: " << failure.what() << '\n';
    return 1;
  }
}
