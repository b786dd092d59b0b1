#pragma once
// File locations, resolved once at start-up and read-only afterwards.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavrel::core {

inline constexpr const char* kVersion = "0.9";
inline constexpr const char* kPerUserFolderName = "Tavrel";
inline constexpr const char* kPlasmidFolderName = "Plasmid";

enum class RunMode { source, packaged };

struct Locations {
  RunMode mode = RunMode::source;
  std::filesystem::path base;           // resource directory
  std::filesystem::path writable_base;  // writable data directory
  std::filesystem::path plasmids_dir;
  std::filesystem::path plasmids_db;
  std::filesystem::path primers_db;
  std::filesystem::path feature_csv;
  std::filesystem::path restriction_csv;
  std::filesystem::path enzyme_details_csv;
  std::filesystem::path primers_csv;
  std::filesystem::path meme_path;
  std::filesystem::path species_meme_path;
  std::filesystem::path aligner_path;
  std::filesystem::path templates_dir;
  std::filesystem::path static_dir;
};

// Optional facilities probed at start-up; both are linked into this build.
struct Facilities {
  bool has_snapgene = true;
  bool has_seq_toolkit = true;
};

// Reads one environment variable; nullopt when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> read_process_environment(const char* name);

// The running executable's path with symbolic links resolved.
std::filesystem::path running_executable_path();

// Whether this process may create files in the directory (access(2) with W_OK|X_OK).
using WritableProbe = std::function<bool(const std::filesystem::path& directory)>;
bool is_writable_directory(const std::filesystem::path& directory);

// Packaged mode holds exactly when `<executable dir>/../share/tavrel` exists; the
// per-user folder is created there (falling back to the resource directory).
// The plasmid folder lies beside the executable; when the user cannot write there
// (an installation in /usr/bin), it lies in the per-user folder instead.
Locations resolve_locations(const std::filesystem::path& executable_path,
                            const EnvironmentReader& environment = read_process_environment,
                            const WritableProbe& can_write = is_writable_directory);

// Every location of source mode rooted at one directory (tests use this).
Locations source_mode_locations(const std::filesystem::path& base);

}  // namespace tavrel::core
