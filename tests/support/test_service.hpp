#pragma once
// Test helpers: temporary folders, a source-mode copy of the run folder, the
// service in-process on an ephemeral port, and the built `tavrel` as a process.
#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "http/server.hpp"
#include "http/service.hpp"

namespace tavrel::testing {

std::filesystem::path run_dir();        // build/run of this build
std::filesystem::path test_data_dir();  // tests/data in the source tree

// A fresh directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Copies the data files, templates/ and static/ of build/run (not programs, not
// databases) into `target`.
void copy_run_resources(const std::filesystem::path& target);

// Source-mode context rooted at a fresh copy of the run resources in `dir`.
http::ServiceContext make_test_context(const std::filesystem::path& dir);

// The configured service listening on 127.0.0.1 at an ephemeral port.
class InProcessService {
 public:
  explicit InProcessService(http::ServiceContext context);
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  int port() const { return port_; }
  // A client with generous time-outs, sending Host 127.0.0.1:<port>.
  std::unique_ptr<httplib::Client> client() const;
  const http::ServiceContext& context() const { return *context_; }

 private:
  std::unique_ptr<http::ServiceContext> context_;
  http::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Posts a JSON text and returns the result (status 0 when the request failed).
struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
};
Answer post_json(httplib::Client& client, const std::string& path, const std::string& json_text);
Answer get(httplib::Client& client, const std::string& path);

// The built `tavrel` started from `folder` (a copy of build/run), on port 8080,
// without a graphical session so no browser opens. Killed when destroyed unless
// it already ended. It first waits (up to 10 s) for the port to be free, so a
// service left over from elsewhere is not mistaken for this one.
class BuiltService {
 public:
  explicit BuiltService(const std::filesystem::path& executable,
                        const std::vector<std::string>& extra_environment = {},
                        bool wait_for_free_port = true);
  ~BuiltService();
  BuiltService(const BuiltService&) = delete;
  BuiltService& operator=(const BuiltService&) = delete;

  bool wait_until_listening(double seconds = 10.0) const;
  // Waits for the process to end; returns its exit status, or -1 on time-out
  // or when it ended by a signal.
  int wait_for_exit(double seconds);
  std::unique_ptr<httplib::Client> client() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A socket bound (SO_REUSEADDR) to 127.0.0.1:`port`, or -1 when the port is taken.
// The caller closes it.
int bind_loopback_port(int port);

// Copies the whole build/run folder (programs included) into `target`.
void copy_run_folder(const std::filesystem::path& target);

// An installed tree under `prefix`: resources in share/tavrel, the service in
// bin. Returns the path of bin/tavrel.
std::filesystem::path make_packaged_tree(const std::filesystem::path& prefix);

}  // namespace tavrel::testing
