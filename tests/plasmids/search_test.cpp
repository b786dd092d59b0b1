// Search containment: a term without wildcards takes a fast substring search
// that must decide exactly as SQLite's LIKE does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <set>

#include "core/text.hpp"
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


// Names as users and foreign writers leave them, against short terms,
// wildcards, case, letters beyond ASCII (which LIKE compares exactly), NUL,
// U+FFFD to U+FFFF and bytes that are no UTF-8.
TEST(PlasmidSearch, NameSearchAgreesWithLike) {
  testing::PlasmidTree tree;
  init_db(tree.db());
  const std::vector<std::string> names = {
      "pUC19", "puc19", "xPUC19-mod", "pBR322", "pET-28a(+)", "Ärger", "ärger", "naïve", "NAÏVE", "a%b", "a_b",
      "100% pure", "under_score", "ab", "abc", "ABC", "ÀBC", "日本語プラスミド", "日本", "emoji🧬vector",
      std::string("x\0yz\0abc", 8), "\xEF\xBF\xBF" "abc", "\xEF\xBF\xBD" "abc", "ab\xC3" "c", "\x89" "abc",
      "say \"hi\"", "AND OR NEAR", "pu*c", "", "   "};
  {
    core::sqlite::Database db(tree.db());
    auto insert = db.prepare("INSERT INTO plasmids (filepath, name, description) VALUES (?1, ?2, 'd')");
    for (std::size_t i = 0; i < names.size(); ++i) {
      insert.bind(1, "p" + std::to_string(i) + ".json").bind(2, names[i]).run();
      insert.reset();
    }
    db.execute("INSERT INTO plasmids (filepath, name) VALUES ('null.json', NULL)");
  }
  std::vector<std::string> terms = {
      "a", "ab", "abc", "ABC", "Abc", "puc", "PUC19", "uc1", "%", "_", "%%%", "___", "a%b", "a_b", "a%c", "__c",
      "u_1", "p%9", "ärg", "ÄRG", "rger", "ïve", "ÏVE", "日本語", "本語プ", "🧬ve", "0% p", "r_s", "ay \"h", "\"",
      "AND", "NEAR", "pu*", "u*c", "x", "yz", "\xEF\xBF\xBD" "ab", "\xEF\xBF\xBF" "ab", "\xC3" "c", "\x89" "ab",
      std::string("z\0a", 3), "pET-28a(+)", "(+)"};
  // And random ones over an alphabet of the names' characters.
  const std::vector<std::string> alphabet = {"a", "B", "c", "u", "P", "%", "_", "é", "Ä", "ä", "1", "9", "\""};
  std::mt19937 random(2718);
  for (int i = 0; i < 200; ++i) {
    std::string term;
    for (std::size_t n = 1 + random() % 5; n > 0; --n) term += alphabet[random() % alphabet.size()];
    terms.push_back(term);
  }
  core::sqlite::Database reference(tree.db());
  for (const std::string& term : terms) {
    auto like = reference.prepare("SELECT id, name FROM plasmids WHERE name LIKE ?1");
    like.bind(1, "%" + term + "%");
    std::multiset<std::int64_t> expected;
    while (like.step()) expected.insert(like.column_int(0));
    const std::vector<SearchItem> items = search_plasmids(tree.locations, term, "", "");
    std::multiset<std::int64_t> found;
    for (const SearchItem& item : items) found.insert(item.id);
    EXPECT_EQ(found, expected) << "term " << term;
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const SearchItem& a, const SearchItem& b) {
      return a.name < b.name;
    })) << "term " << term;
  }
}

// Texts and terms on both sides of the lengths up to which texts are compared
// in place, with terms cut from the texts so that many match, in either case.
TEST(PlasmidSearch, ContainmentAgreesWithLikeAcrossTextAndTermLengths) {
  testing::PlasmidTree tree;
  init_db(tree.db());
  const std::vector<std::string> alphabet = {"a", "C", "g", "T", "é", std::string(1, '\0'), "\xEF\xBF\xBF"};
  std::mt19937 random(1618);
  std::vector<std::string> texts;
  for (const std::size_t length : {1, 15, 16, 17, 127, 128, 129, 300, 700}) {
    for (int copy = 0; copy < 6; ++copy) {
      std::string text;
      // Mostly plain letters: rows beyond ASCII or with NUL are a minority, as in real libraries.
      while (text.size() < length) text += alphabet[random() % (copy < 5 ? 4 : alphabet.size())];
      if (copy == 4) text[text.size() / 2] = '\0';  // LIKE reads no further
      texts.push_back(text);
    }
  }
  {
    core::sqlite::Database db(tree.db());
    auto insert = db.prepare("INSERT INTO plasmids (filepath, name, sequence) VALUES (?1, ?1, ?2)");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      insert.bind(1, "t" + std::to_string(i) + ".json").bind(2, texts[i]).run();
      insert.reset();
    }
  }
  std::vector<std::string> terms;
  for (const std::string& text : texts) {
    for (const std::size_t length : {1, 15, 16, 17, 40}) {
      if (length > text.size()) continue;
      std::string term = text.substr(random() % (text.size() - length + 1), length);
      for (char& c : term) {
        if (std::isalpha(static_cast<unsigned char>(c)) && random() % 2) c = static_cast<char>(c ^ 0x20);
      }
      if (term.find('\0') == std::string::npos && core::is_valid_utf8(term)) terms.push_back(term);
    }
  }
  core::sqlite::Database reference(tree.db());
  for (const std::string& term : terms) {
    auto like = reference.prepare("SELECT id FROM plasmids WHERE sequence LIKE ?1");
    like.bind(1, "%" + to_upper_unicode(term) + "%");
    std::multiset<std::int64_t> expected;
    while (like.step()) expected.insert(like.column_int(0));
    std::multiset<std::int64_t> found;
    for (const SearchItem& item : search_plasmids(tree.locations, "", "", term)) found.insert(item.id);
    EXPECT_EQ(found, expected) << "term of " << term.size() << " bytes";
  }
}

// A name term finds its names in the name index first and looks each up when
// there are few, or reads the whole listing when there are many or one is not
// text; every way must give LIKE's rows in name order, other terms applied too.
TEST(PlasmidSearch, NameLookupsAgreeWithLikeOnEitherSideOfTheirLimit) {
  testing::PlasmidTree tree;
  init_db(tree.db());
  {
    core::sqlite::Database db(tree.db());
    auto insert = db.prepare("INSERT INTO plasmids (filepath, name, description) VALUES (?1, ?2, ?3)");
    for (int i = 0; i < 300; ++i) {  // "vec" matches all 300, more than are looked up one by one
      char name[16];
      std::snprintf(name, sizeof name, "vec%03d", i);
      insert.bind(1, std::string(name) + ".json").bind(2, name).bind(3, i % 2 ? "alpha" : "beta").run();
      insert.reset();
    }
    for (const char* description : {"alpha", "beta", "gamma beta"}) {  // one name, several rows
      insert.bind(1, "twin-" + std::string(description) + ".json").bind(2, "twin").bind(3, description).run();
      insert.reset();
    }
    // A name stored as a blob (only a foreign writer makes one): LIKE reads it as text.
    db.execute("INSERT INTO plasmids (filepath, name, description) VALUES ('blob.json', X'626C6F62', 'alpha')");
  }
  const std::pair<std::string, std::string> terms[] = {
      {"vec", ""},    {"vec1", ""},    {"VEC1", "alpha"}, {"vec29", "beta"}, {"twin", ""},   {"twin", "beta"},
      {"twi", "al"},  {"win", "gamma"}, {"zzz", ""},      {"v_c2", ""},      {"vec%9", "ph"}, {"c", "alpha"},
      {"lob", ""},    {"B", "alpha"},  {"vec2", "alpha"}};
  core::sqlite::Database reference(tree.db());
  for (const auto& [name, description] : terms) {
    auto like = reference.prepare(
        "SELECT id, name FROM plasmids WHERE name LIKE ?1 AND description LIKE ?2 ORDER BY name");
    like.bind(1, "%" + name + "%").bind(2, "%" + description + "%");
    std::multiset<std::int64_t> expected_ids;
    std::vector<std::string> expected_names;
    while (like.step()) {
      expected_ids.insert(like.column_int(0));
      expected_names.push_back(like.column_text(1));
    }
    std::multiset<std::int64_t> ids;
    std::vector<std::string> names;
    for (const SearchItem& item : search_plasmids(tree.locations, name, description, "")) {
      ids.insert(item.id);
      names.push_back(item.name);
    }
    EXPECT_EQ(ids, expected_ids) << name << " / " << description;
    EXPECT_EQ(names, expected_names) << name << " / " << description;
  }
}

}  // namespace
}  // namespace tavrel::plasmids
