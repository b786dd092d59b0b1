/*
 * Checks how resolve_locations turns an executable path, an environment and an optional
 * writability check into the folders and files of a run. Each test lays out a temporary tree,
 * passes a made-up environment and compares the resulting paths. With no resource tree the program
 * runs in source mode and everything stays beside it; with share/tavrel next to bin it is
 * packaged, and resources, databases and plasmids are placed separately.
 */
#include "core/locations.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/test_service.hpp"

namespace tavrel::core {
namespace {
namespace fs = std::filesystem;

// The map is captured by value, so the reader stays usable after the call. A missing name gives
// nullopt, which differs from a name set to an empty string; the empty APPDATA test depends on
// that.
EnvironmentReader fake_environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// <root>/bin/tavrel with resources in <root>/share/tavrel.
fs::path make_packaged_tree(const fs::path& root) {
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share" / "tavrel");
  // Only the folders exist; the returned path names a program file that is never created.
  return root / "bin" / "tavrel";
}

TEST(ResolveLocations, SourceModeKeepsEverythingBesideTheProgram) {
  testing::TempDir dir;
  // APPDATA is set here to show that source mode does not use it.
  const Locations locations = resolve_locations(dir.path() / "tavrel", fake_environment({{"APPDATA", "/nowhere"}}));
  EXPECT_EQ(locations.mode, RunMode::source);
  EXPECT_EQ(locations.base, dir.path());
  EXPECT_EQ(locations.writable_base, dir.path());
  EXPECT_EQ(locations.plasmids_db, dir.path() / "plasmids.db");
  EXPECT_EQ(locations.primers_db, dir.path() / "pcr_primers.db");
  EXPECT_EQ(locations.plasmids_dir, dir.path() / "Plasmid");
  EXPECT_EQ(locations.feature_csv, dir.path() / "feature_sequences.csv");
  EXPECT_EQ(locations.meme_path, dir.path() / "All Human TF PFMs.MEME.txt");
  EXPECT_EQ(locations.aligner_path, dir.path() / "sequence_aligner");
  EXPECT_FALSE(fs::exists(dir.path() / "Tavrel"));
}

TEST(ResolveLocations, PackagedModeWithAppdata) {
  testing::TempDir dir;
  const fs::path executable = make_packaged_tree(dir.path() / "prefix");
  // Neither of the two folders exists yet, so the per-user folder has to be created together with
  // its parents.
  const fs::path appdata = dir.path() / "appdata" / "deeper";
  const Locations locations = resolve_locations(executable, fake_environment({{"APPDATA", appdata.string()}}));
  EXPECT_EQ(locations.mode, RunMode::packaged);
  EXPECT_EQ(locations.base, dir.path() / "prefix" / "share" / "tavrel");
  EXPECT_EQ(locations.writable_base, appdata / "Tavrel");
  EXPECT_TRUE(fs::is_directory(appdata / "Tavrel"));
  EXPECT_EQ(locations.plasmids_db, appdata / "Tavrel" / "plasmids.db");
  EXPECT_EQ(locations.primers_db, appdata / "Tavrel" / "pcr_primers.db");
  // The databases move to the per-user folder, but the plasmids stay beside the executable as long
  // as that place can be written to.
  EXPECT_EQ(locations.plasmids_dir, dir.path() / "prefix" / "bin" / "Plasmid");
  EXPECT_EQ(locations.feature_csv, locations.base / "feature_sequences.csv");
}

TEST(ResolveLocations, PackagedModeWithoutAppdataUsesHome) {
  testing::TempDir dir;
  const fs::path executable = make_packaged_tree(dir.path() / "prefix");
  const Locations locations = resolve_locations(executable, fake_environment({{"HOME", (dir.path() / "home").string()}}));
  EXPECT_EQ(locations.writable_base, dir.path() / "home" / "Tavrel");
  EXPECT_TRUE(fs::is_directory(dir.path() / "home" / "Tavrel"));
}

// An APPDATA that is set but empty does not fall back to HOME: joining an empty path with Tavrel
// leaves a relative one, created under the current directory.
TEST(ResolveLocations, PackagedModeWithEmptyAppdataIsRelative) {
  testing::TempDir dir;
  const fs::path executable = make_packaged_tree(dir.path() / "prefix");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const Locations locations = resolve_locations(executable, fake_environment({{"APPDATA", ""}}));
  // The working directory belongs to the whole process, so it is put back before the checks run.
  fs::current_path(previous);
  EXPECT_EQ(locations.writable_base, fs::path("Tavrel"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "Tavrel"));
}

TEST(ResolveLocations, PackagedModeFallsBackToResourcesWhenTheFolderCannotBeMade) {
  testing::TempDir dir;
  const fs::path executable = make_packaged_tree(dir.path() / "prefix");
  // A plain file already has the name of the per-user folder, so creating that folder fails and
  // the databases go to the resource folder instead.
  std::ofstream(dir.path() / "Tavrel") << "a file in the way";
  const Locations locations = resolve_locations(executable, fake_environment({{"APPDATA", dir.path().string()}}));
  EXPECT_EQ(locations.writable_base, locations.base);
  EXPECT_EQ(locations.plasmids_db, locations.base / "plasmids.db");
  EXPECT_EQ(locations.plasmids_dir, dir.path() / "prefix" / "bin" / "Plasmid");
}

// An installation in /usr/bin: the user cannot write beside the executable, so
// the plasmids live in the per-user folder; an existing writable folder is kept.
TEST(ResolveLocations, PackagedModeKeepsPlasmidsWritable) {
  testing::TempDir dir;
  const fs::path executable = make_packaged_tree(dir.path() / "prefix");
  const fs::path bin = dir.path() / "prefix" / "bin";
  const auto appdata = fake_environment({{"APPDATA", (dir.path() / "appdata").string()}});
  // This check replaces the real look at the file system, so the outcome does not depend on
  // permissions or on the user running the tests.
  const auto nothing_writable = [](const fs::path&) { return false; };
  EXPECT_EQ(resolve_locations(executable, appdata, nothing_writable).plasmids_dir,
            dir.path() / "appdata" / "Tavrel" / "Plasmid");

  // Must come after the first call, which needs the plasmid folder to be absent; the two calls
  // below need it to exist.
  fs::create_directories(bin / "Plasmid");
  const auto only_plasmid_folder = [&](const fs::path& path) { return path == bin / "Plasmid"; };
  EXPECT_EQ(resolve_locations(executable, appdata, only_plasmid_folder).plasmids_dir, bin / "Plasmid");
  // Once the plasmid folder exists, its own writability decides: a writable bin around it does not
  // help, and the plasmids go to the per-user folder.
  const auto only_bin = [&](const fs::path& path) { return path == bin; };
  EXPECT_EQ(resolve_locations(executable, appdata, only_bin).plasmids_dir,
            dir.path() / "appdata" / "Tavrel" / "Plasmid");
}

}  // namespace
}  // namespace tavrel::core
