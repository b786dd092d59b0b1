#include "analysis/feature_library_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_service.hpp"

namespace tavrel::analysis {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The parse is kept while the file is unchanged and read again as soon as it
// changes, is replaced, or appears; a missing file is never kept.
TEST(FeatureLibraryCache, KeepsTheParseOnlyWhileTheFileIsUnchanged) {
  testing::TempDir dir;
  const fs::path library = dir.path() / "feature_sequences.csv";
  FeatureLibraryCache cache(library);
  EXPECT_TRUE(cache.library()->definitions().empty());

  write(library, "lacZ,,,ACGTACGTACGTACGTACGT\n");
  const auto first = cache.library();
  ASSERT_EQ(first->definitions().size(), 1u);
  EXPECT_EQ(cache.library(), first);  // the same parse, not read again

  write(library, "lacZ,,,ACGTACGTACGTACGTACGT\nampR,,,TTTTGGGGCCCCAAAATTTT\n");
  const auto changed = cache.library();
  ASSERT_EQ(changed->definitions().size(), 2u);

  // Same size and a new file under the name: the inode tells them apart.
  write(dir.path() / "new.csv", "lacI,,,ACGTACGTACGTACGTACGT\nampR,,,TTTTGGGGCCCCAAAATTTT\n");
  fs::rename(dir.path() / "new.csv", library);
  ASSERT_EQ(cache.library()->definitions().size(), 2u);
  EXPECT_EQ(cache.library()->definitions().front().name, "lacI");

  fs::remove(library);
  EXPECT_TRUE(cache.library()->definitions().empty());
}

}  // namespace
}  // namespace tavrel::analysis
