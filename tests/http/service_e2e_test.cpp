// The built service as a user starts it: from a copy of the run folder, and
// from an installed (packaged) tree.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/test_service.hpp"

namespace tavrel {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(BuiltService, ServesAndExitsHalfASecondAfterTheExitRequest) {
  // The copy goes to a temporary folder, so files the service writes while running stay out of the
  // real run folder.
  testing::TempDir dir;
  testing::copy_run_folder(dir.path() / "run");
  testing::BuiltService service(dir.path() / "run" / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  auto client = service.client();

  const auto page = client->Get("/");
  // A request that gets no answer gives an empty httplib result. ASSERT ends the test there,
  // before the next line dereferences it.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const auto features = client->Post("/api/detect-features-fasta",
                                     R"({"sequence": "TTGAGATCCTTTTTTTCTGCGCGTAATCTGCTGCTTGCAAACAAAAAAACCACCGCTACCAGCGGTGG"})",
                                     "application/json");
  ASSERT_TRUE(features);
  EXPECT_EQ(features->status, 200);

  // Taken before the request is sent, so the measured time includes the round trip and cannot come
  // out shorter than the delay itself.
  const auto requested = Clock::now();
  // Neither the text nor its type is JSON, yet the answer must be ok, so the exit request may not
  // depend on its body.
  const auto exit_answer = client->Post("/api/exit", "whatever is sent", "text/plain");
  ASSERT_TRUE(exit_answer);
  EXPECT_EQ(nlohmann::json::parse(exit_answer->body), nlohmann::json({{"ok", true}}));
  // Still serving during the delay.
  const auto during = service.client()->Get("/");
  ASSERT_TRUE(during);
  EXPECT_EQ(during->status, 200);

  EXPECT_EQ(service.wait_for_exit(5.0), 0);
  const double elapsed = std::chrono::duration<double>(Clock::now() - requested).count();
  EXPECT_GE(elapsed, 0.45);
  // The source-mode folder holds the writable files beside the program.
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "Tavrel"));
}

TEST(BuiltService, ExitRequestWithoutBodyAlsoEnds) {
  testing::TempDir dir;
  testing::copy_run_folder(dir.path() / "run");
  testing::BuiltService service(dir.path() / "run" / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  const auto answer = service.client()->Post("/api/exit");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(service.wait_for_exit(5.0), 0);
}

TEST(BuiltService, PackagedTreeUsesAppdataForWritableFiles) {
  testing::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  testing::make_packaged_tree(prefix);
  const fs::path appdata = dir.path() / "appdata";
  // The test does not create the appdata folder, so the directory checked below has to come from
  // the service starting up.
  testing::BuiltService service(prefix / "bin" / "tavrel", {"APPDATA=" + appdata.string()});
  ASSERT_TRUE(service.wait_until_listening());
  EXPECT_TRUE(fs::is_directory(appdata / "Tavrel"));
  const auto page = service.client()->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ASSERT_TRUE(service.client()->Post("/api/exit"));
  EXPECT_EQ(service.wait_for_exit(5.0), 0);
}

TEST(BuiltService, FailsWhenThePortIsTaken) {
  const int holder = testing::bind_loopback_port(8080);
  ASSERT_GE(holder, 0);
  // On Linux a listening socket refuses a second bind even when both sockets set SO_REUSEADDR,
  // while one that is only bound may let it through.
  ASSERT_EQ(listen(holder, 4), 0);
  testing::TempDir dir;
  testing::copy_run_folder(dir.path() / "run");
  // The port is held by this very test, so waiting for it to become free would wait in vain.
  testing::BuiltService service(dir.path() / "run" / "tavrel", {}, /*wait_for_free_port=*/false);
  // The browser timer (1.2 s) still fires before the process fails.
  const auto started = Clock::now();
  const int status = service.wait_for_exit(10.0);
  // Closed only after the service has ended, because an earlier close would free the port it must
  // find taken.
  close(holder);
  EXPECT_EQ(status, 1);
  // The clock starts after the process was launched, so part of the 1.2 s may already have passed;
  // 1.1 leaves room for that.
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - started).count(), 1.1);
}

}  // namespace
}  // namespace tavrel
