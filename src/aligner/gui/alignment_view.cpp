#include "aligner/gui/alignment_view.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <algorithm>
#include <array>

namespace tavrel::aligner {
namespace {

constexpr int kMargin = 8;
constexpr int kRowHeight = 18;
constexpr int kRulerTop = kMargin;
constexpr int kStretchTop = kRulerTop + kRowHeight;
constexpr int kMatchTop = kStretchTop + kRowHeight;
constexpr int kReadTop = kMatchTop + kRowHeight;
constexpr int kCallsTop = kReadTop + kRowHeight + 6;
constexpr int kCurvesTop = kCallsTop + kRowHeight;
constexpr int kCurvesHeight = 140;
constexpr int kQualityTop = kCurvesTop + kCurvesHeight + 4;
constexpr int kQualityHeight = 30;

// The usual chromatogram colours: A green, C blue, G black, T red.
const std::array<QColor, 4> kChannelColours = {QColor(0, 160, 0), QColor(0, 0, 230), QColor(20, 20, 20),
                                               QColor(220, 0, 0)};

QColor base_colour(char base) {
  for (std::size_t c = 0; c < kTraceChannelBases.size(); ++c) {
    if (kTraceChannelBases[c] == base) return kChannelColours[c];
  }
  return QColor(120, 120, 120);
}

}  // namespace

AlignmentView::AlignmentView(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void AlignmentView::set_result(std::optional<StrandAlignment> result) {
  result_ = std::move(result);
  read_index_.clear();
  issues_.clear();
  current_column_ = -1;
  if (result_) {
    const Alignment& alignment = result_->alignment;
    int in_read = static_cast<int>(alignment.start2);
    for (std::size_t column = 0; column < alignment.aligned2.size(); ++column) {
      read_index_.push_back(alignment.aligned2[column] == '-' ? -1 : in_read++);
    }
    for (int column = 0; column < static_cast<int>(read_index_.size()); ++column) {
      const int quality = quality_at(column);
      if (alignment.match_line[column] != '|' || (quality >= 0 && quality < kLowQuality)) issues_.push_back(column);
    }
  }
  updateGeometry();
  resize(sizeHint());
  update();
}

void AlignmentView::set_zoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.3, 4.0);
  updateGeometry();
  resize(sizeHint());
  update();
}

void AlignmentView::set_current_column(int column) {
  current_column_ = column;
  update();
}

int AlignmentView::column_width() const { return std::max(3, static_cast<int>(10.0 * zoom_)); }
int AlignmentView::column_x(int column) const { return kMargin + column * column_width(); }

QSize AlignmentView::sizeHint() const {
  const int columns = static_cast<int>(read_index_.size());
  const bool trace = result_ && result_->oriented_read.trace;
  const int height = trace ? kQualityTop + kQualityHeight + kMargin : kReadTop + kRowHeight + kMargin;
  return {std::max(400, column_x(columns) + kMargin), height};
}

int AlignmentView::quality_at(int column) const {
  if (!result_ || !result_->oriented_read.trace || !result_->oriented_read.trace->has_quality) return -1;
  const int index = read_index_[column];
  const std::vector<int>& quality = result_->oriented_read.trace->quality;
  return index < 0 || index >= static_cast<int>(quality.size()) ? -1 : quality[index];
}

void AlignmentView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!result_ || read_index_.empty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, tr("Load sequence 2 to align it against sequence 1"));
    return;
  }
  const int width = column_width();
  const int count = static_cast<int>(read_index_.size());
  const int first = std::clamp((event->rect().left() - kMargin) / width - 1, 0, count - 1);
  const int last = std::clamp((event->rect().right() - kMargin) / width + 1, 0, count - 1);
  paint_rows(painter, first, last);
  if (result_->oriented_read.trace) paint_chromatogram(painter, first, last);
}

void AlignmentView::paint_rows(QPainter& painter, int first, int last) const {
  const Alignment& alignment = result_->alignment;
  const int width = column_width();
  const bool letters = width >= 7;
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(std::min(14, std::max(8, width + 2)));
  painter.setFont(font);
  int in_stretch = static_cast<int>(alignment.start1);
  for (int column = 0; column < first; ++column) in_stretch += alignment.aligned1[column] == '-' ? 0 : 1;

  for (int column = first; column <= last; ++column) {
    const int x = column_x(column);
    const char mark = alignment.match_line[column];
    const int quality = quality_at(column);
    if (mark != '|') painter.fillRect(x, kStretchTop, width, 3 * kRowHeight, QColor(255, 170, 170));
    else if (quality >= 0 && quality < kLowQuality) painter.fillRect(x, kReadTop, width, kRowHeight, QColor(255, 230, 120));
    if (alignment.aligned1[column] != '-') {
      ++in_stretch;
      if (in_stretch % 10 == 0) {
        painter.setPen(QColor(90, 90, 90));
        painter.drawLine(x + width / 2, kRulerTop + kRowHeight - 4, x + width / 2, kRulerTop + kRowHeight);
        painter.drawText(QRect(x - 30, kRulerTop, 60 + width, kRowHeight - 4), Qt::AlignHCenter | Qt::AlignBottom,
                         QString::number(in_stretch));
      }
    }
    const QRect stretch_cell(x, kStretchTop, width, kRowHeight);
    const QRect match_cell(x, kMatchTop, width, kRowHeight);
    const QRect read_cell(x, kReadTop, width, kRowHeight);
    if (letters) {
      painter.setPen(base_colour(alignment.aligned1[column]));
      painter.drawText(stretch_cell, Qt::AlignCenter, QString(QChar(alignment.aligned1[column])));
      painter.setPen(base_colour(alignment.aligned2[column]));
      painter.drawText(read_cell, Qt::AlignCenter, QString(QChar(alignment.aligned2[column])));
    }
    painter.setPen(QColor(60, 60, 60));
    if (mark == '|') painter.drawLine(x + width / 2, kMatchTop + 3, x + width / 2, kMatchTop + kRowHeight - 3);
    else if (mark == '.') painter.drawText(match_cell, Qt::AlignCenter, QStringLiteral("·"));
    if (column == current_column_) {
      painter.setPen(QPen(QColor(0, 90, 255), 2));
      painter.drawRect(x, kStretchTop, width, (result_->oriented_read.trace ? kQualityTop + kQualityHeight : kReadTop + kRowHeight) - kStretchTop);
    }
  }
}

void AlignmentView::paint_chromatogram(QPainter& painter, int first, int last) const {
  const Trace& trace = *result_->oriented_read.trace;
  const std::vector<int>& peaks = trace.peaks;
  const int width = column_width();
  // Read-bearing columns in view, one step beyond on each side so the curves
  // run on past the edges.
  std::vector<int> columns;
  for (int column = first; column <= last; ++column) {
    if (read_index_[column] >= 0 && read_index_[column] < static_cast<int>(peaks.size())) columns.push_back(column);
  }
  if (columns.empty()) return;
  int highest = 1;
  const int from_sample = peaks[read_index_[columns.front()]];
  const int to_sample = peaks[read_index_[columns.back()]];
  for (const std::vector<int>& channel : trace.channels) {
    for (int s = std::max(0, from_sample); s <= to_sample && s < static_cast<int>(channel.size()); ++s) {
      highest = std::max(highest, channel[s]);
    }
  }
  const auto y_of = [&](int value) {
    return kCurvesTop + kCurvesHeight - static_cast<double>(std::max(0, value)) / highest * (kCurvesHeight - 4);
  };
  for (std::size_t c = 0; c < trace.channels.size(); ++c) {
    const std::vector<int>& channel = trace.channels[c];
    if (channel.empty()) continue;
    QPainterPath path;
    bool started = false;
    for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
      const int a = peaks[read_index_[columns[k]]];
      const int b = peaks[read_index_[columns[k + 1]]];
      const double xa = column_x(columns[k]) + width / 2.0;
      const double xb = column_x(columns[k + 1]) + width / 2.0;
      for (int s = a; s <= b && s < static_cast<int>(channel.size()); ++s) {
        const double x = b == a ? xa : xa + (xb - xa) * (s - a) / static_cast<double>(b - a);
        if (!started) path.moveTo(x, y_of(channel[s]));
        else path.lineTo(x, y_of(channel[s]));
        started = true;
      }
    }
    painter.setPen(QPen(kChannelColours[c], 1.2));
    painter.drawPath(path);
  }
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  for (const int column : columns) {
    const int index = read_index_[column];
    const char base = result_->oriented_read.bases[index];
    const int x = column_x(column);
    if (width >= 7) {
      painter.setPen(base_colour(base));
      painter.drawText(QRect(x, kCallsTop, width, kRowHeight), Qt::AlignCenter, QString(QChar(base)));
    }
    const int quality = index < static_cast<int>(trace.quality.size()) ? trace.quality[index] : 0;
    const int bar = std::min(kQualityHeight, quality * kQualityHeight / 60);
    painter.fillRect(x + 1, kQualityTop + kQualityHeight - bar, std::max(1, width - 2), bar,
                     quality < kLowQuality ? QColor(230, 160, 0) : QColor(120, 150, 200));
  }
}

}  // namespace tavrel::aligner
