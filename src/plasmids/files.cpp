#include "plasmids/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavrel::plasmids {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

void FileDescriptor::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close");
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t spare_capacity) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  // Read straight into the text, sized by the file's length (one byte more, so
  // that the end shows without growing); a file that grows meanwhile is read whole.
  struct stat status {};
  const std::size_t expected =
      ::fstat(file.get(), &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  std::string text;
  text.reserve(expected + 1 + spare_capacity);
  text.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(2 * text.size() + 65536);
    const ssize_t got = ::read(file.get(), text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  if (text.capacity() < used + spare_capacity) text.reserve(used + spare_capacity);
  return text;
}

}  // namespace tavrel::plasmids
