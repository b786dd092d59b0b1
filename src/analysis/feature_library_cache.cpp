#include "analysis/feature_library_cache.hpp"

#include <sys/stat.h>

namespace tavrel::analysis {

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileVersion{static_cast<std::uintmax_t>(status.st_dev), static_cast<std::uintmax_t>(status.st_ino),
                     static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                     static_cast<long long>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
                     static_cast<std::uintmax_t>(status.st_size)};
}

std::shared_ptr<const FeatureLibrary> FeatureLibraryCache::library() {
  const std::optional<FileVersion> before = file_version(csv_path_);
  if (before) {
    std::lock_guard lock(mutex_);
    if (library_ && version_ == before) return library_;
  }
  auto loaded = std::make_shared<const FeatureLibrary>(load_feature_definitions(csv_path_));
  // Kept only when the file did not change while it was read; a missing or
  // unreadable library is never kept, so it is tried again next time.
  const std::optional<FileVersion> after = file_version(csv_path_);
  if (before && after == before) {
    std::lock_guard lock(mutex_);
    version_ = after;
    library_ = loaded;
  }
  return loaded;
}

}  // namespace tavrel::analysis
