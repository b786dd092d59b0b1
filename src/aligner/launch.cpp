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
#include <mutex>
#include <optional>
#include <set>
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

struct AlignerProcesses::State {
  mutable std::mutex lock;  // guards what follows; nothing else is done while it is held
  std::size_t starting = 0;  // places reserved by launches under way
  std::set<pid_t> live;
  std::set<fs::path> temporary_files;
};

struct LaunchAccess {
  static std::shared_ptr<AlignerProcesses::State> state(AlignerProcesses& processes) { return processes.state_; }
};

AlignerProcesses::AlignerProcesses() : state_(std::make_shared<State>()) {}

void AlignerProcesses::remove_temporary_files() {
  std::set<fs::path> files;
  {
    const std::lock_guard guard(state_->lock);
    files.swap(state_->temporary_files);
  }
  for (const fs::path& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

std::size_t AlignerProcesses::live_count() const {
  const std::lock_guard guard(state_->lock);
  return state_->live.size();
}

namespace {

// Starts `program` with `arguments` (argument 0 included) in `working_directory`,
// without a shell and without waiting. The child gets the caller's standard
// streams and environment but none of its other descriptors, and default signal
// handling. Throws std::system_error when the process cannot be started.
pid_t start_process(const fs::path& program, const std::vector<std::string>& arguments,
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
  return pid;
}

// A thread of its own reaps the process when it ends, so no zombie is left,
// and frees its place among the live aligners.
void reap_when_done(std::shared_ptr<AlignerProcesses::State> state, pid_t pid) {
  std::thread([state = std::move(state), pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::lock_guard guard(state->lock);
    state->live.erase(pid);
  }).detach();
}

// The one-shot timer of a launch: removes the file after `delay` on a thread
// of its own; a failure to remove it is ignored.
void remove_after(std::shared_ptr<AlignerProcesses::State> state, fs::path file, std::chrono::milliseconds delay) {
  std::thread([state = std::move(state), file = std::move(file), delay] {
    std::this_thread::sleep_for(delay);
    {
      const std::lock_guard guard(state->lock);
      if (state->temporary_files.erase(file) == 0) return;  // removed at exit already
    }
    std::error_code ignored;
    fs::remove(file, ignored);
  }).detach();
}

std::optional<WindowPosition> window_position(const LaunchRequest& request) {
  if (request.window_x.is_null() || request.window_y.is_null()) return std::nullopt;
  return WindowPosition{window_coordinate(request.window_x), window_coordinate(request.window_y)};
}

}  // namespace

LaunchStatus launch(AlignerProcesses& processes, const LaunchRequest& request) {
  const std::shared_ptr<AlignerProcesses::State> state = LaunchAccess::state(processes);
  // A place is reserved before the file is written, so concurrent launches
  // never pass the limit together.
  {
    const std::lock_guard guard(state->lock);
    if (state->live.size() + state->starting >= kMaxLiveAligners) return LaunchStatus::too_many_aligners;
    ++state->starting;
  }
  std::optional<pid_t> pid;
  std::optional<fs::path> file;
  try {
    file = write_temporary_sequence_file(temporary_file_content(request.trimmed_seq1));
    pid = start_process(request.program, aligner_arguments(*file, window_position(request)), request.working_directory);
  } catch (...) {
    // No aligner will read the file, and no timer would remove it.
    std::error_code ignored;
    if (file) fs::remove(*file, ignored);
    const std::lock_guard guard(state->lock);
    --state->starting;
    throw;
  }
  {
    const std::lock_guard guard(state->lock);
    --state->starting;
    state->live.insert(*pid);
    state->temporary_files.insert(*file);
  }
  reap_when_done(state, *pid);
  remove_after(state, *file, kTemporaryFileLifetime);
  return LaunchStatus::started;
}

}  // namespace tavrel::aligner
