// The plasmid library through the built service: start-up creates the folder
// and the index, and saved plasmids stay findable across a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/test_service.hpp"

namespace tavrel {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Runs the built service as a separate process and checks the plasmid library through HTTP answers
// and the files left on disk. The tests cover a restart on the same run folder, the packaged
// layout with its per-user index, and a blocked plasmid folder. Each one waits until the service
// listens before sending requests, and ends it through the exit endpoint, expecting exit code 0
// within five seconds.
void stop(testing::BuiltService& service) {
  ASSERT_TRUE(service.client()->Post("/api/exit"));
  EXPECT_EQ(service.wait_for_exit(5.0), 0);
}

TEST(BuiltPlasmidLibrary, SavedPlasmidsStayFindableAfterARestart) {
  testing::TempDir dir;
  const fs::path run = dir.path() / "run";
  testing::copy_run_folder(run);
  std::int64_t id = 0;
  {
    testing::BuiltService service(run / "tavrel");
    ASSERT_TRUE(service.wait_until_listening());
    // Checked before any save, so the folder and index must come from start-up itself.
    EXPECT_TRUE(fs::is_directory(run / "Plasmid"));
    EXPECT_TRUE(fs::exists(run / "plasmids.db"));
    auto client = service.client();
    for (const char* name : {"pUC19", "pBR322"}) {
      const auto saved = client->Post("/api/plasmids/save",
                                      std::string(R"({"tavrel": true, "plasmid": {"name": ")") + name +
                                          R"("}, "sequence": "ACGTACGT"})",
                                      "application/json");
      ASSERT_TRUE(saved);
      ASSERT_EQ(saved->status, 200) << saved->body;
      // Overwritten on each pass, so after the loop it holds the id of pBR322, the last one saved.
      id = Json::parse(saved->body)["id"];
    }
    // The first process must have exited before a second one opens the same folder and index.
    stop(service);
  }
  testing::BuiltService service(run / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  auto client = service.client();
  // The lower-case query must match the stored upper-case ACGTACGT, which contains CGTA from its
  // second base.
  const auto found = client->Get("/api/plasmids/search?sequence=cgta");
  ASSERT_TRUE(found);
  const Json plasmids = Json::parse(found->body)["plasmids"];
  ASSERT_EQ(plasmids.size(), 2u);
  // The expected order is the reverse of the save order: pUC19 was saved first but is listed
  // second.
  EXPECT_EQ(plasmids[0]["name"], "pBR322");
  EXPECT_EQ(plasmids[1]["name"], "pUC19");
  // Uses the id handed out before the restart, so ids must stay valid across processes.
  const auto opened = client->Get(("/api/plasmids/" + std::to_string(id)).c_str());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  EXPECT_EQ(Json::parse(opened->body)["plasmid"]["name"], "pBR322");
  stop(service);
}

TEST(BuiltPlasmidLibrary, PackagedModeKeepsPlasmidsBesideTheProgramAndTheIndexPerUser) {
  testing::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  testing::make_packaged_tree(prefix);
  const fs::path appdata = dir.path() / "appdata";
  // APPDATA points into the temporary folder, which keeps the per-user index inside the test's own
  // tree.
  testing::BuiltService service(prefix / "bin" / "tavrel", {"APPDATA=" + appdata.string()});
  ASSERT_TRUE(service.wait_until_listening());
  EXPECT_TRUE(fs::is_directory(prefix / "bin" / "Plasmid"));
  EXPECT_TRUE(fs::exists(appdata / "Tavrel" / "plasmids.db"));
  // The document carries no plasmid name, so the file is expected under the fallback name
  // plasmid.json.
  const auto saved = service.client()->Post("/api/plasmids/save", R"({"tavrel": 1})", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  EXPECT_TRUE(fs::exists(prefix / "bin" / "Plasmid" / "plasmid.json"));
  // Neither the documents nor the index may end up in the shared resource tree.
  EXPECT_FALSE(fs::exists(prefix / "share" / "tavrel" / "Plasmid"));
  EXPECT_FALSE(fs::exists(prefix / "share" / "tavrel" / "plasmids.db"));
  stop(service);
}

// A folder that cannot be created does not keep the index from being made;
// it shows up later as a failed save.
TEST(BuiltPlasmidLibrary, StartsWhenThePlasmidFolderCannotBeCreated) {
  testing::TempDir dir;
  const fs::path run = dir.path() / "run";
  testing::copy_run_folder(run);
  // The temporary stream closes at the end of this statement, so the blocking file is complete
  // before the service starts.
  std::ofstream(run / "Plasmid") << "a file where the folder belongs";
  testing::BuiltService service(run / "tavrel");
  ASSERT_TRUE(service.wait_until_listening());
  EXPECT_TRUE(fs::exists(run / "plasmids.db"));
  const auto saved = service.client()->Post("/api/plasmids/save", R"({"tavrel": 1})", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 500);
  const auto found = service.client()->Get("/api/plasmids/search");
  ASSERT_TRUE(found);
  // The exact empty list shows that the failed save left no row behind and that search still
  // answers.
  EXPECT_EQ(found->body, R"({"plasmids":[]})");
  stop(service);
}

}  // namespace
}  // namespace tavrel
