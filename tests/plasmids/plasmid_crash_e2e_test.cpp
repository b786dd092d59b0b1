// The built service killed (SIGKILL) in the middle of save bursts, ten times:
// every acknowledged save is whole and indexed after the next start, no
// temporary file or empty claim stays behind, and every document has its row.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "support/test_service.hpp"

namespace tavrel {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Starts the built service on one run folder, kills it during concurrent saves, and repeats this
// for ten rounds on the same data. Saver threads record each file name the service confirmed in a
// shared set guarded by a mutex. After a final start, the folder contents are compared with that
// set and with the rows the search endpoint reports.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> indexed_files(testing::BuiltService& service) {
  std::set<std::string> files;
  const auto answer = service.client()->Get("/api/plasmids/search");
  EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : httplib::to_string(answer.error()));
  if (!answer || answer->status != 200) return files;
  const Json listed = Json::parse(answer->body);
  for (const Json& item : listed["plasmids"]) files.insert(item["filepath"].get<std::string>());
  return files;
}

TEST(BuiltPlasmidLibraryCrash, KilledDuringSavesLosesNothingAndLeavesNothingBehind) {
  testing::TempDir dir;
  const fs::path run = dir.path() / "run";
  testing::copy_run_folder(run);
  const fs::path folder = run / "Plasmid";
  std::set<std::string> acknowledged;
  std::mutex acknowledged_lock;
  // The fixed seed makes the sequence of kill delays the same on every run, though thread timing
  // still varies.
  std::mt19937 random(20);
  const std::string sequence(200000, 'A');
  for (int round = 0; round < 10; ++round) {
    testing::BuiltService service(run / "tavrel");
    // Checked before any thread is started: a fatal assertion returns from the test, and
    // destroying a joinable std::thread would terminate the process.
    ASSERT_TRUE(service.wait_until_listening()) << round;
    std::atomic<bool> stop = false;
    std::vector<std::thread> savers;
    for (int client_index = 0; client_index < 16; ++client_index) {
      savers.emplace_back([&, client_index] {
        auto client = service.client();
        client->set_read_timeout(5, 0);
        for (int i = 0; !stop; ++i) {
          // Sixteen clients share four names, crash0 to crash3, so clients 1, 5, 9 and 13 all save
          // as crash1 and compete for file names.
          const Json body = {{"tavrel", true},
                             {"plasmid", {{"name", "crash" + std::to_string(client_index % 4)}}},
                             {"sequence", sequence}};
          const auto answer = client->Post("/api/plasmids/save", body.dump(), "application/json");
          if (!answer) return;  // the service is gone
          // Only a 200 counts as a promise; other answers are retried without being recorded.
          if (answer->status != 200) continue;
          const std::lock_guard guard(acknowledged_lock);
          acknowledged.insert(Json::parse(answer->body)["filepath"].get<std::string>());
        }
      });
    }
    // The remainder is 0 to 249, so the kill comes 150 to 399 ms after the savers start.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 250));
    ::kill(service.pid(), SIGKILL);
    // Ends savers that are between requests; those waiting on an answer leave through the failed
    // request.
    stop = true;
    for (std::thread& saver : savers) saver.join();
    service.wait_for_exit(5.0);
  }
  testing::BuiltService service(run / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  std::set<std::string> documents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".tavrel-save-")) << name;
    EXPECT_GT(fs::file_size(entry.path()), 0u) << name << " is an empty claim";
    if (!name.ends_with(".json")) continue;
    documents.insert(name);
    // With exceptions turned off, a truncated document yields a discarded value, so the loop
    // reports it and goes on to the other files.
    const Json document = Json::parse(read_all(entry.path()), nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << name << " is cut short";
  }
  // Without at least one confirmed save, the loss check below would pass without testing anything.
  ASSERT_FALSE(acknowledged.empty());
  for (const std::string& name : acknowledged) EXPECT_TRUE(documents.contains(name)) << name << " was lost";
  // Set equality works both ways: a document without a row fails, and so does a row without a
  // document, including saves that finished but were never acknowledged.
  EXPECT_EQ(indexed_files(service), documents);
}

}  // namespace
}  // namespace tavrel
