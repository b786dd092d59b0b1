/*
 * Checks restriction-site search from the bottom up: matching one letter, loading the enzyme list,
 * searching a sequence, and answering over HTTP. Hand-worked cases fix the coordinates and the
 * list rules, while seeded random inputs are compared with the brute-force search and a stored
 * Biopython result. Hits are mostly compared as ordered vectors, so the order of the enzyme list
 * is part of what is tested. The endpoint tests each start an in-process service on their own
 * temporary directory.
 */
#include "analysis/restriction_sites.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "analysis/reference_analyses.hpp"
#include "support/test_service.hpp"

namespace tavrel::analysis {

// These printers stand outside the unnamed namespace because googletest finds them by
// argument-dependent lookup, which searches the namespace of the printed type.
void PrintTo(const SiteHit& hit, std::ostream* out) {
  *out << hit.name << " " << hit.start << "-" << hit.end << " cut " << hit.cut_pos;
}
void PrintTo(const RestrictionDefinition& definition, std::ostream* out) {
  *out << definition.name << " " << definition.pattern << " cut " << definition.cut_idx;
}

namespace {

using reference::reference_sites;

constexpr std::string_view kBases = "ACGT";

// Picks by position in letters, so a repeated letter is drawn more often: "AAAAT" gives A four
// times in five. The letters must not be empty, or size() - 1 wraps around.
std::string random_text(std::mt19937& rng, std::size_t length, std::string_view letters) {
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string out(length, ' ');
  for (char& c : out) c = letters[pick(rng)];
  return out;
}

TEST(IupacMatch, CodesStandForTheirBasesAndOtherLettersOnlyForThemselves) {
  struct Case {
    char code;
    std::string_view matched;
  };
  // An empty second column means the code matches none of the four bases. U and lower-case a are
  // in that group, so matching itself neither converts U to T nor ignores case.
  for (const Case& c : std::vector<Case>{{'A', "A"},   {'C', "C"},   {'G', "G"},   {'T', "T"},   {'R', "AG"},
                                         {'Y', "CT"},  {'S', "CG"},  {'W', "AT"},  {'K', "GT"},  {'M', "AC"},
                                         {'B', "CGT"}, {'D', "AGT"}, {'H', "ACT"}, {'V', "ACG"}, {'N', "ACGT"},
                                         {'U', ""},    {'X', ""},    {'1', ""},    {'a', ""}}) {
    for (const char base : std::string_view("ACGT")) {
      EXPECT_EQ(iupac_match(c.code, base), c.matched.find(base) != std::string_view::npos) << c.code << base;
    }
  }
  EXPECT_TRUE(iupac_match('X', 'X'));  // a letter outside the table matches only itself
  // Only the first argument is read as a code, and N covers the four bases rather than every
  // letter.
  EXPECT_FALSE(iupac_match('N', 'X'));
}

TEST(LoadRestrictionDefinitions, RecordRules) {
  testing::TempDir dir;
  const auto path = dir.path() / "enzymes.csv";
  // Binary mode keeps the mixed line ends exactly as written, and the temporary stream closes at
  // the end of the statement, so the file is complete before it is loaded. The rows up to
  // "//,OnlySlashes" yield nothing: they are comments, blank, or lack a site or a name. The byte
  // order mark must not hide the # of the first row.
  std::ofstream(path, std::ios::binary)
      << "\xEF\xBB\xBF# site,name\r\n"
         "\n"
         ",NoSite\n"
         "  # indented comment,Skipped\n"
         "GATC\n"
         "GATC,  \n"
         "//,OnlySlashes\n"
         " g/aucc ,  Lower  ,ignored,cells\n"
         "AG/C/T,TwoSlashes\n"
         "\"GC\nGC\",Quoted\r"
         "GATC,NoSlash\n"
         "/CCGG,SlashFirst\n"
         "\xC3\x9F/gatc,Eszett\n";  // upper-cased in full: SS
  // The cut index counts the letters before the first slash, and all slashes leave the pattern:
  // AG/C/T becomes AGCT with cut 2. Without a slash the cut falls after the last letter, so the
  // quoted site, whose line break counts as a letter, gets 5. Cells are trimmed, upper-cased and
  // read with U as T, and cells after the name are ignored.
  const std::vector<RestrictionDefinition> expected = {{"Lower", "GATCC", 1},
                                                       {"TwoSlashes", "AGCT", 2},
                                                       {"Quoted", "GC\nGC", 5},
                                                       {"NoSlash", "GATC", 4},
                                                       {"SlashFirst", "CCGG", 0},
                                                       {"Eszett", "SSGATC", 2}};
  EXPECT_EQ(load_restriction_definitions(path), expected);

  // The byte FF cannot occur in UTF-8, and it costs the valid EcoRI row before it as well. A
  // missing file gives the same empty list instead of an exception.
  std::ofstream(path, std::ios::binary) << "G/AATTC,EcoRI\nGA\xFF,Bad\n";
  EXPECT_TRUE(load_restriction_definitions(path).empty());  // unreadable text: nothing at all
  EXPECT_TRUE(load_restriction_definitions(dir.path() / "missing.csv").empty());
}

TEST(FindRestrictionSites, CutPositionsAndSequenceEdges) {
  const std::vector<RestrictionDefinition> definitions = {
      {"First", "GATC", 0}, {"Plain", "GATC", 4}, {"Inside", "GATC", 2}, {"Long", "GATCGATCGATC", 6}};
  // Dropped characters shift positions: the sites count on "GATCAAGATC".
  const auto hits = find_restriction_sites("gatc 12 nn\naaGAUC", definitions);
  // Each cut is start plus cut index, so the site at 7 gives 7, 11 and 9 for the indexes 0, 4 and
  // 2. Long needs 12 bases and the cleaned text has 10, so it reports nothing.
  const std::vector<SiteHit> expected = {{"First", 1, 4, 1},  {"First", 7, 10, 7}, {"Plain", 1, 4, 5},
                                         {"Plain", 7, 10, 11}, {"Inside", 1, 4, 3}, {"Inside", 7, 10, 9}};
  EXPECT_EQ(hits, expected);  // the last site ends on the last base: cutPos is length + 1
  EXPECT_TRUE(find_restriction_sites("xyz 123", definitions).empty());
  EXPECT_TRUE(find_restriction_sites("GATC", {}).empty());
}

TEST(FindRestrictionSites, OverlapsDuplicatesAndUnmatchableLetters) {
  // Records are searched independently: the repeated AA reports its hits twice, and Twin shares
  // the pattern but keeps its own cut. Odd finds nothing, since no X survives in the cleaned
  // sequence. NN fits all three windows of the four bases.
  const std::vector<RestrictionDefinition> definitions = {
      {"AA", "AA", 1}, {"Twin", "AA", 0}, {"AA", "AA", 1}, {"Odd", "AXA", 1}, {"Any", "NN", 1}};
  const auto hits = find_restriction_sites("AAAT", definitions);
  const std::vector<SiteHit> expected = {{"AA", 1, 2, 2},   {"AA", 2, 3, 3},   {"Twin", 1, 2, 1}, {"Twin", 2, 3, 2},
                                         {"AA", 1, 2, 2},   {"AA", 2, 3, 3},   {"Any", 1, 2, 2},  {"Any", 2, 3, 3},
                                         {"Any", 3, 4, 4}};
  EXPECT_EQ(hits, expected);
}

// Random lists (ambiguity codes, foreign letters, shared patterns, patterns
// longer than a machine word) against the letter-by-letter search.
TEST(FindRestrictionSites, AgreesWithTheLiteralSearch) {
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    std::vector<RestrictionDefinition> definitions;
    const int count = std::uniform_int_distribution<int>(1, 90)(rng);
    for (int i = 0; i < count; ++i) {
      // The long patterns, at i = 5, 28, 51 and 74, range from 60 to 140 letters and so fall on
      // both sides of 64 and 128.
      const std::size_t length = i % 23 == 5 ? std::uniform_int_distribution<std::size_t>(60, 140)(rng)
                                             : std::uniform_int_distribution<std::size_t>(1, 10)(rng);
      std::string pattern = random_text(rng, length, i % 7 == 3 ? "ACGTRYNX" : "ACGTACGTACGTRYSWKMBDHVN");
      if (i % 11 == 4 && !definitions.empty()) pattern = definitions.front().pattern;
      // The cut is drawn after the pattern may have been replaced, because its upper limit is the
      // final pattern's length. That limit is included, so cuts after the last letter occur.
      const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, pattern.size())(rng);
      std::string name = "E";
      // Names repeat every 30 entries, so records with one name but different patterns are covered
      // too.
      name += std::to_string(i % 30);  // (a sum here trips a false -Wrestrict in GCC 12)
      definitions.push_back({name, pattern, cut});
    }
    // Text made mostly of A gives many overlapping hits.
    const bool low_complexity = round % 4 == 0;
    std::string text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 4000)(rng),
                                   low_complexity ? "AAAAT" : "ACGT");
    for (int plant = 0; plant < 20 && !text.empty(); ++plant) {  // long patterns need planted copies
      const auto& d = definitions[std::uniform_int_distribution<int>(0, count - 1)(rng)];
      std::string copy = d.pattern;
      // Letters other than the four bases become A, so that the planted copy keeps its length when
      // the text is cleaned.
      for (char& c : copy) c = c == 'A' || c == 'C' || c == 'G' || c == 'T' ? c : 'A';
      // Without this check the subtraction below would wrap around for a copy longer than the
      // text.
      if (copy.size() > text.size()) continue;
      text.replace(std::uniform_int_distribution<std::size_t>(0, text.size() - copy.size())(rng), copy.size(), copy);
    }
    // Equality covers order and duplicates, so the fast search has to report by list position and
    // then by start.
    ASSERT_EQ(find_restriction_sites(text, definitions), reference_sites(text, definitions)) << round;
  }
}

TEST(ShippedEnzymeList, WellKnownEnzymesAndBothOrientationsOfNonPalindromes) {
  const auto definitions = load_restriction_definitions(testing::run_dir() / "restriction_sites.csv");
  ASSERT_GT(definitions.size(), 600u);
  // A multimap keeps equal keys in insertion order, so the rows of a name stay in list order and
  // the first one is its forward site.
  std::multimap<std::string, std::pair<std::string, std::size_t>> by_name;
  for (const auto& d : definitions) by_name.emplace(d.name, std::make_pair(d.pattern, d.cut_idx));
  const auto rows = [&](const std::string& name) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (auto [it, end] = by_name.equal_range(name); it != end; ++it) out.push_back(it->second);
    return out;
  };
  using Rows = std::vector<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(rows("EcoRI"), (Rows{{"GAATTC", 1}}));
  EXPECT_EQ(rows("BamHI"), (Rows{{"GGATCC", 1}}));
  EXPECT_EQ(rows("NotI"), (Rows{{"GCGGCCGC", 2}}));
  EXPECT_EQ(rows("EcoRV"), (Rows{{"GATATC", 3}}));
  EXPECT_EQ(rows("KpnI"), (Rows{{"GGTACC", 5}}));
  // The N padding brings a cut outside the recognised letters into the pattern: GGTCTCN with cut 7
  // cuts one base past the site, and NNNNNGAGACC with cut 0 cuts five bases before it. The padding
  // must fit in the sequence too, so a GAGACC starting at base 3 is not reported.
  EXPECT_EQ(rows("BsaI"), (Rows{{"GGTCTCN", 7}, {"NNNNNGAGACC", 0}}));
  EXPECT_EQ(rows("BsmBI"), (Rows{{"CGTCTCN", 7}, {"NNNNNGAGACG", 0}}));
  // A name is listed twice exactly when its site is not its own reverse
  // complement, the second time as that reverse complement (N padding aside).
  const auto site = [](std::string pattern) {
    // Only the outer N letters go; those inside a site are part of it. A pattern of nothing but N
    // would make substr throw.
    const auto first = pattern.find_first_not_of('N');
    return pattern.substr(first, pattern.find_last_not_of('N') + 1 - first);
  };
  const auto reverse_complement = [](const std::string& site) {
    std::string out(site.rbegin(), site.rend());
    // The two strings pair each code with its complement by position, as R with Y or B with V.
    // GGTCTC is reversed to CTCTGG and then becomes GAGACC. Every letter of a site must occur in
    // the first string, since the lookup has no fallback.
    const std::string from = "ACGTRYKMBVDHSWN", to = "TGCAYRMKVBHDSWN";
    for (char& c : out) c = to[from.find(c)];
    return out;
  };
  for (const auto& [name, row] : by_name) {
    const Rows listed = rows(name);
    const std::string forward = site(listed.front().first);
    if (listed.size() == 1) {
      EXPECT_EQ(reverse_complement(forward), forward) << name;
    } else {
      ASSERT_EQ(listed.size(), 2u) << name;
      EXPECT_NE(reverse_complement(forward), forward) << name;
      EXPECT_EQ(site(listed.back().first), reverse_complement(forward)) << name;
    }
  }
}

// Biopython's Restriction search on a seeded random sequence, run once by
// tools/make_restriction_fixture.py: the shipped list finds every cut it
// finds. Biopython drops cuts at the very ends of a linear sequence, so only
// the cuts inside it are compared; and where one window matches both
// orientations of a site (CCGG for CCDG and CHGG) it reports only the forward
// one, so there the list may find more.
TEST(ShippedEnzymeList, FindsTheCutsThatBiopythonFinds) {
  const auto definitions = load_restriction_definitions(testing::run_dir() / "restriction_sites.csv");
  std::ifstream file(testing::test_data_dir() / "analysis" / "biopython_sites.json");
  ASSERT_TRUE(file);
  const nlohmann::json fixture = nlohmann::json::parse(file);
  const std::string sequence = fixture["sequence"];
  const auto length = static_cast<long long>(sequence.size());
  std::map<std::string, std::vector<long long>> cuts;
  for (const auto& hit : find_restriction_sites(sequence, definitions)) {
    // A cut position of 1 lies before the first base and length + 1 after the last, so for ten
    // bases only 2 to 10 are kept.
    if (hit.cut_pos > 1 && hit.cut_pos <= length) cuts[hit.name].push_back(hit.cut_pos);
  }
  std::map<std::string, std::vector<std::string>> sites;
  for (const auto& d : definitions) sites[d.name].push_back(d.pattern);
  // Biopython looks for the site and its reverse complement at one start
  // position; both can match there when every letter pair shares a base.
  const auto orientations_overlap = [](const std::vector<std::string>& patterns) {
    if (patterns.size() < 2) return false;
    const auto site = [](const std::string& pattern) {
      const auto first = pattern.find_first_not_of('N');
      return pattern.substr(first, pattern.find_last_not_of('N') + 1 - first);
    };
    const std::string forward = site(patterns[0]);
    const std::string reverse = site(patterns[1]);
    // Both sites have the same length, one being the reverse complement of the other, so one index
    // serves both. For CCDG and CHGG the second letters share C and the third share G, hence the
    // overlap at CCGG.
    for (std::size_t k = 0; k < forward.size(); ++k) {
      const bool shared = std::any_of(kBases.begin(), kBases.end(), [&](char base) {
        return iupac_match(forward[k], base) && iupac_match(reverse[k], base);
      });
      if (!shared) return false;
    }
    return true;
  };
  std::size_t compared = 0;
  // The fixture's names drive the comparison: an enzyme found only in the shipped list is not
  // checked, and one missing from that list fails as soon as the fixture has cuts for it.
  for (const auto& [name, listed] : fixture["cuts"].items()) {
    const auto expected = listed.get<std::vector<long long>>();
    std::vector<long long> found = cuts[name];
    // The cuts of the forward record come before those of the reverse one, so they need merging
    // into one ascending order. The fixture's own lists are used as they stand and must already be
    // ascending.
    std::sort(found.begin(), found.end());
    if (orientations_overlap(sites[name])) {
      EXPECT_TRUE(std::includes(found.begin(), found.end(), expected.begin(), expected.end())) << name;
    } else {
      EXPECT_EQ(found, expected) << name;
    }
    compared += expected.size();
  }
  // These two counts keep the test from passing on a truncated fixture, where the loop would
  // compare little or nothing.
  EXPECT_EQ(fixture["cuts"].size(), 607u);
  EXPECT_GT(compared, 5000u);
}

// The list is read afresh on every request; a missing one means no sites.
TEST(DetectRestrictionSitesEndpoint, AnswersSitesFromTheCurrentList) {
  testing::TempDir dir;
  http::ServiceContext context = testing::make_test_context(dir.path());
  // The path is copied here because the context is moved into the service on the next line.
  const auto list = context.locations.restriction_csv;
  testing::InProcessService service(std::move(context));
  const auto client = service.client();
  // The file is written after the service has started, so the answer shows that the list is read
  // at request time. A doubled quote inside a quoted cell stands for one quote. The site starts at
  // base 3: EcoRI cuts at 3 + 1 = 4, and the row without a slash at 3 + 6 = 9.
  std::ofstream(list, std::ios::binary) << "G/AATTC,EcoRI\nGAATTC,\"Wh\"\"ole\"\n";  // a name to escape
  const std::string body = R"({"sequence": "ccGAATTCgg"})";
  EXPECT_EQ(nlohmann::json::parse(testing::post_json(*client, "/api/detect-restriction-sites", body).body),
            nlohmann::json::parse(R"({"sites": [{"name": "EcoRI", "start": 3, "end": 8, "cutPos": 4},
                                                {"name": "Wh\"ole", "start": 3, "end": 8, "cutPos": 9}]})"));
  std::filesystem::remove(list);
  const auto answer = testing::post_json(*client, "/api/detect-restriction-sites", body);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"sites":[]})");
}

// The compact form holds the same sites as the default one, grouped by enzyme
// in list order; both come from one search.
TEST(DetectRestrictionSitesEndpoint, CompactFormHoldsTheSameSites) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  std::mt19937 rng(22);
  const std::string sequence = random_text(rng, 20000, kBases);
  // The body is taken by value, so each call adds the sequence to its own copy.
  const auto answer_for = [&](nlohmann::json body) {
    body["sequence"] = sequence;
    const auto answer = testing::post_json(*client, "/api/detect-restriction-sites", body.dump());
    EXPECT_EQ(answer.status, 200);
    return nlohmann::json::parse(answer.body);
  };
  const nlohmann::json plain = answer_for(nlohmann::json::object());
  const nlohmann::json compact = answer_for({{"format", "compact"}});
  ASSERT_EQ(compact["format"], "compact");
  nlohmann::json expanded = nlohmann::json::array();
  for (const auto& enzyme : compact["enzymes"]) {
    ASSERT_EQ(enzyme["starts"].size(), enzyme["cutPositions"].size());
    // An enzyme without sites is left out of the compact form instead of being listed with empty
    // arrays.
    ASSERT_FALSE(enzyme["starts"].empty());
    for (std::size_t i = 0; i < enzyme["starts"].size(); ++i) {
      const long long start = enzyme["starts"][i];
      // The compact form carries one length per enzyme, and the end follows from it: start 3 with
      // length 6 ends at 8.
      expanded.push_back({{"name", enzyme["name"]},
                          {"start", start},
                          {"end", start + enzyme["length"].get<long long>() - 1},
                          {"cutPos", enzyme["cutPositions"][i]}});
    }
  }
  EXPECT_GT(expanded.size(), 1000u);
  // Array order counts in this comparison, while the order of keys within an object does not.
  EXPECT_EQ(expanded, plain["sites"]);
  // A sequence without sites, and a default form that "format": "" leaves as it is.
  const auto empty = testing::post_json(*client, "/api/detect-restriction-sites",
                                        R"({"sequence": "xyz", "format": "compact"})");
  EXPECT_EQ(empty.body, R"({"format":"compact","enzymes":[]})");
  EXPECT_EQ(answer_for({{"format", ""}}), plain);
}

TEST(DetectRestrictionSitesEndpoint, UnknownFormatsAreRefusedAfterTheSequenceRule) {
  testing::TempDir dir;
  testing::InProcessService service(testing::make_test_context(dir.path()));
  const auto client = service.client();
  // The raw string keeps its backslashes, so this is the JSON text as sent, with the inner quotes
  // escaped.
  const std::string refused = R"({"error":"Unknown format: use \"compact\" or leave format out"})";
  // The format must be exactly the lower-case string; a number or an array holding the word is
  // refused with 400 as well. The last case breaks both rules and gets the sequence message, which
  // fixes the order of the checks.
  const struct {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"sequence": "GAATTC", "format": "Compact"})", 400, refused},
      {R"({"sequence": "GAATTC", "format": 1})", 400, refused},
      {R"({"sequence": "GAATTC", "format": ["compact"]})", 400, refused},
      {R"({"format": "nonsense"})", 400, R"({"error":"Sequence is required"})"},
  };
  for (const auto& item : cases) {
    const auto answer = testing::post_json(*client, "/api/detect-restriction-sites", item.body);
    EXPECT_EQ(answer.status, item.status) << item.body;
    EXPECT_EQ(answer.body, item.answer) << item.body;
  }
}

}  // namespace
}  // namespace tavrel::analysis
