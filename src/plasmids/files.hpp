#pragma once
// Small POSIX file helpers of the plasmid store: owned descriptors and whole-file reads.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tavrel::plasmids {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and throws std::system_error when closing fails (some file
  // systems report a full disk only here).
  void close();

 private:
  int fd_;
};

// The whole file, or nullopt when the file system refuses it (access refused,
// the file vanished); errno then tells why. The string's capacity leaves
// `spare_capacity` bytes beyond the text (a parser's padding).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t spare_capacity = 0);

}  // namespace tavrel::plasmids
