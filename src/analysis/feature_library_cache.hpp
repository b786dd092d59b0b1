#pragma once
// The parsed and prepared feature library kept between requests. An entry is used only
// while the file keeps its identity (device and inode), modification time and
// size, so a changed or replaced library is read again on the next request.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/features.hpp"

namespace tavrel::analysis {

// What tells one version of a file from another.
struct FileVersion {
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  std::uintmax_t size = 0;
  bool operator==(const FileVersion&) const = default;
};

// nullopt when the file cannot be examined (missing, unreadable path).
std::optional<FileVersion> file_version(const std::filesystem::path& path);

class FeatureLibraryCache {
 public:
  explicit FeatureLibraryCache(std::filesystem::path csv_path) : csv_path_(std::move(csv_path)) {}

  // The library as load_feature_definitions reads it now, prepared for
  // matching. The lock is held only to look up and store; reading, parsing and
  // preparing run outside it.
  std::shared_ptr<const FeatureLibrary> library();

 private:
  const std::filesystem::path csv_path_;
  std::mutex mutex_;
  std::optional<FileVersion> version_;
  std::shared_ptr<const FeatureLibrary> library_;
};

}  // namespace tavrel::analysis
