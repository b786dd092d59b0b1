/*
 * Builds the full set of program paths from the executable's path and the environment.
 * resolve_locations takes the mode from whether the share directory exists, settles the resource
 * and writable directories, then places the plasmid folder. derive_file_locations fills in the
 * remaining paths from those two directories, so it runs last in both modes. The environment and
 * the write test come in as callables, so a caller can substitute its own.
 */
#include "core/locations.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tavrel::core {
namespace fs = std::filesystem;
namespace {

// Reads only `base` and `writable_base`, so both must be final before the call; the mode and the
// plasmid folder are left to the caller.
void derive_file_locations(Locations& locations) {
  const fs::path& base = locations.base;
  locations.plasmids_db = locations.writable_base / "plasmids.db";
  locations.primers_db = locations.writable_base / "pcr_primers.db";
  locations.feature_csv = base / "feature_sequences.csv";
  locations.restriction_csv = base / "restriction_sites.csv";
  locations.enzyme_details_csv = base / "enzyme_details.csv";
  locations.primers_csv = base / "PRIMERS.csv";
  locations.meme_path = base / "All Human TF PFMs.MEME.txt";
  locations.species_meme_path = base / "JASPAR_vertebrates_MEME.txt";
  locations.aligner_path = base / "sequence_aligner";
  locations.templates_dir = base / "templates";
  locations.static_dir = base / "static";
}

// An unset or empty HOME falls back to the password database entry of the real user id. With
// neither, the path is empty and a folder appended to it is relative.
fs::path home_directory(const EnvironmentReader& environment) {
  if (auto home = environment("HOME"); home && !home->empty()) return *home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return fs::path();
}

// APPDATA is used unchanged when set, even when empty (the folder is then relative).
fs::path per_user_folder(const EnvironmentReader& environment) {
  if (auto appdata = environment("APPDATA")) return fs::path(*appdata) / kPerUserFolderName;
  return home_directory(environment) / kPerUserFolderName;
}

// An existing plasmid folder beside the executable is kept as long as it can be
// written; otherwise the executable's own folder decides.
fs::path packaged_plasmids_dir(const fs::path& executable_dir, const fs::path& writable_base,
                               const WritableProbe& can_write) {
  const fs::path beside_executable = executable_dir / kPlasmidFolderName;
  // With an error code, a path that cannot be examined counts as absent instead of throwing.
  std::error_code error;
  const bool exists = fs::is_directory(beside_executable, error);
  // The folder is returned even when it does not exist yet: a writable parent is enough to create
  // it there.
  if (can_write(exists ? beside_executable : executable_dir)) return beside_executable;
  return writable_base / kPlasmidFolderName;
}

}  // namespace

bool is_writable_directory(const fs::path& directory) {
  return access(directory.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> read_process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

fs::path running_executable_path() { return fs::canonical("/proc/self/exe"); }

Locations source_mode_locations(const fs::path& base) {
  Locations locations;
  locations.mode = RunMode::source;
  locations.base = base;
  locations.writable_base = base;
  locations.plasmids_dir = base / kPlasmidFolderName;
  derive_file_locations(locations);
  return locations;
}

Locations resolve_locations(const fs::path& executable_path, const EnvironmentReader& environment,
                            const WritableProbe& can_write) {
  const fs::path executable_dir = executable_path.parent_path();
  const fs::path share_dir = executable_dir / ".." / "share" / "tavrel";
  std::error_code error;
  if (!fs::is_directory(share_dir, error)) return source_mode_locations(executable_dir);

  Locations locations;
  locations.mode = RunMode::packaged;
  locations.base = fs::weakly_canonical(share_dir, error);
  // weakly_canonical returns an empty path on failure, so the `..` is then removed textually:
  // /opt/bin/../share/tavrel becomes /opt/share/tavrel.
  if (error) locations.base = share_dir.lexically_normal();
  locations.writable_base = per_user_folder(environment);
  error.clear();
  fs::create_directories(locations.writable_base, error);
  // The second test also catches a name taken by something other than a directory.
  if (error || !fs::is_directory(locations.writable_base, error)) {
    locations.writable_base = locations.base;
  }
  // Must follow the fallback above, since the plasmid folder may be placed under `writable_base`.
  locations.plasmids_dir = packaged_plasmids_dir(executable_dir, locations.writable_base, can_write);
  derive_file_locations(locations);
  return locations;
}

}  // namespace tavrel::core
