/*
 * Starts a child with its three standard streams on pipes, then feeds its input and collects both
 * outputs in one poll loop, so that neither side gets stuck on a full pipe while the other waits.
 * The parent drops its copies of the child's pipe ends right after the spawn, since end of stream
 * shows only once the last write end is closed. One deadline covers both the loop and the wait for
 * the exit. A failure in either phase kills and reaps the child before the exception leaves.
 */
#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

// POSIX leaves this declaration to the program; the child receives the environment it points to.
extern char** environ;

namespace tavrel::core {
namespace {

using Clock = std::chrono::steady_clock;

// One end of a pipe, closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  // The source is left at -1, so exactly one object closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Safe to repeat: the -1 keeps a later call or the destructor from closing a number the system
  // may have handed out again by then.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

// Close-on-exec is set in the same call that creates the pipe, so a program started by another
// thread at that moment cannot inherit an end. A stray write end would hold back the end of
// stream.
Pipe make_pipe(const std::string& program_name) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ProgramFailure("cannot create a pipe for " + program_name);
  return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// Reads the current flags first, so that only O_NONBLOCK is added and the others stay.
void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Owns the spawn attribute and file-action objects of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A child that writes nothing more and stops reading makes our writes fail
// with SIGPIPE, which would end the whole service. The signal is blocked on
// this thread while the child runs, and one that arrived meanwhile is taken
// off the thread's pending set before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeBlock() {
    // If the caller already had SIGPIPE blocked, a pending one is left for the caller to deal
    // with.
    if (!sigismember(&previous_, SIGPIPE)) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE)) {
        // The zero timeout makes sigtimedwait take the pending signal or return at once, never
        // wait.
        const timespec no_wait{0, 0};
        sigtimedwait(&sigpipe_, nullptr, &no_wait);
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t sigpipe_{};
  sigset_t previous_{};
};

pid_t spawn_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const Pipe& input, const Pipe& output, const Pipe& error_output) {
  const std::string name = program.filename().string();
  SpawnSetup setup;
  // The copies made by dup2 carry no close-on-exec flag, so streams 0 to 2 survive the exec while
  // the original pipe ends do not.
  posix_spawn_file_actions_adddup2(&setup.actions, input.read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, output.write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, error_output.write_end.get(), STDERR_FILENO);
  // The service's sockets must not live on in the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // A spawned child inherits the signal mask of this thread, in which SIGPIPE is blocked by now,
  // and also ignored signals. It therefore starts with an empty mask and default handling.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // posix_spawn wants pointers to writable characters, hence the copies. The pointers are taken
  // only once the vector is complete, because growing it could move the strings. For "/opt/tool"
  // with the argument "-v", argv is "tool", "-v", null.
  std::vector<std::string> argument_copies;
  argument_copies.reserve(arguments.size() + 1);
  argument_copies.push_back(name);
  argument_copies.insert(argument_copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argument_copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (const int error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
    throw ProgramFailure("cannot start " + program.string() + ": " + std::strerror(error));
  }
  return pid;
}

// Whole seconds are shown as seconds: 20000 gives "20 s", 1500 gives "1500 ms".
std::string duration_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Waits for the child until `deadline`; nullopt when it was still running then.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (true) {
    // waitpid has no timeout, so it is asked without blocking about once a millisecond. It comes
    // before the deadline test, so a child that has already ended counts as finished even when the
    // time is just up.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// SIGKILL cannot be caught or ignored, so the wait may block without a limit. It is needed to keep
// the dead child from staying behind as a zombie.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Moves what is readable from `fd` into `sink`; false at end of stream.
bool drain(int fd, std::string& sink) {
  std::array<char, 65536> buffer{};
  while (true) {
    // Reads until the pipe is empty, which shows as EAGAIN only on a non-blocking descriptor; a
    // blocking one would hang here and the time limit would go unchecked. Zero bytes and any other
    // error both count as the end of the stream.
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string_view input, const ProgramLimits& limits) {
  const std::string name = program.filename().string();
  // Declared before the pipes and so destroyed after them; the block has to be in place before the
  // first write.
  SigpipeBlock sigpipe_block;
  Pipe input_pipe = make_pipe(name);
  Pipe output_pipe = make_pipe(name);
  Pipe error_pipe = make_pipe(name);
  const pid_t pid = spawn_child(program, arguments, input_pipe, output_pipe, error_pipe);
  input_pipe.read_end.reset();
  output_pipe.write_end.reset();
  error_pipe.write_end.reset();
  for (const Descriptor* fd : {&input_pipe.write_end, &output_pipe.read_end, &error_pipe.read_end}) {
    set_non_blocking(fd->get());
  }
  // With nothing to send, the child sees the end of its input at once.
  if (input.empty()) input_pipe.write_end.reset();

  ProgramRun run;
  std::size_t written = 0;
  const Clock::time_point deadline = Clock::now() + limits.time_limit;
  std::optional<std::string> failure;
  // The input pipe does not keep the loop going: a child may finish without having read
  // everything.
  while (output_pipe.read_end.open() || error_pipe.read_end.open()) {
    // Worked out anew on each pass, so that many short waits or interrupted polls cannot stretch
    // the time limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      failure = name + " did not finish within " + duration_text(limits.time_limit);
      break;
    }
    std::array<pollfd, 3> watched{};
    watched[0] = {input_pipe.write_end.get(), POLLOUT, 0};
    watched[1] = {output_pipe.read_end.get(), POLLIN, 0};
    watched[2] = {error_pipe.read_end.get(), POLLIN, 0};
    // poll ignores negative descriptors, so finished streams drop out by themselves.
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      failure = "cannot wait for " + name;
      break;
    }
    if (ready <= 0) continue;
    // Any event counts, not just POLLOUT: when the reader is gone poll reports an error, and the
    // failing write then closes our end. Ignoring it would make poll return at once over and over.
    if (watched[0].revents != 0) {
      // A write may take only part of the rest. Of 100000 bytes a first write might accept 65536;
      // the next pass then offers the remaining 34464.
      const ssize_t n = ::write(input_pipe.write_end.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A child that stopped reading (EPIPE) gets no more; its answer tells the rest.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) input_pipe.write_end.reset();
    }
    // A hang-up can arrive without POLLIN, so here too any event leads to a read, which finds the
    // last data or the end.
    if (watched[1].revents != 0 && !drain(output_pipe.read_end.get(), run.output)) output_pipe.read_end.reset();
    if (watched[2].revents != 0 && !drain(error_pipe.read_end.get(), run.error_output)) error_pipe.read_end.reset();
    if (run.output.size() > limits.max_output_bytes || run.error_output.size() > limits.max_output_bytes) {
      failure = name + " wrote more output than expected";
      break;
    }
  }
  std::optional<int> ended;
  if (!failure) {
    // Closed output streams do not mean the child has ended, so its exit is awaited under the same
    // deadline.
    ended = wait_until(pid, deadline);
    if (!ended) failure = name + " did not finish within " + duration_text(limits.time_limit);
  }
  if (failure) {
    kill_and_reap(pid);
    throw ProgramFailure(*failure);
  }
  const int status = *ended;
  // An exit with status 3 gives exit_code 3 and signal 0; an end by SIGKILL gives exit_code -1 and
  // signal 9.
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else {
    run.exit_code = -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return run;
}

}  // namespace tavrel::core
