// Driving the window: "Save to plasmid" reaches a running service's pending
// list, and stepping walks the mismatches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "aligner/gui/aligner_window.hpp"
#include "aligner/gui/alignment_view.hpp"
#include "support/test_service.hpp"

namespace {
using tavrel::aligner::AlignerWindow;
using tavrel::aligner::SequenceRecord;

class AlignerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "aligner-window-test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }
  static void TearDownTestSuite() { application_.reset(); }
  static inline std::unique_ptr<QApplication> application_;
};

SequenceRecord stretch_record() {
  return SequenceRecord{"from Tavrel", "TTTTTTGATTACAGATTACAGGATCCAAGCTTGGGGGG", {}, {}};
}

TEST_F(AlignerWindowTest, SaveToPlasmidArrivesInThePendingList) {
  tavrel::testing::TempDir dir;
  tavrel::testing::InProcessService service(tavrel::testing::make_test_context(dir.path()));
  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/save-alignment";
  AlignerWindow window(stretch_record(), url);
  const SequenceRecord trace = tavrel::aligner::read_sequence_file(tavrel::testing::test_data_dir() / "abi" / "310.ab1");
  SequenceRecord read = trace;
  read.bases = trace.bases;  // the stretch below is taken from the read itself
  AlignerWindow trace_window(SequenceRecord{"from Tavrel", trace.bases.substr(120, 400), {}, {}}, url);
  trace_window.show_read(read);
  auto* save = trace_window.findChild<QPushButton*>("saveButton");
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->isEnabled());
  save->click();
  const auto* status = trace_window.findChild<QLabel*>("statusLabel");
  EXPECT_TRUE(status->text().startsWith("Saved to plasmid")) << status->text().toStdString();

  auto client = service.client();
  const auto pending = nlohmann::json::parse(tavrel::testing::get(*client, "/api/pending-alignments").body)["alignments"];
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["seq2_name"], "310.ab1");
  EXPECT_EQ(pending[0]["strand_used"], "sense");
  EXPECT_EQ(pending[0]["trace_hires"]["quality"].size(), trace.bases.size());
  EXPECT_EQ(status->text().toStdString(), "Saved to plasmid (" + pending[0]["id"].get<std::string>() + ")");

  // Nothing to save before sequence 2 is loaded.
  EXPECT_FALSE(window.findChild<QPushButton*>("saveButton")->isEnabled());
}

TEST_F(AlignerWindowTest, SaveFailureIsShownNotLost) {
  AlignerWindow window(stretch_record(), "http://127.0.0.1:1/api/save-alignment");
  window.show_read(SequenceRecord{"read", "GATTACAGATTCCAGGATCC", {}, {}});
  window.findChild<QPushButton*>("saveButton")->click();
  EXPECT_TRUE(window.findChild<QLabel*>("statusLabel")->text().startsWith("Not saved")) ;
}

TEST_F(AlignerWindowTest, StepsThroughMismatches) {
  AlignerWindow window(stretch_record(), "http://127.0.0.1:1/unused");
  window.show_read(SequenceRecord{"read", "GATTACAGATTCCAGGATCCAAGCTT", {}, {}});
  ASSERT_TRUE(window.result());
  EXPECT_EQ(window.result()->alignment.mismatches, 1u);
  auto* next = window.findChild<QPushButton*>("nextButton");
  ASSERT_TRUE(next->isEnabled());
  next->click();
  const auto* status = window.findChild<QLabel*>("statusLabel");
  EXPECT_EQ(status->text().toStdString(), "Issue 1 of 1 at column 12");
  EXPECT_NE(window.findChild<QLabel*>("summaryLabel")->text().indexOf("Mismatches: 1"), -1);
}

TEST_F(AlignerWindowTest, LowQualityCallsAreIssuesOnlyWhereTheTraceHasQualities) {
  const auto data = tavrel::testing::test_data_dir() / "abi";
  for (const char* name : {"3730.ab1", "310.ab1"}) {
    const SequenceRecord trace = tavrel::aligner::read_sequence_file(data / name);
    // The read's own first 300 calls: no mismatch, but the opening calls of a
    // trace are its poorest.
    AlignerWindow window(SequenceRecord{"from Tavrel", trace.bases.substr(0, 300), {}, {}}, "http://127.0.0.1:1/unused");
    window.show_read(trace);
    ASSERT_TRUE(window.result());
    const auto& alignment = window.result()->alignment;
    const auto* view = window.findChild<tavrel::aligner::AlignmentView*>("alignmentView");
    ASSERT_NE(view, nullptr);
    std::size_t low = 0;
    for (std::size_t i = alignment.start2; i < alignment.start2 + alignment.aligned2.size(); ++i) {
      low += trace.trace->quality[i] < tavrel::aligner::kLowQuality ? 1 : 0;
    }
    const std::size_t flagged = view->issue_columns().size();
    if (trace.trace->has_quality) {
      EXPECT_GT(low, 0u) << name;
      EXPECT_GE(flagged, low) << name;
      EXPECT_LT(flagged, alignment.aligned2.size() / 2) << name;  // the good calls stay unflagged
    } else {
      EXPECT_EQ(flagged, alignment.mismatches + alignment.gaps) << name;  // nothing to judge quality by
    }
  }
}

}  // namespace
