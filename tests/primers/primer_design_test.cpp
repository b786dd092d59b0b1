// Primer design: the pairs equal primer3_core's when run directly on the whole
// template with the same settings, the origin of a circular template included.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/child_process.hpp"
#include "primers/genbank_sequence.hpp"
#include "primers/primer_design.hpp"
#include "support/test_service.hpp"

namespace tavrel::testing {
namespace {

using nlohmann::json;


// Passes the text to primer3_core on standard input and turns its reply into tags. Reading stops
// at the lone "=" that ends a record, and each line is split at its first "=", so a value may
// contain that character itself.
std::map<std::string, std::string> primer3_core_output(const std::string& input) {
  const std::string out = core::run_program("/usr/bin/primer3_core", {}, input).output;
  std::map<std::string, std::string> tags;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line) && line != "=";) {
    const std::size_t equals = line.find('=');
    tags[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return tags;
}

// primer3_core's pairs in the endpoint's form; `to_template` maps its positions.
json direct_pairs(const std::string& sequence, std::int64_t target, std::int64_t length, const std::string& range,
                  const std::function<std::int64_t(std::int64_t)>& to_template) {
  // The target goes in as start and length, counted from 1 because of PRIMER_FIRST_BASE_INDEX.
  // Settings not named here stay at primer3_core's defaults, so a request that leaves them out
  // must come to the same values.
  const auto tags = primer3_core_output("SEQUENCE_TEMPLATE=" + sequence + "\nSEQUENCE_TARGET=" + std::to_string(target) +
                                        "," + std::to_string(length) + "\nPRIMER_PRODUCT_SIZE_RANGE=" + range +
                                        "\nPRIMER_FIRST_BASE_INDEX=1\nPRIMER_NUM_RETURN=5\n=\n");
  json pairs = json::array();
  // at() throws when the count is missing, so a run that gave no result fails the test instead of
  // passing as an empty list of pairs.
  for (int i = 0; i < std::stoi(tags.at("PRIMER_PAIR_NUM_RETURNED")); ++i) {
    const auto primer = [&](const std::string& side) {
      const std::string prefix = "PRIMER_" + side + "_" + std::to_string(i);
      const std::string place = tags.at(prefix);
      // The place has the form "1150,20". stoll stops at the comma, which gives the position 1150,
      // and the size 20 is read from behind it.
      const std::int64_t at = std::stoll(place);
      const std::int64_t size = std::stoll(place.substr(place.find(',') + 1));
      // primer3_core places a right primer by its highest template position. With 20 bases at 1800
      // it covers 1781 to 1800, so the first base is 1800 - 20 + 1.
      const std::int64_t first = side == "LEFT" ? at : at - size + 1;
      return json{{"sequence", tags.at(prefix + "_SEQUENCE")},
                  {"start", to_template(first)},
                  {"end", to_template(first + size - 1)},
                  {"tm", std::stod(tags.at(prefix + "_TM"))},
                  {"gc_percent", std::stod(tags.at(prefix + "_GC_PERCENT"))}};
    };
    const std::string pair = "PRIMER_PAIR_" + std::to_string(i);
    pairs.push_back({{"left", primer("LEFT")},
                     {"right", primer("RIGHT")},
                     {"product_size", std::stoll(tags.at(pair + "_PRODUCT_SIZE"))},
                     {"penalty", std::stod(tags.at(pair + "_PENALTY"))}});
  }
  return pairs;
}

// Each test runs its own service on its own folder. The member order matters: the service is built
// on the folder's path and the client comes from the service, and destruction runs the other way
// round.
class PrimerDesignTest : public ::testing::Test {
 protected:
  PrimerDesignTest() : service_(make_test_context(dir_.path())), client_(service_.client()) {}
  // A wrong status is recorded without ending the test. A body that isn't JSON makes parse throw,
  // which fails the test as well.
  json post(const json& body, int expected_status = 200) {
    const Answer answer = post_json(*client_, "/api/primers/design", body.dump());
    EXPECT_EQ(answer.status, expected_status) << answer.body;
    return json::parse(answer.body);
  }
  TempDir dir_;
  InProcessService service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PrimerDesignTest, PairsEqualPrimer3CoreOnTheWholeTemplate) {
  const json answer = post({{"sequence", pbad30()}, {"target_start", 1201}, {"target_end", 1700}});
  // Both ends belong to the target, so 1201 to 1700 is 500 bases. The request names no product
  // range, and the endpoint must then act as if given 500-800, the target's length up to 300 more.
  const json expected = direct_pairs(pbad30(), 1201, 500, "500-800", [](std::int64_t p) { return p; });
  ASSERT_EQ(expected.size(), 5u);
  // The whole object is compared, so an answer that has pairs must carry no further key, and the
  // tm and penalty values must be equal as doubles.
  EXPECT_EQ(answer, json({{"pairs", expected}}));
}

TEST_F(PrimerDesignTest, CircularTargetAcrossTheOrigin) {
  const std::int64_t n = static_cast<std::int64_t>(pbad30().size());
  // 4801..120 is 243 bases; primer3_core sees the plasmid opened far from it, at 2401.
  const std::string opened = pbad30().substr(2400) + pbad30().substr(0, 2400);
  // Position p counts from base 2401 of the plasmid. Subtracting 1 before the remainder and adding
  // it afterwards keeps results in 1..n: with n = 4923, p = 2401 gives 4801, 2523 gives 4923 and
  // 2524 gives 1.
  const json expected =
      direct_pairs(opened, 4801 - 2400, 243, "243-543", [n](std::int64_t p) { return (p + 2400 - 1) % n + 1; });
  ASSERT_FALSE(expected.empty());
  const json answer = post({{"sequence", pbad30()}, {"circular", true}, {"target_start", 4801}, {"target_end", 120}});
  EXPECT_EQ(answer, json({{"pairs", expected}}));
  // Read as a linear sequence the target runs backwards.
  EXPECT_EQ(post({{"sequence", pbad30()}, {"target_start", 4801}, {"target_end", 120}}, 400),
            json({{"error", "target_start must not be greater than target_end on a linear template"}}));
}

TEST_F(PrimerDesignTest, SettingsAreCheckedByName) {
  const json base{{"sequence", pbad30()}, {"target_start", 1201}, {"target_end", 1700}};
  struct Case {
    json changes;
    std::string message;
  };
  // Several cases depend on values the request leaves out. A product_max of 400 alone fails
  // against the minimum derived from the 500-base target, and the tm case is refused over a tm_opt
  // it never sent. Only when both product limits are given in order is the target's length reached
  // as the reason.
  const std::vector<Case> cases{
      {{{"target_start", nullptr}}, "target_start is required"},
      {{{"target_end", 5000}}, "target_end must be from 1 to 4923 (the template's length)"},
      {{{"product_min", 900}, {"product_max", 800}}, "product_min must not be greater than product_max"},
      {{{"product_max", 400}}, "product_min must not be greater than product_max"},
      {{{"product_min", 100}, {"product_max", 400}}, "product_max must be at least the target's length (500)"},
      {{{"size_min", 25}, {"size_opt", 20}}, "size_min must not be greater than size_opt"},
      {{{"size_max", 40}}, "size_max must be at most 36"},
      {{{"tm_min", 62}, {"tm_max", 58}}, "tm_opt must not be greater than tm_max"},
      {{{"num_return", 0}}, "num_return must be at least 1"},
      {{{"product_min", 500.5}}, "product_min must be a whole number"},
      {{{"circular", "yes"}}, "circular must be true or false"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's changes out of the next; update replaces the
    // keys that base already has.
    json body = base;
    body.update(c.changes);
    EXPECT_EQ(post(body, 400), json({{"error", c.message}})) << c.changes.dump();
  }
  // The target is missing here too, so this also holds the order of the checks: the sequence comes
  // first.
  EXPECT_EQ(post(json::object(), 400), json({{"error", "Sequence is required"}}));
  EXPECT_EQ(post({{"sequence", "12345"}, {"target_start", 1}, {"target_end", 1}}, 400),
            json({{"error", "Sequence has no bases"}}));
}

TEST_F(PrimerDesignTest, NoPairExplainsWhy) {
  const json answer = post({{"sequence", pbad30()}, {"target_start", 1201}, {"target_end", 1700},
                            {"tm_min", 80}, {"tm_opt", 82}, {"tm_max", 85}});
  EXPECT_EQ(answer["pairs"], json::array());
  const std::string explanation = answer["explanation"];
  // Only the opening words and one reason are compared, which leaves the counts in the explanation
  // free.
  EXPECT_TRUE(explanation.starts_with("Left primers: considered ")) << explanation;
  EXPECT_NE(explanation.find("low tm"), std::string::npos) << explanation;
}

TEST(DesignWindow, ReachesAsFarAsTheLongestProduct) {
  primers::DesignSettings settings;
  settings.target_start = 1001;
  settings.target_end = 1500;
  settings.target_length = 500;
  settings.product_max = 800;
  // The longest product leaves 800 - 500 = 300 bases on either side of the target. Counted from 0
  // the target starts at 1000, so the window starts at 700 and is 300 + 500 + 300 = 1100 long.
  EXPECT_EQ(primers::design_window(settings, 4923, false).offset, 700u);
  EXPECT_EQ(primers::design_window(settings, 4923, false).length, 1100u);
  settings.target_start = 101;
  settings.target_end = 600;
  // Only 100 bases precede this target. A linear template cuts the window off at 0, while a
  // circular one goes back 200 bases past the origin and keeps the full length.
  EXPECT_EQ(primers::design_window(settings, 4923, false).offset, 0u);
  EXPECT_EQ(primers::design_window(settings, 4923, true).offset, 4923u - 200u);
  EXPECT_EQ(primers::design_window(settings, 4923, true).length, 1100u);
  // A product range as long as the plasmid takes the whole circle, opened opposite the target.
  settings.product_max = 4000;
  EXPECT_EQ(primers::design_window(settings, 4923, true).length, 4923u);
  // 3500 bases on either side would overlap on the circle. The 4423 bases outside the target are
  // halved instead, 2211 of them before it, so the window opens at 100 - 2211 + 4923 = 2812.
  EXPECT_EQ(primers::design_window(settings, 4923, true).offset, 4923u - (4423u / 2u - 100u));
}

}  // namespace
}  // namespace tavrel::testing
