/*
 * Builds folders for tests to work in and runs the service in one of two ways. InProcessService
 * serves from a thread of the test program on a port the system picks, while BuiltService spawns
 * an executable and talks to it on the fixed port 8080. Both hand out HTTP clients aimed at their
 * own port and end the service in their destructor. A BuiltService caller should wait for
 * wait_until_listening before sending requests, as the constructor returns right after the spawn.
 */
#include "support/test_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tavrel::testing {
namespace fs = std::filesystem;

fs::path run_dir() { return TAVREL_RUN_DIR; }
fs::path test_data_dir() { return TAVREL_TEST_DATA_DIR; }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tavrel-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links in the temporary path, so that tests can compare it with paths the
  // code under test has made canonical.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code error;
  // Gives the owner back full rights on the top folder, since a test may have taken them away and
  // the removal would then fail. The error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

void copy_run_resources(const fs::path& target) {
  fs::create_directories(target);
  for (const auto& entry : fs::directory_iterator(run_dir())) {
    const fs::path name = entry.path().filename();
    if (entry.is_directory()) {
      if (name == "templates" || name == "static") {
        fs::copy(entry.path(), target / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      }
      continue;
    }
    const std::string extension = entry.path().extension().string();
    const bool is_data = extension == ".csv" || extension == ".txt";
    if (is_data) fs::copy_file(entry.path(), target / name, fs::copy_options::overwrite_existing);
  }
}

void copy_run_folder(const fs::path& target) {
  fs::create_directories(target);
  for (const auto& entry : fs::directory_iterator(run_dir())) {
    const fs::path name = entry.path().filename();
    const std::string extension = name.extension().string();
    // Databases and their journals stay behind, so state from an earlier run does not reach the
    // copy.
    if (name == "Plasmid" || extension == ".db" || extension == ".db-journal") continue;
    fs::copy(entry.path(), target / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

fs::path make_packaged_tree(const fs::path& prefix) {
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share");
  copy_run_folder(prefix / "share" / "tavrel");
  // The program is moved, not copied: afterwards share/tavrel no longer holds it, and only bin
  // does.
  fs::rename(prefix / "share" / "tavrel" / "tavrel", prefix / "bin" / "tavrel");
  return prefix / "bin" / "tavrel";
}

http::ServiceContext make_test_context(const fs::path& dir) {
  copy_run_resources(dir);
  http::ServiceContext context;
  context.locations = core::source_mode_locations(dir);
  return context;
}

InProcessService::InProcessService(http::ServiceContext context)
    : context_(std::make_unique<http::ServiceContext>(std::move(context))) {
  http::configure_server(server_, *context_);
  // Port 0 asks the system for a free port. Binding comes before the thread starts, so port_ is
  // known and a failure can throw while there is no thread to join.
  port_ = http::bind_service(server_, "127.0.0.1", 0);
  if (port_ <= 0) throw std::runtime_error("could not bind a test port");
  // The constructor returns only once the server reports that it is running, so a client can
  // connect at once and the destructor's stop() meets a started server.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

InProcessService::~InProcessService() {
  // stop() makes listen_after_bind return. The join must follow before the members go, because
  // destroying a joinable std::thread terminates the program.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<httplib::Client> InProcessService::client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_read_timeout(120, 0);
  client->set_write_timeout(120, 0);
  return client;
}

Answer post_json(httplib::Client& client, const std::string& path, const std::string& json_text) {
  Answer answer;
  // The result is false when no HTTP response came back at all; an error status such as 404 still
  // fills the answer.
  if (auto result = client.Post(path.c_str(), json_text, "application/json")) {
    answer.status = result->status;
    answer.body = result->body;
    answer.content_type = result->get_header_value("Content-Type");
  }
  return answer;
}

Answer get(httplib::Client& client, const std::string& path) {
  Answer answer;
  if (auto result = client.Get(path.c_str())) {
    answer.status = result->status;
    answer.body = result->body;
    answer.content_type = result->get_header_value("Content-Type");
  }
  return answer;
}

int bind_loopback_port(int port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) return -1;
  const int yes = 1;
  // Lets the bind succeed while old connections of an ended service linger in TIME_WAIT. The
  // socket is bound but not listening.
  setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(socket_fd);
    return -1;
  }
  return socket_fd;
}

namespace {

bool port_8080_is_free() {
  const int probe = bind_loopback_port(8080);
  if (probe < 0) return false;
  close(probe);
  return true;
}

}  // namespace

BuiltService::BuiltService(const fs::path& executable, const std::vector<std::string>& extra_environment,
                           bool wait_for_free_port) {
  // After ten seconds the start goes ahead even if the port is still taken; wait_until_listening
  // then has to tell the two services apart.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wait_for_free_port && !port_8080_is_free() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Drops only the inherited display variables; an entry in extra_environment can still set
    // them.
    if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=")) continue;
    bool overridden = false;
    for (const std::string& extra : extra_environment) {
      // The key keeps its '=', so an extra "HOME=/x" replaces "HOME=..." but leaves "HOMEPAGE=..."
      // alone.
      const std::string key = extra.substr(0, extra.find('=') + 1);
      if (text.starts_with(key)) overridden = true;
    }
    if (!overridden) environment.emplace_back(text);
  }
  for (const std::string& extra : extra_environment) {
    if (extra.find('=') != std::string::npos) environment.push_back(extra);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of environment, which must not grow or change from here
  // until the spawn.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("could not start " + program);
  }
}

BuiltService::~BuiltService() {
  // Once wait_for_exit has collected the process, its number may belong to another one, so it must
  // not be signalled. Otherwise the waitpid after the kill clears away the zombie.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool BuiltService::wait_until_listening(double seconds) const {
  // True only while our own process runs: a service left over from elsewhere that
  // holds the port makes ours exit, and must not be mistaken for it.
  const auto still_running = [this] {
    siginfo_t info{};
    // WNOWAIT leaves an ended process uncollected, so wait_for_exit can still read its status.
    // With WNOHANG, si_pid stays 0 while the process runs.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline && still_running()) {
    httplib::Client probe("127.0.0.1", 8080);
    probe.set_connection_timeout(0, 200000);
    // Any HTTP response counts, whatever its status. The process is checked again because the
    // answer may have come from another service while ours was exiting.
    if (auto result = probe.Get("/api/pending-alignments-probe")) return still_running();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int BuiltService::wait_for_exit(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Returns 0 while the process runs, which leads to another round after 10 ms.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::unique_ptr<httplib::Client> BuiltService::client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", 8080);
  client->set_read_timeout(120, 0);
  return client;
}

}  // namespace tavrel::testing
