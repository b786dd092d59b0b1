// Driving the window: several reads with the difference list and its filter,
// stepping, viewing (wheel, zoom, keys, tooltip, export) and "Save to
// plasmid" in the background, reaching a running service's pending list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "aligner/gui/aligner_window.hpp"
#include "aligner/gui/alignment_view.hpp"
#include "support/test_service.hpp"

namespace {
namespace fs = std::filesystem;
using namespace tavrel::aligner;

// Qt allows one application object at a time and needs it before any widget exists, so the whole
// suite shares one. Each test builds its own window as a local variable, which is gone before the
// application is.
class AlignerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The final 0 keeps a platform that is already set, so the tests can be watched on a real
    // display by choosing one outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps a reference to argc and the argv pointers for as long as it lives, which
    // is longer than this function runs; hence the static storage.
    static int argc = 1;
    static char name[] = "aligner-window-test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }
  // Destroyed here, while the process is still fully alive, instead of among the static objects at
  // exit.
  static void TearDownTestSuite() { application_.reset(); }
  static inline std::unique_ptr<QApplication> application_;
};

fs::path data_path(const char* name) { return tavrel::testing::test_data_dir() / "abi" / name; }

Reference fusion() { return read_reference_file(data_path("3730-reference.fa")); }
SequenceRecord trace_3730() { return read_sequence_file(data_path("3730.ab1")); }

// A clone read of the fusion's mCherry part, with one base changed.
SequenceRecord clone_read() {
  // Starts at index 100, so the clone covers plasmid positions 101 to 500.
  std::string bases = fusion().record.bases.substr(100, 400);
  // Index 150 of the clone is its position 151 and plasmid position 100 + 150 + 1 = 251, the
  // numbers the difference table must show. The new base differs from the old one whatever that
  // was.
  bases[150] = bases[150] == 'G' ? 'T' : 'G';
  return SequenceRecord{"clone 4", bases, {}, {}};
}

// Events are processed between the pauses so that the window can take notice of the finished post.
// After 500 rounds, at least 5 seconds, it returns without failing, so the caller has to check the
// outcome. The last call handles events still queued when saving ended.
void wait_until_saved(const AlignerWindow& window) {
  for (int i = 0; i < 500 && window.saving(); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QApplication::processEvents();
}

// Widgets are found by object name. If a name changes in the window, findChild returns null and
// the test crashes instead of failing an expectation.
QString status_of(const AlignerWindow& window) { return window.findChild<QLabel*>("statusLabel")->text(); }

TEST_F(AlignerWindowTest, SeveralReadsAreStackedSummarisedAndFlagged) {
  AlignerWindow window(fusion(), "http://127.0.0.1:1/unused");
  // The 310 read has nothing to do with this reference: poor, not a result.
  window.add_reads({trace_3730(), clone_read(), read_sequence_file(data_path("310.ab1"))});
  ASSERT_EQ(window.reads().size(), 3u);
  EXPECT_FALSE(window.reads()[0].poor);
  EXPECT_FALSE(window.reads()[1].poor);
  EXPECT_TRUE(window.reads()[2].poor);
  const auto* table = window.findChild<QTableWidget*>("readTable");
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(0, 2)->text(), "15..1090 of 1165");
  // The 99.04 percent of 1033 matches in 1043 bases, shown with one decimal.
  EXPECT_EQ(table->item(0, 4)->text(), "99.0%");
  EXPECT_EQ(table->item(0, 7)->text(), "1..1043");
  EXPECT_TRUE(table->item(2, 8)->text().startsWith("poor: ")) << table->item(2, 8)->text().toStdString();
  EXPECT_NE(table->item(2, 8)->text().indexOf("no quality values: not trimmed"), -1);
  EXPECT_NE(window.findChild<QLabel*>("summaryLabel")->text().indexOf("3 reads (1 poor)"), -1);
  EXPECT_NE(window.findChild<QLabel*>("sequencesLabel")->text().indexOf("mCherry-EYFP fusion plasmid 1..1443"), -1);

  // The clone's change and the trace's ten differences; the clone's lies
  // where only it reads, the others where both agree with each other.
  const auto* differences = window.findChild<QTableWidget*>("differenceTable");
  // Rows follow the plasmid position and not the order of the reads: the clone's change at 251
  // stands before the trace's first difference at 352, although the trace was added first.
  EXPECT_EQ(differences->rowCount(), 11);
  EXPECT_EQ(differences->item(0, 0)->text(), "251");
  EXPECT_EQ(differences->item(0, 4)->text(), "clone 4 @151");
  EXPECT_EQ(differences->item(1, 0)->text(), "352");
  EXPECT_EQ(differences->item(1, 4)->text(), "3730.ab1 @399");  // the clone agrees with the reference there
  // Base 352 is the first of codon 118, since 117 * 3 + 1 = 352, and it is the base that changes
  // from T to C.
  EXPECT_EQ(differences->item(1, 6)->text(), "mCherry: L118L silent (TTG>CTG)");

  // The picture for the documentation: the fusion's EYFP part, where the clone has EGFP.
  window.resize(1440, 900);
  window.show();
  window.findChild<QCheckBox*>("lowQualityFilter")->setChecked(false);
  // Nothing is selected at first, so three steps lead to the third listed difference.
  for (int step = 0; step < 3; ++step) window.step_difference(1);
  // Lets the pending layout and paint events run before the window is grabbed.
  QApplication::processEvents();
  fs::create_directories(TAVREL_SCREENSHOT_DIR);
  EXPECT_TRUE(window.grab().save(QString::fromStdString((fs::path(TAVREL_SCREENSHOT_DIR) / "aligner-reads.png").string())));

  window.clear_reads();
  // The table is emptied, not replaced, so the pointer taken before is still valid.
  EXPECT_EQ(table->rowCount(), 0);
  EXPECT_FALSE(window.findChild<QPushButton*>("saveButton")->isEnabled());
}

TEST_F(AlignerWindowTest, NextDifferenceFollowsTheFilterAndScrollsToIt) {
  AlignerWindow window(fusion(), "http://127.0.0.1:1/unused");
  window.show();
  window.add_reads({trace_3730()});
  const std::size_t all = window.differences().size();
  auto* filter = window.findChild<QCheckBox*>("lowQualityFilter");
  ASSERT_TRUE(filter->isChecked());
  EXPECT_EQ(window.shown_differences().size(), all);  // every one of them is a good call
  // With no difference selected yet, the button goes to the first one.
  window.findChild<QPushButton*>("nextButton")->click();
  EXPECT_EQ(status_of(window).toStdString(), "Difference 1 of 10 at plasmid 352: mismatch");
  const auto* view = window.findChild<AlignmentView*>("alignmentView");
  const std::size_t first = view->first_visible_index();
  // Plasmid position 352 is index 351 counted from 0. It has to lie from the first visible column
  // up to, but not including, first plus the number of columns.
  EXPECT_LE(first, 351u);
  EXPECT_GT(first + view->visible_columns(), 351u);
  // Going back from the first difference wraps round to the last.
  window.findChild<QPushButton*>("previousButton")->click();
  EXPECT_EQ(status_of(window).toStdString(), "Difference 10 of 10 at plasmid 962: mismatch");

  // Clicking a row of the list scrolls there too.
  auto* table = window.findChild<QTableWidget*>("differenceTable");
  // Emits the signal of a click directly, so no screen position has to be worked out. Rows count
  // from 0: this is the fifth difference, at index 916.
  emit table->cellClicked(4, 0);
  EXPECT_LE(view->first_visible_index(), 916u);
  EXPECT_GT(view->first_visible_index() + view->visible_columns(), 916u);
}

TEST_F(AlignerWindowTest, LowQualityFilterHidesOnlyLowQualityCalls) {
  // A stretch that differs from the trace's calls at a good and at a poor call.
  const SequenceRecord trace = trace_3730();
  const auto& quality = trace.trace->quality;
  std::size_t poor = 0;
  // Looks for a poor call near the end of the read but inside the part that trimming keeps
  // (15..1090, or indexes 14 to 1089); a call cut off by trimming would show no difference. The
  // last one found wins, and 0 means there was none.
  for (std::size_t i = 1000; i < 1085; ++i) {
    if (quality[i] < kLowQuality) poor = i;
  }
  ASSERT_GT(poor, 0u);
  std::string bases = trace.bases;
  bases[500] = bases[500] == 'A' ? 'C' : 'A';
  bases[poor] = bases[poor] == 'A' ? 'C' : 'A';
  // The reference is the read's own sequence with two bases changed, one at a good call and one at
  // a poor call, so the filter has something to hide and something to keep.
  AlignerWindow window(plain_reference(SequenceRecord{"own", bases, {}, {}}), "http://127.0.0.1:1/unused");
  window.add_reads({trace});
  const auto total = window.differences().size();
  ASSERT_GE(total, 2u);
  auto* filter = window.findChild<QCheckBox*>("lowQualityFilter");
  const auto shown = window.shown_differences().size();
  // The count must fall and everything left must be a good call; neither check alone would notice
  // a filter that hides the wrong rows.
  EXPECT_LT(shown, total);
  for (const Difference& difference : window.shown_differences()) EXPECT_FALSE(difference.low_quality());
  filter->setChecked(false);
  EXPECT_EQ(window.shown_differences().size(), total);
  EXPECT_EQ(window.findChild<QTableWidget*>("differenceTable")->rowCount(), static_cast<int>(total));
}

TEST_F(AlignerWindowTest, WheelZoomKeysTooltipAndExport) {
  AlignerWindow window(fusion(), "http://127.0.0.1:1/unused");
  window.resize(1200, 700);
  window.show();
  window.add_reads({trace_3730(), clone_read()});
  QApplication::processEvents();
  auto* view = window.findChild<AlignmentView*>("alignmentView");
  const std::size_t start = view->first_visible_index();
  // A wheel notch is 120 units, so this turns three notches down. The pixel delta is empty, which
  // leaves the angle as the only measure of the movement.
  QWheelEvent down(QPointF(200, 100), QPointF(200, 100), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  // A scroll area gets its wheel events through the viewport, while the key presses below go to
  // the view itself.
  QApplication::sendEvent(view->viewport(), &down);
  EXPECT_GT(view->first_visible_index(), start);

  // Ctrl+wheel zooms around the pointer: the column under it stays under it.
  const QString before = view->describe_point(QPoint(300, 30));
  QWheelEvent zoom_in(QPointF(300, 30), QPointF(300, 30), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &zoom_in);
  EXPECT_GT(view->zoom(), 1.4);
  // Only the text before the first comma of the first line is compared, the part that names the
  // column; the rest may change with the zoom.
  EXPECT_EQ(view->describe_point(QPoint(300, 30)).section('\n', 0, 0).section(',', 0, 0),
            before.section('\n', 0, 0).section(',', 0, 0));

  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(view, &end);
  EXPECT_GT(view->first_visible_index(), 900u);
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(view, &home);
  EXPECT_EQ(view->first_visible_index(), 0u);
  QKeyEvent next(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
  // Ctrl+Right steps to the next difference, and as none is selected yet, that is the first: the
  // clone's change at plasmid position 251.
  QApplication::sendEvent(view, &next);
  EXPECT_TRUE(status_of(window).startsWith("Difference 1 of")) << status_of(window).toStdString();

  // Zooming out keeps the current difference in view.
  view->set_zoom(0.5);
  // Index 250 is that same position 251, counted from 0.
  EXPECT_LE(view->first_visible_index(), 250u);
  EXPECT_GT(view->first_visible_index() + view->visible_columns(), 250u);

  // The tooltip over the trace's lane: position, call, quality and peak heights.
  view->set_zoom(1.0);
  view->show_stretch_index(400);
  QString lane;
  // The height at which the trace's lane starts depends on the layout, so points down the middle
  // are tried until one names the read. If none does, the expectations below print the last text.
  for (int y = 100; y < 300 && lane.indexOf("3730.ab1") < 0; y += 5) lane = view->describe_point(QPoint(view->viewport()->width() / 2, y));
  // The column in the middle need not be exactly the one asked for, so only the first digit of its
  // position is checked.
  EXPECT_NE(lane.indexOf("Plasmid 4"), -1) << lane.toStdString();
  EXPECT_NE(lane.indexOf("3730.ab1 position"), -1) << lane.toStdString();
  EXPECT_NE(lane.indexOf("quality"), -1) << lane.toStdString();
  EXPECT_NE(lane.indexOf("peak heights: A "), -1) << lane.toStdString();

  // Traces take the height the window gives them.
  window.resize(1200, 560);
  // A resize reaches the layout through events, so they must run before each height is read.
  QApplication::processEvents();
  const int small = view->trace_height();
  window.resize(1200, 1000);
  QApplication::processEvents();
  EXPECT_GT(view->trace_height(), small);

  tavrel::testing::TempDir dir;
  const QString png = QString::fromStdString((dir.path() / "view.png").string());
  const QString svg = QString::fromStdString((dir.path() / "view.svg").string());
  // The same call writes both formats, chosen by the file name's ending.
  ASSERT_TRUE(window.export_view(png));
  ASSERT_TRUE(window.export_view(svg));
  EXPECT_GT(fs::file_size(dir.path() / "view.png"), 5000u);
  std::ifstream in(dir.path() / "view.svg");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<svg"), std::string::npos);
  // Paths in the SVG show that lines were exported as vectors and not as one embedded picture.
  EXPECT_NE(text.find("<path"), std::string::npos);
}

TEST_F(AlignerWindowTest, SaveToPlasmidPostsEveryUsableReadWithoutBlocking) {
  tavrel::testing::TempDir dir;
  tavrel::testing::InProcessService service(tavrel::testing::make_test_context(dir.path()));
  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/save-alignment";
  AlignerWindow window(fusion(), url);
  auto* save = window.findChild<QPushButton*>("saveButton");
  EXPECT_FALSE(save->isEnabled());  // nothing to save before a read is loaded
  window.add_reads({trace_3730()});
  ASSERT_TRUE(save->isEnabled());
  save->click();
  // Together with the button's state, this shows that the click returned while the post was still
  // under way. The button is disabled meanwhile, so a second click can't send the same reads
  // again.
  EXPECT_TRUE(window.saving());
  EXPECT_EQ(save->text().toStdString(), "Saving…");
  EXPECT_FALSE(save->isEnabled());
  wait_until_saved(window);
  EXPECT_FALSE(window.saving());
  EXPECT_EQ(save->text().toStdString(), "Save to plasmid");

  auto client = service.client();
  const auto pending = nlohmann::json::parse(tavrel::testing::get(*client, "/api/pending-alignments").body)["alignments"];
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["name"], "mCherry-EYFP_1-1443");
  EXPECT_EQ(pending[0]["seq2_name"], "3730.ab1");
  EXPECT_EQ(pending[0]["trace_hires"]["quality"].size(), 1165u);
  // The id in the status line is the one the service lists, which shows that the window read the
  // service's answer.
  EXPECT_EQ(status_of(window).toStdString(), "Saved to plasmid (" + pending[0]["id"].get<std::string>() + ")");

  // Two usable reads and a poor one: two entries.
  window.add_reads({clone_read(), read_sequence_file(data_path("310.ab1"))});
  save->click();
  wait_until_saved(window);
  const auto two = nlohmann::json::parse(tavrel::testing::get(*client, "/api/pending-alignments").body)["alignments"];
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1]["seq2_name"], "clone 4");
  EXPECT_EQ(status_of(window).toStdString(), "Saved 2 alignments to plasmid");
}

TEST_F(AlignerWindowTest, SaveFailureStaysUntilDismissed) {
  // Nothing is expected to listen on port 1 of the local machine, so the connection fails without
  // a service having to be started and stopped.
  AlignerWindow window(fusion(), "http://127.0.0.1:1/api/save-alignment");
  // The window has to be shown, because isVisible is false for a widget inside a hidden window and
  // the checks of the bar would mean nothing.
  window.show();
  window.add_reads({clone_read()});
  window.findChild<QPushButton*>("saveButton")->click();
  wait_until_saved(window);
  auto* bar = window.findChild<QWidget*>("saveFailureBar");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(window.findChild<QLabel*>("saveFailure")->text().startsWith("Not saved: cannot reach the service"));
  window.findChild<QPushButton*>("nextButton")->click();  // other work does not clear it
  EXPECT_TRUE(bar->isVisible());
  window.findChild<QPushButton*>("dismissButton")->click();
  EXPECT_FALSE(bar->isVisible());
  // The button must be usable again after a failure, so that the save can be retried.
  EXPECT_TRUE(window.findChild<QPushButton*>("saveButton")->isEnabled());
}

}  // namespace
