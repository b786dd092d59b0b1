#pragma once
// Draws one alignment: the stretch, the match line and the read, and for a
// trace the chromatogram lined up column by column under the read.
#include <QWidget>
#include <optional>
#include <vector>

#include "aligner/core/alignment.hpp"

namespace tavrel::aligner {

// Calls below this Phred quality are flagged.
inline constexpr int kLowQuality = 20;

class AlignmentView : public QWidget {
  Q_OBJECT
 public:
  explicit AlignmentView(QWidget* parent = nullptr);

  void set_result(std::optional<StrandAlignment> result);
  void set_zoom(double zoom);  // 1.0: ten pixels per column
  void set_current_column(int column);

  // Columns worth a look, in order: mismatches, gaps and low-quality calls.
  const std::vector<int>& issue_columns() const { return issues_; }
  int column_x(int column) const;  // left edge of a column
  int column_width() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paint_rows(class QPainter& painter, int first, int last) const;
  void paint_chromatogram(class QPainter& painter, int first, int last) const;
  int quality_at(int column) const;  // -1 without a call there

  std::optional<StrandAlignment> result_;
  std::vector<int> read_index_;  // read position of each column, -1 for a gap
  std::vector<int> issues_;
  double zoom_ = 1.0;
  int current_column_ = -1;
};

}  // namespace tavrel::aligner
