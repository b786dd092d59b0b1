#include "aligner/launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace tavrel::aligner {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_errno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Owns a spawn attribute or file-action object for the length of one launch.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    if (const int error = posix_spawn_file_actions_init(&actions)) throw_errno(error, "spawn setup");
    if (const int error = posix_spawnattr_init(&attributes)) {
      posix_spawn_file_actions_destroy(&actions);
      throw_errno(error, "spawn setup");
    }
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void check(int error, const char* what) {
  if (error != 0) throw_errno(error, what);
}

}  // namespace

std::string temporary_file_content(std::string_view trimmed_seq1) {
  if (trimmed_seq1.starts_with('>')) return std::string(trimmed_seq1);
  std::string content = ">from Tavrel\n";
  content += trimmed_seq1;
  return content;
}

fs::path write_temporary_sequence_file(std::string_view content) {
  std::string name = (fs::temp_directory_path() / "tavrel-seq1-XXXXXX.fa").string();
  // mkstemps creates the file exclusively with mode 0600, so no other user can
  // plant or read it.
  const int fd = mkstemps(name.data(), 3);
  if (fd < 0) throw_errno(errno, "cannot create temporary sequence file");
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      throw_errno(error, "cannot write temporary sequence file");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw_errno(error, "cannot close temporary sequence file");
  }
  return name;
}

long long window_coordinate(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw std::invalid_argument("window coordinate out of range");
    }
    return value.get<long long>();
  }
  if (value.is_number_float()) {
    const double truncated = std::trunc(value.get<double>());
    if (!(truncated >= -9.2e18 && truncated <= 9.2e18)) throw std::invalid_argument("window coordinate out of range");
    return static_cast<long long>(truncated);
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // One sign at most: from_chars reads '-' itself but not '+', so a '+' is
    // dropped only when no '-' follows it ("+-5" is no number).
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || (plus && text.front() == '-') || error != std::errc() || end != text.data() + text.size()) {
      throw std::invalid_argument("window coordinate is not a whole number");
    }
    return number;
  }
  throw std::invalid_argument("window coordinate is not a number");
}

std::vector<std::string> aligner_arguments(const fs::path& seq1_file, const std::optional<WindowPosition>& window) {
  std::vector<std::string> arguments{kAlignerProgramName, "--seq1-file", seq1_file.string()};
  if (window) {
    arguments.insert(arguments.end(),
                     {"--window-x", std::to_string(window->x), "--window-y", std::to_string(window->y)});
  }
  return arguments;
}

void start_detached(const fs::path& program, const std::vector<std::string>& arguments,
                    const fs::path& working_directory) {
  SpawnSetup setup;
  check(posix_spawn_file_actions_addchdir_np(&setup.actions, working_directory.c_str()), "spawn setup");
  // The service's sockets (the listening one above all) must not live on in
  // the aligner, or port 8080 stays taken after the service ends.
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3), "spawn setup");
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  check(posix_spawnattr_setsigmask(&setup.attributes, &no_signals), "spawn setup");
  check(posix_spawnattr_setsigdefault(&setup.attributes, &all_signals), "spawn setup");
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF), "spawn setup");

  std::vector<std::string> argument_copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : argument_copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
    throw_errno(error, "cannot start " + program.string());
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void remove_after(fs::path file, std::chrono::milliseconds delay) {
  std::thread([file = std::move(file), delay] {
    std::this_thread::sleep_for(delay);
    std::error_code ignored;
    fs::remove(file, ignored);
  }).detach();
}

}  // namespace tavrel::aligner
