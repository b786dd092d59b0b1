#pragma once
// Draws the reference with its plasmid ruler, the consensus and coverage,
// and every read stacked beneath in the reference's columns: aligned calls,
// trimmed or unaligned ends in grey, insertions as marks between columns,
// and each trace's chromatogram lined up under its calls. The widget scrolls
// by itself (a 2 Mb reference is far wider than any widget may be).
#include <QAbstractScrollArea>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aligner/core/reads.hpp"

class QPainter;

namespace tavrel::aligner {

class AlignmentView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit AlignmentView(QWidget* parent = nullptr);

  // The reference, the reads as aligned and their pileup; the view keeps copies.
  void set_content(const Reference* reference, const std::vector<ReadAlignment>& reads, const Pileup& pileup,
                   const std::vector<Difference>& differences);
  void set_zoom(double zoom);  // 1.0: ten pixels per column; keeps the current column (or the centre) in place
  double zoom() const { return zoom_; }
  // Marks a stretch position as current and scrolls it into the middle of the view.
  void show_stretch_index(std::size_t index);
  void scroll_to_start();
  void scroll_to_end();

  int column_width() const;
  // First stretch index in view, and how many are in view.
  std::size_t first_visible_index() const;
  std::size_t visible_columns() const;
  int trace_height() const { return trace_height_; }
  // What the tooltip says at a point of the viewport (empty: nothing there).
  QString describe_point(const QPoint& point) const;
  // Draws what is in view onto any paint device of the viewport's size.
  void render_view(QPainter& painter, const QSize& size) const;

 signals:
  void zoom_changed(double zoom);
  void step_difference(int direction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // A read placed in the reference's columns.
  struct Lane {
    const ReadAlignment* read = nullptr;
    std::vector<long> read_at;     // per column: the read call there, -1 for none
    std::vector<char> state;       // per column: ' ' none, 'a' aligned, 'x' mismatch, 'g' trimmed or unaligned, 'd' deletion
    std::map<long, std::string> insertions;  // column after which the read holds extra calls
  };

  void build_lanes();
  void update_scroll_ranges();
  int lane_top(std::size_t lane) const;
  int lane_height(const Lane& lane) const;
  int content_height() const;
  long column_at(int x) const;  // column under a viewport x, -1 outside
  int x_of_column(long column) const;
  void paint_header(QPainter& painter, long first, long last, int width) const;
  void paint_lane(QPainter& painter, const Lane& lane, int top, long first, long last) const;
  void paint_trace(QPainter& painter, const Lane& lane, int top, long first, long last) const;

  const Reference* reference_ = nullptr;
  std::vector<ReadAlignment> reads_;
  Pileup pileup_;
  std::vector<std::size_t> difference_indexes_;  // stretch indexes with a difference
  std::vector<Lane> lanes_;
  long column_begin_ = 0;  // stretch index of the first column
  long columns_ = 0;
  double zoom_ = 1.0;
  long current_column_ = -1;
  int trace_height_ = 120;
};

}  // namespace tavrel::aligner
