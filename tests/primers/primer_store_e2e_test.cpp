// The primer store as the built service initialises it at start-up.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sqlite.hpp"
#include "support/test_service.hpp"

namespace tavrel {
namespace {

TEST(BuiltServicePrimerStore, StartUpSeedsTheStoreBeforeServing) {
  testing::TempDir dir;
  // The run folder has to be in place first, since the service is started from it and finds its
  // primer list there.
  testing::copy_run_folder(dir.path());
  testing::BuiltService service(dir.path() / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  // No request has been sent yet, so rows found in the file can only come from the start-up
  // itself.
  core::sqlite::Database db(dir.path() / "pcr_primers.db");
  auto count = db.prepare("SELECT COUNT(*) FROM primers");
  ASSERT_TRUE(count.step());
  EXPECT_GT(count.column_int(0), 0);
}

TEST(BuiltServicePrimerStore, UnusableStoreDoesNotStopStartUp) {
  testing::TempDir dir;
  testing::copy_run_folder(dir.path());
  std::filesystem::create_directory(dir.path() / "pcr_primers.db");  // no database can live here
  testing::BuiltService service(dir.path() / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  auto client = service.client();
  const auto listed = client->Get("/api/primers");
  ASSERT_TRUE(listed);
  // The failure shows only when a route needs the store: listing reports it with 500, while the
  // search below answers 200 and finds nothing.
  EXPECT_EQ(listed->status, 500);
  EXPECT_EQ(nlohmann::json::parse(listed->body), nlohmann::json({{"error", "An error occurred"}}));
  const auto searched = client->Post("/api/search-primers-in-sequence", R"({"sequence": "ACGTACGTACGT"})", "application/json");
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->status, 200);
  EXPECT_EQ(nlohmann::json::parse(searched->body), nlohmann::json({{"matches", nlohmann::json::array()}}));
}

}  // namespace
}  // namespace tavrel
