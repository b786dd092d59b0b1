/*
 * Checks how rows of an enzyme table are read and looked up, both on shipped data and on a small
 * file written for the purpose. Two tests load the shipped detail list and hold it against the
 * shipped site list, first by name and then by cut position, so an edit to one CSV alone can make
 * them fail. The third writes good and bad rows to a temporary file and shows which come back and
 * in what form.
 */
#include "analysis/enzyme_details.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "analysis/restriction_sites.hpp"
#include "support/test_service.hpp"

namespace tavrel::analysis {
namespace {

const std::filesystem::path kShippedDetails = std::filesystem::path(TAVREL_RUN_DIR) / "enzyme_details.csv";
const std::filesystem::path kShippedSites = std::filesystem::path(TAVREL_RUN_DIR) / "restriction_sites.csv";

TEST(EnzymeDetails, ShippedListHoldsEveryEnzymeOfTheSiteListOnce) {
  const std::vector<EnzymeDetails> enzymes = load_enzyme_details(kShippedDetails);
  std::map<std::string, int> rows;
  for (const EnzymeDetails& enzyme : enzymes) ++rows[enzyme.name];
  std::map<std::string, int> site_names;
  for (const RestrictionDefinition& definition : load_restriction_definitions(kShippedSites)) {
    // Set to 1 instead of counted: a name may fill several rows of the site list but must fill
    // exactly one row of the detail list.
    site_names[definition.name] = 1;
  }
  EXPECT_EQ(rows, site_names);  // every row read, every name once, no other names

  struct Expected {
    const char* name;
    const char* site;
    int fst5, fst3, ovhg;
    const char* ovhgseq;
    bool type_iis;
  };
  // The numbers obey ovhg = fst5 - (size + fst3): EcoRI gives 1 - (6 - 1) = -4, KpnI 5 - (6 - 5) =
  // 4, and BsaI, which cuts beyond its site, 7 - (6 + 5) = -4.
  for (const Expected& e : std::vector<Expected>{{"EcoRI", "GAATTC", 1, -1, -4, "AATT", false},
                                                 {"KpnI", "GGTACC", 5, -5, 4, "GTAC", false},
                                                 {"SmaI", "CCCGGG", 3, -3, 0, "", false},
                                                 {"BsaI", "GGTCTC", 7, 5, -4, "NNNN", true},
                                                 {"SapI", "GCTCTTC", 8, 4, -3, "NNN", true},
                                                 {"BglI", "GCCNNNNNGGC", 7, -7, 3, "NNN", false}}) {
    const auto enzyme = find_enzyme(enzymes, e.name);
    ASSERT_TRUE(enzyme) << e.name;
    EXPECT_EQ(enzyme->site, e.site);
    EXPECT_EQ(enzyme->size, static_cast<int>(enzyme->site.size()));
    EXPECT_EQ(std::tuple(enzyme->fst5, enzyme->fst3, enzyme->ovhg), std::tuple(e.fst5, e.fst3, e.ovhg)) << e.name;
    EXPECT_EQ(enzyme->ovhgseq, e.ovhgseq);
    EXPECT_EQ(enzyme->type_iis, e.type_iis) << e.name;
    EXPECT_FALSE(enzyme->suppliers.empty());
  }
  // A supplier whose name holds a comma stays one name.
  const auto ecori = find_enzyme(enzymes, "EcoRI");
  // Dereferencing without a check is fine here, because the ASSERT_TRUE in the loop has already
  // ended the test if EcoRI is absent.
  EXPECT_NE(std::find(ecori->suppliers.begin(), ecori->suppliers.end(), "Nippon Gene Co., Ltd."),
            ecori->suppliers.end());
}

// Both lists come from one table: the forward row of the site list cuts where fst5 says.
TEST(EnzymeDetails, TopStrandCutAgreesWithTheSiteList) {
  const std::vector<EnzymeDetails> enzymes = load_enzyme_details(kShippedDetails);
  std::map<std::string, RestrictionDefinition> forward;
  for (const RestrictionDefinition& definition : load_restriction_definitions(kShippedSites)) {
    forward.try_emplace(definition.name, definition);  // the first row is the site as published
  }
  for (const EnzymeDetails& enzyme : enzymes) {
    const RestrictionDefinition& definition = forward.at(enzyme.name);
    // For an fst5 of -8 the pattern would open with 8 N and have cut_idx 0, and 0 - 8 gives the -8
    // back.
    const int padding = enzyme.fst5 < 0 ? -enzyme.fst5 : 0;  // N written before the site
    EXPECT_EQ(definition.pattern.substr(static_cast<std::size_t>(padding), enzyme.site.size()), enzyme.site)
        << enzyme.name;
    EXPECT_EQ(static_cast<int>(definition.cut_idx) - padding, enzyme.fst5) << enzyme.name;
  }
}

TEST(EnzymeDetails, ReadsWellFormedRowsAndSkipsTheRest) {
  testing::TempDir dir;
  const auto path = dir.path() / "details.csv";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load below. Binary mode keeps each \r\n as written.
  std::ofstream(path, std::ios::binary)
      << "\xEF\xBB\xBF# comment\r\n"
         "name,site,size,fst5,fst3,ovhg,ovhgseq,type_iis,suppliers\r\n"
         "EcoRI,gaattc,6,1,-1,-4,aatt,false,\"A;B, Inc.\"\r\n"
         "Short,GAATTC,6,1,-1\r\n"                        // too few cells
         "BadNumber,GAATTC,6,one,-1,-4,AATT,false,A\r\n"  // a number that does not read
         "BadSize,GAATTC,5,1,-1,-4,AATT,false,A\r\n"      // size is not the site's length
         "BadOverhang,GAATTC,6,1,-1,-2,AATT,false,A\r\n"  // ovhg is not fst5 - (size + fst3)
         "BadOverhangSeq,GAATTC,6,1,-1,-4,AAT,false,A\r\n"
         "\r\n"
         "SmaI,CCCGGG,6,3,-3,0,,false,\r\n";
  const std::vector<EnzymeDetails> enzymes = load_enzyme_details(path);
  ASSERT_EQ(enzymes.size(), 2u);
  // The lower-case site and overhang come back in upper case, and the quoted cell is split at the
  // semicolon but not at the comma.
  EXPECT_EQ(enzymes[0], (EnzymeDetails{"EcoRI", "GAATTC", 6, 1, -1, -4, "AATT", false, {"A", "B, Inc."}}));
  EXPECT_EQ(enzymes[1], (EnzymeDetails{"SmaI", "CCCGGG", 6, 3, -3, 0, "", false, {}}));
  EXPECT_EQ(enzymes[0].bottom_cut(), 5);
  EXPECT_EQ(find_enzyme(enzymes, "ecori")->name, "EcoRI");
  EXPECT_FALSE(find_enzyme(enzymes, "BsaI"));
  EXPECT_TRUE(load_enzyme_details(dir.path() / "missing.csv").empty());
}

}  // namespace
}  // namespace tavrel::analysis
