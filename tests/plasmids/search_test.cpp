// Search containment: a sequence term without wildcards takes a fast substring
// search that must decide exactly as SQLite's LIKE does.
#include <gtest/gtest.h>

#include <random>

#include "plasmid_fixture.hpp"
#include "plasmids/library.hpp"
#include "plasmids/store.hpp"

namespace tavrel::plasmids {
namespace {

TEST(PlasmidSearch, SequenceContainmentAgreesWithLike) {
  testing::PlasmidTree tree;
  init_db(tree.db());
  // Rows as a foreign writer may leave them: mixed case, non-ASCII letters, NUL,
  // U+FFFF and U+FFFD (LIKE reads U+FFFE and U+FFFF as U+FFFD) and bytes that are
  // no UTF-8 (LIKE decodes them its own way).
  const std::vector<std::string> alphabet = {"a", "A", "c", "C", "g", "G", "t", "é", "É", std::string(1, '\0'),
                                             "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xC3", "\x89"};
  std::mt19937 random(4242);
  const auto random_text = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  {
    core::sqlite::Database db(tree.db());
    auto insert = db.prepare("INSERT INTO plasmids (filepath, name, sequence) VALUES (?1, ?1, ?2)");
    for (int i = 0; i < 300; ++i) {
      std::string filepath = "p";
      filepath += std::to_string(i);
      filepath += ".json";
      insert.bind(1, filepath).bind(2, random_text(1 + random() % 40)).run();
      insert.reset();
    }
    db.execute("INSERT INTO plasmids (filepath, name, sequence) VALUES ('null.json', 'null', NULL)");
  }
  core::sqlite::Database reference(tree.db());
  for (int round = 0; round < 300; ++round) {
    const std::string term = random_text(1 + random() % 4);
    std::string normalised = to_upper_unicode(term);
    auto like = reference.prepare("SELECT id FROM plasmids WHERE sequence LIKE ?1 ORDER BY name");
    like.bind(1, "%" + normalised + "%");
    std::vector<std::int64_t> expected;
    while (like.step()) expected.push_back(like.column_int(0));
    std::vector<std::int64_t> found;
    for (const SearchItem& item : search_plasmids(tree.locations, "", "", term)) found.push_back(item.id);
    EXPECT_EQ(found, expected) << "term of " << term.size() << " bytes: " << term;
  }
}

}  // namespace
}  // namespace tavrel::plasmids
