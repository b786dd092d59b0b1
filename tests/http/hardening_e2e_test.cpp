// The built service under requests that once crashed or stalled it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/raw_connection.hpp"
#include "support/test_service.hpp"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RawConnection;
namespace fs = std::filesystem;

// The port is fixed, so only one built service can listen at a time; a test that starts its own
// must end the fixture's first.
constexpr int kPort = 8080;
// Raw requests write their own headers. This one ends its line, so a single further line break
// closes the head.
const std::string kHost = "Host: 127.0.0.1:8080\r\n";

// Runs the built program from its own copy of the run folder, so a test may change files there and
// nothing carries over to the next one. The folder is declared before the service and therefore
// outlives it.
class BuiltServiceHardening : public ::testing::Test {
 protected:
  BuiltServiceHardening() {
    testing::copy_run_folder(dir_.path() / "run");
    service_ = std::make_unique<testing::BuiltService>(dir_.path() / "run" / "tavrel");
  }
  // The wait is here and not in the constructor because ASSERT macros need a function that returns
  // void.
  void SetUp() override { ASSERT_TRUE(service_->wait_until_listening()); }

  testing::TempDir dir_;
  std::unique_ptr<testing::BuiltService> service_;
};

TEST_F(BuiltServiceHardening, DeeplyNestedAlignmentKeepsTheServiceAndTheQueue) {
  auto client = service_->client();
  const auto queued = client->Post("/api/save-alignment", R"({"aligned1": "AC", "aligned2": "AC"})", "application/json");
  ASSERT_TRUE(queued);
  ASSERT_EQ(queued->status, 200);
  for (const char* key : {"seq1", "trace_hires", "name"}) {
    // 90,000 open arrays, all properly closed: only the depth is out of the ordinary. A reader or
    // a clean-up that calls itself once per level could run out of stack.
    const std::string deep = std::string(90000, '[') + std::string(90000, ']');
    const auto answer = client->Post("/api/save-alignment",
                                     std::string(R"({"aligned1": "A", "aligned2": "A", ")") + key + "\": " + deep + "}",
                                     "application/json");
    ASSERT_TRUE(answer) << key;
    EXPECT_EQ(answer->status, 500) << key;
  }
  const auto pending = client->Get("/api/pending-alignments");
  ASSERT_TRUE(pending);
  // The alignment queued at the start is still there and none of the three refused ones joined it.
  EXPECT_EQ(nlohmann::json::parse(pending->body)["alignments"].size(), 1u);
}

// Small answers on a reused connection: an answer sent in two pieces without
// TCP_NODELAY waits for the client's delayed acknowledgement (about 40 ms on
// Linux). The client sends like a browser: TCP_NODELAY, one connection.
TEST_F(BuiltServiceHardening, KeepAliveAnswersDoNotWaitForDelayedAcknowledgements) {
  auto client = service_->client();
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  std::vector<double> milliseconds;
  for (int i = 0; i < 25; ++i) {
    const auto sent = Clock::now();
    const auto answer = client->Post("/api/detect-orfs", R"({"sequence": "ATGAAATAG"})", "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  // Puts the 13th smallest of the 25 times at index 12, which is the median, so a few slow
  // requests do not fail the test. The bound of 30 ms lies below the delay of about 40 ms it looks
  // for.
  std::nth_element(milliseconds.begin(), milliseconds.begin() + 12, milliseconds.end());
  EXPECT_LT(milliseconds[12], 30.0) << "median of 25 keep-alive requests";
}

// 64 connections have been answered and stay open, 14 more have sent only part of a request line.
// A new request must still be answered within a second.
TEST_F(BuiltServiceHardening, IdleAndTricklingConnectionsLeaveWorkersFree) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 64; ++i) {
    auto connection = std::make_unique<RawConnection>(kPort);
    ASSERT_TRUE(connection->send("GET /api/pending-alignments HTTP/1.1\r\n" + kHost + "\r\n"));
    ASSERT_TRUE(connection->read_answer(10s));
    idle.push_back(std::move(connection));  // kept open: keep-alive
  }
  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < 14; ++i) {
    auto connection = std::make_unique<RawConnection>(kPort);
    ASSERT_TRUE(connection->send("GET /api/pending"));
    trickling.push_back(std::move(connection));
  }
  // Gives the service time to take up the unfinished connections before the measured request goes
  // out.
  std::this_thread::sleep_for(200ms);
  const auto sent = Clock::now();
  const auto answer = service_->client()->Get("/api/pending-alignments");
  const auto waited = Clock::now() - sent;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(waited, 1s);
}

TEST_F(BuiltServiceHardening, ExitWithoutContentLengthEndsAtOnce) {
  RawConnection connection(kPort);
  ASSERT_TRUE(connection.send("POST /api/exit HTTP/1.1\r\n" + kHost + "\r\n"));
  const auto answer = connection.read_answer(3s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(testing::status_of(*answer), 200);
  // Zero is the exit status of the program, so the service has to end in order and within three
  // seconds.
  EXPECT_EQ(service_->wait_for_exit(3.0), 0);
}

// The aligner's temporary file does not outlive a service that ends within
// two seconds of the launch.
TEST_F(BuiltServiceHardening, ExitRemovesTheAlignersTemporaryFiles) {
  // The fixture has already started a service. It must be gone before another can take the same
  // port.
  service_.reset();
  const fs::path run = dir_.path() / "run";
  const fs::path temporary = dir_.path() / "tmp";
  fs::create_directories(temporary);
  // Removed first, so that the script becomes a new file instead of being written into whatever
  // stood under that name.
  fs::remove(run / "sequence_aligner");
  std::ofstream(run / "sequence_aligner") << "#!/bin/sh\nexit 0\n";
  fs::permissions(run / "sequence_aligner", fs::perms::owner_all);
  // TMPDIR points to a folder that is empty so far, so anything found in it comes from this
  // service.
  service_ = std::make_unique<testing::BuiltService>(run / "tavrel", std::vector<std::string>{"TMPDIR=" + temporary.string()});
  ASSERT_TRUE(service_->wait_until_listening());
  auto client = service_->client();
  const auto launched = client->Post("/api/launch-aligner", R"({"seq1": "ACGT"})", "application/json");
  ASSERT_TRUE(launched);
  ASSERT_EQ(launched->status, 200) << launched->body;
  // The script ends at once, yet the file must be there after the launch. Without this check, the
  // empty folder at the end would prove nothing.
  EXPECT_FALSE(fs::is_empty(temporary));
  ASSERT_TRUE(client->Post("/api/exit"));
  EXPECT_EQ(service_->wait_for_exit(5.0), 0);
  EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace tavrel
