/*
 * Draws reads under a reference in shared columns and turns wheel, key and pointer input into
 * scrolling, zooming and tooltips. set_content stores the data, build_lanes turns each alignment
 * into per-column arrays, and resizeEvent then settles the trace height and the scroll ranges.
 * Painting and tooltips both work from those arrays, with x_of_column and column_at converting
 * between columns and pixels and the scroll bars holding the offset. A column plus column_begin_
 * is an index into the reference and the pileup. Lanes point into reads_, so reads_ must not
 * change without build_lanes running again.
 */
#include "aligner/gui/alignment_view.hpp"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace tavrel::aligner {
namespace {

constexpr int kMargin = 8;
constexpr int kRowHeight = 18;
constexpr int kRulerTop = 4;
constexpr int kReferenceTop = kRulerTop + kRowHeight;
constexpr int kConsensusTop = kReferenceTop + kRowHeight;
constexpr int kCoverageTop = kConsensusTop + kRowHeight;
constexpr int kCoverageHeight = 12;
// The rows stack from the constants above: reference at 22, consensus at 40, coverage at 58, so
// the lanes start at 58 + 12 + 8 = 78.
constexpr int kHeaderHeight = kCoverageTop + kCoverageHeight + 8;
constexpr int kLaneNameHeight = 14;
constexpr int kQualityHeight = 14;
constexpr int kLaneGap = 8;
constexpr int kMinTraceHeight = 48;
constexpr int kMaxTraceHeight = 240;
constexpr long kContextColumns = 12;  // reference shown beyond the reads on each side

// The usual chromatogram colours: A green, C blue, G black, T red.
const std::array<QColor, 4> kChannelColours = {QColor(0, 160, 0), QColor(0, 0, 230), QColor(20, 20, 20),
                                               QColor(220, 0, 0)};
const QColor kMismatchFill(255, 170, 170);
const QColor kLowQualityFill(255, 230, 120);
const QColor kInsertionMark(150, 0, 200);
const QColor kTrimmedText(175, 175, 175);

// Colours are looked up by channel index, so kChannelColours must keep the order of
// kTraceChannelBases. A gap or any letter that is not a channel base comes out grey.
QColor base_colour(char base) {
  for (std::size_t c = 0; c < kTraceChannelBases.size(); ++c) {
    if (kTraceChannelBases[c] == base) return kChannelColours[c];
  }
  return QColor(120, 120, 120);
}

bool has_trace(const ReadAlignment& read) { return read.read.trace.has_value(); }

}  // namespace

AlignmentView::AlignmentView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  horizontalScrollBar()->setSingleStep(10);
  // Painting reads the bar values itself, so a moved bar needs nothing but a repaint.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

// Reads and pileup are copied, but the reference is kept as a pointer and must stay alive until
// the next call replaces it. A null reference gives zero columns, and render_view then draws its
// placeholder text.
void AlignmentView::set_content(const Reference* reference, const std::vector<ReadAlignment>& reads,
                                const Pileup& pileup, const std::vector<Difference>& differences) {
  reference_ = reference;
  reads_ = reads;
  pileup_ = pileup;
  difference_indexes_.clear();
  for (const Difference& difference : differences) difference_indexes_.push_back(difference.stretch_index);
  current_column_ = -1;
  // Must follow the assignment of reads_, because the lanes take addresses of its elements, and
  // precede the layout below, which counts the lanes.
  build_lanes();
  // The handler ignores its argument, so null is fine here; it is called for the trace height and
  // scroll ranges that the new lanes need.
  resizeEvent(nullptr);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
}

// Works in two passes: the first finds the span of reference that the reads touch, the second
// writes each read into arrays of that length.
void AlignmentView::build_lanes() {
  lanes_.clear();
  const long size = reference_ ? static_cast<long>(reference_->record.bases.size()) : 0;
  // Starts inverted so the first aligned read sets both ends; if no read is aligned it stays
  // inverted and is caught after the loop.
  long begin = size, end = 0;
  for (const ReadAlignment& read : reads_) {
    const Alignment& alignment = read.alignment;
    if (alignment.aligned1.empty()) continue;
    // Gaps in aligned1 are extra calls in the read and take up no column, so they are left out of
    // the width.
    const long stretch_bases = static_cast<long>(
        alignment.aligned1.size() - std::count(alignment.aligned1.begin(), alignment.aligned1.end(), '-'));
    // Calls left over behind the aligned part. With 100 calls, start2 5 and 90 aligned calls, 5
    // remain; with start1 200 and 89 stretch bases the read spans 195 to 294.
    const long after = static_cast<long>(read.read.bases.size()) - static_cast<long>(alignment.start2 + read.aligned_bases());
    begin = std::min(begin, static_cast<long>(alignment.start1) - static_cast<long>(alignment.start2));
    end = std::max(end, static_cast<long>(alignment.start1) + stretch_bases + after);
  }
  if (begin >= end) begin = 0, end = size;  // nothing aligned: the whole reference
  // Leading calls can reach back past the first reference base and make begin negative, hence the
  // clamp. A span of 195 to 294 becomes 183 to 306 with context, 123 columns if the reference is
  // that long.
  column_begin_ = std::max(0L, begin - kContextColumns);
  columns_ = std::max(0L, std::min(size, end + kContextColumns) - column_begin_);

  // A read without an alignment still gets a lane, with its name and blank columns, so lanes_ and
  // reads_ keep the same order and length.
  for (const ReadAlignment& read : reads_) {
    Lane lane;
    lane.read = &read;
    lane.read_at.assign(static_cast<std::size_t>(columns_), -1);
    lane.state.assign(static_cast<std::size_t>(columns_), ' ');
    const Alignment& alignment = read.alignment;
    // Calls that fall outside the columns are dropped here, such as trimmed ends that hang over
    // either end of the reference. The loops below therefore need no bounds checks of their own.
    const auto place = [&](long stretch, long call, char state) {
      const long column = stretch - column_begin_;
      if (column < 0 || column >= columns_) return;
      lane.read_at[static_cast<std::size_t>(column)] = call;
      lane.state[static_cast<std::size_t>(column)] = state;
    };
    if (!alignment.aligned1.empty()) {
      // Two cursors walk the alignment. From stretch 200 and call 5, AC-GT over ACTG- puts calls 5
      // and 6 at 200 and 201, stores T as an insertion after 201, puts call 8 at 202 and marks 203
      // as a deletion.
      long stretch = static_cast<long>(alignment.start1), call = static_cast<long>(alignment.start2);
      // Lays the calls before the alignment out leftwards from its start: with start1 200 and
      // start2 5, call 4 lands at 199 and call 0 at 195.
      for (long k = 1; k <= call; ++k) place(stretch - k, call - k, 'g');
      for (std::size_t c = 0; c < alignment.aligned1.size(); ++c) {
        const char a = alignment.aligned1[c], b = alignment.aligned2[c];
        if (a == '-') {
          // Keyed by the column of the last stretch base before the gap; a run of extra calls
          // appends to the same string. These calls get no read_at entry, so they show up only as
          // a mark and in the tooltip.
          lane.insertions[stretch - 1 - column_begin_] += b;
          ++call;
        } else if (b == '-') {
          // The stretch moves on while the call stays, since the read has nothing in this column.
          place(stretch++, -1, 'd');
        } else {
          // Equal letters alone are not enough for 'a': the match line must also show a bar there,
          // otherwise the column counts as a mismatch.
          place(stretch++, call++, a == b && alignment.match_line[c] == '|' ? 'a' : 'x');
        }
      }
      // Here call stands just behind the last aligned one, so what remains is the unaligned tail,
      // laid out one call per column.
      for (; call < static_cast<long>(read.read.bases.size()); ++call) place(stretch++, call, 'g');
    }
    lanes_.push_back(std::move(lane));
  }
}

// Rounded to whole pixels so that all columns are equally wide, and never below 2. Zoom 1.25 gives
// 13 pixels, zoom 0.2 gives 2.
int AlignmentView::column_width() const { return std::max(2, static_cast<int>(std::lround(10.0 * zoom_))); }

// Must match what paint_lane and paint_trace draw. A lane without a trace takes 14 + 18 + 8 = 40
// pixels; a trace of 120 with quality bars makes it 174.
int AlignmentView::lane_height(const Lane& lane) const {
  const bool trace = has_trace(*lane.read);
  const bool quality = trace && lane.read->read.trace->has_quality;
  return kLaneNameHeight + kRowHeight + (trace ? trace_height_ : 0) + (quality ? kQualityHeight : 0) + kLaneGap;
}

// Position in unscrolled content, summed over the lanes above. Passing lanes_.size() is allowed
// and gives the bottom of the last lane, which content_height relies on.
int AlignmentView::lane_top(std::size_t lane) const {
  int top = kHeaderHeight;
  for (std::size_t i = 0; i < lane; ++i) top += lane_height(lanes_[i]);
  return top;
}

int AlignmentView::content_height() const { return lane_top(lanes_.size()); }

void AlignmentView::update_scroll_ranges() {
  // The product is taken as long and capped before it is narrowed to int, the type a scroll bar
  // works in.
  const int content_width = kMargin * 2 + static_cast<int>(std::min<long>(columns_ * column_width(), 1L << 30));
  horizontalScrollBar()->setRange(0, std::max(0, content_width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setRange(0, std::max(0, content_height() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
}

void AlignmentView::resizeEvent(QResizeEvent*) {
  // Traces share the height that the fixed rows leave.
  const long traces = std::count_if(lanes_.begin(), lanes_.end(), [](const Lane& lane) { return has_trace(*lane.read); });
  // Guards the division below; without any trace the old height is simply kept.
  if (traces > 0) {
    int fixed = kHeaderHeight;
    // Takes the current trace height back out of each lane, so the result does not depend on the
    // previous layout.
    for (const Lane& lane : lanes_) fixed += lane_height(lane) - (has_trace(*lane.read) ? trace_height_ : 0);
    // With a 600 pixel viewport and two lanes with trace and quality, fixed is 78 + 2 * 54 = 186,
    // so each trace gets 207. Below the minimum the lanes overflow and the vertical bar takes
    // over.
    trace_height_ = std::clamp(static_cast<int>((viewport()->height() - fixed) / traces), kMinTraceHeight, kMaxTraceHeight);
  }
  update_scroll_ranges();
}

// The result may lie left or right of the viewport; callers check the range themselves.
int AlignmentView::x_of_column(long column) const {
  return kMargin + static_cast<int>(column * column_width()) - horizontalScrollBar()->value();
}

long AlignmentView::column_at(int x) const {
  const long column = (x - kMargin + horizontalScrollBar()->value()) / column_width();
  // The left margin needs its own test because integer division rounds toward zero: unscrolled, x
  // = 5 gives -3 / 10 = 0 and would pass for column 0.
  return x < kMargin - horizontalScrollBar()->value() || column >= columns_ ? -1 : column;
}

std::size_t AlignmentView::first_visible_index() const {
  return static_cast<std::size_t>(column_begin_ + std::max(0L, column_at(kMargin)));
}

// Counts the whole columns that would fit, at least one, even when the reference ends sooner.
std::size_t AlignmentView::visible_columns() const {
  return static_cast<std::size_t>(std::max(1, (viewport()->width() - kMargin) / column_width()));
}

void AlignmentView::set_zoom(double zoom) {
  const double clamped = std::clamp(zoom, 0.2, 4.0);
  // Also ends the call when zooming further at a limit, so no zoom_changed is sent without a
  // change.
  if (clamped == zoom_) return;
  // Keep the current column where it is on screen, or the centre column.
  const bool current_in_view = current_column_ >= 0 && x_of_column(current_column_) >= 0 &&
                               x_of_column(current_column_) < viewport()->width();
  const int anchor_x = current_in_view ? x_of_column(current_column_) : viewport()->width() / 2;
  // Kept as a fraction and measured with the old column width, so it has to be computed before
  // zoom_ changes.
  const double anchor_column =
      static_cast<double>(anchor_x - kMargin + horizontalScrollBar()->value()) / column_width();
  zoom_ = clamped;
  // The ranges must grow first, because setValue clamps to the range in force.
  update_scroll_ranges();
  // Solves x_of_column for the scroll value. With the anchor at x = 308 over column 30, going from
  // 10 to 20 pixels gives 600 + 8 - 308 = 300, and column 30 is again drawn at 308.
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(anchor_column * column_width())) + kMargin - anchor_x);
  viewport()->update();
  emit zoom_changed(zoom_);
}

// The index is not checked: one outside the columns leaves the view at the nearest end, and
// render_view draws no frame for it.
void AlignmentView::show_stretch_index(std::size_t index) {
  current_column_ = static_cast<long>(index) - column_begin_;
  horizontalScrollBar()->setValue(static_cast<int>(current_column_ * column_width()) + kMargin -
                                  viewport()->width() / 2);
  viewport()->update();
}

void AlignmentView::scroll_to_start() { horizontalScrollBar()->setValue(0); }
void AlignmentView::scroll_to_end() { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); }

void AlignmentView::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if (event->modifiers() & Qt::ControlModifier) {
    // Zoom around the column under the pointer.
    const int x = static_cast<int>(event->position().x());
    const double anchor = static_cast<double>(x - kMargin + horizontalScrollBar()->value()) / column_width();
    // A standard wheel notch is 120 units, so one notch scales by 1.25 and finer touchpad deltas
    // scale in proportion.
    const double zoom = std::clamp(zoom_ * std::pow(1.25, delta.y() / 120.0), 0.2, 4.0);
    const long keep = current_column_;
    current_column_ = -1;  // the pointer, not the current column, anchors this zoom
    zoom_ = zoom;
    update_scroll_ranges();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(anchor * column_width())) + kMargin - x);
    current_column_ = keep;
    viewport()->update();
    emit zoom_changed(zoom_);
  } else if (event->modifiers() & Qt::ShiftModifier) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y() / 2);
  } else {
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    // One notch moves nine columns at any zoom: 120 * 10 * 3 / 40 = 90 pixels at ten pixels per
    // column. Turning the wheel up moves towards the start.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps * column_width() * 3 / 40);
  }
  event->accept();
}

void AlignmentView::keyPressEvent(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  QScrollBar* bar = horizontalScrollBar();
  switch (event->key()) {
    case Qt::Key_Home: scroll_to_start(); break;
    case Qt::Key_End: scroll_to_end(); break;
    case Qt::Key_Left:
      // The view only asks for the step; whoever receives the signal picks the difference, and
      // show_stretch_index can then bring it into view.
      if (control) emit step_difference(-1);
      else bar->setValue(bar->value() - column_width());
      break;
    case Qt::Key_Right:
      if (control) emit step_difference(1);
      else bar->setValue(bar->value() + column_width());
      break;
    case Qt::Key_PageUp: bar->setValue(bar->value() - bar->pageStep()); break;
    case Qt::Key_PageDown: bar->setValue(bar->value() + bar->pageStep()); break;
    case Qt::Key_Plus:
    // Equal counts as plus because many keyboards carry both on one key, so zooming in works
    // without Shift.
    case Qt::Key_Equal: set_zoom(zoom_ * 1.25); break;
    case Qt::Key_Minus: set_zoom(zoom_ / 1.25); break;
    // Returns before accept() so the base class can handle the key, such as Up and Down for
    // vertical scrolling, or pass it on.
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

bool AlignmentView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = describe_point(help->pos());
    // Without text an earlier tip is taken down, so it does not linger over an empty spot.
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// Builds the text from the reference outwards: position and base, coverage, then the one lane
// under the pointer. Points above or below the lanes get the reference part alone.
QString AlignmentView::describe_point(const QPoint& point) const {
  const long column = column_at(point.x());
  if (!reference_ || column < 0) return {};
  const std::size_t index = static_cast<std::size_t>(column_begin_ + column);
  QString text = tr("Plasmid %1: %2").arg(reference_->position_of(index)).arg(QChar(reference_->record.bases[index]));
  if (!pileup_.coverage.empty()) text += tr(", coverage %1").arg(pileup_.coverage[index]);
  // Moves the point into the same unscrolled coordinates that lane_top uses.
  const int y = point.y() + verticalScrollBar()->value();
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    const int top = lane_top(l);
    if (y < top || y >= top + lane_height(lanes_[l])) continue;
    const Lane& lane = lanes_[l];
    const ReadAlignment& read = *lane.read;
    text += "\n" + QString::fromStdString(read.read.name);
    const long call = lane.read_at[static_cast<std::size_t>(column)];
    // Has to come before the test on call, since a deletion also holds -1 and would otherwise
    // return without its label.
    if (lane.state[static_cast<std::size_t>(column)] == 'd') return text + tr(": deletion");
    if (call < 0) return text;
    // Reports the position in the read as it was loaded. In a read of 100 calls, call 0 is
    // position 1 on the sense strand and position 100 on the other.
    const long loaded = read.alignment.strand == Strand::sense ? call + 1 : static_cast<long>(read.read.bases.size()) - call;
    text += tr(" position %1: %2").arg(loaded).arg(QChar(read.read.bases[static_cast<std::size_t>(call)]));
    if (read.quality_at(static_cast<std::size_t>(call)) >= 0) text += tr(", quality %1").arg(read.quality_at(static_cast<std::size_t>(call)));
    if (lane.state[static_cast<std::size_t>(column)] == 'g') text += tr(" (trimmed or unaligned)");
    if (has_trace(read)) {
      const Trace& trace = *read.read.trace;
      const int peak = trace.peaks[static_cast<std::size_t>(call)];
      QStringList heights;
      for (std::size_t c = 0; c < 4; ++c) {
        const auto& channel = trace.channels[c];
        // A peak past the end of a channel is reported as height 0 instead of being read out of
        // bounds.
        heights << QString("%1 %2").arg(kTraceChannelBases[c]).arg(peak < static_cast<int>(channel.size()) ? channel[static_cast<std::size_t>(peak)] : 0);
      }
      text += tr("\npeak heights: %1").arg(heights.join(", "));
    }
    if (const auto insertion = lane.insertions.find(column); insertion != lane.insertions.end()) {
      text += tr("\ninsertion after this base: %1").arg(QString::fromStdString(insertion->second));
    }
    return text;
  }
  return text;
}

void AlignmentView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  render_view(painter, viewport()->size());
}

// The size sets how much is drawn, while the scroll bars still decide where drawing starts, so a
// picture made through this method shows the current scroll position.
void AlignmentView::render_view(QPainter& painter, const QSize& size) const {
  painter.fillRect(QRect(QPoint(0, 0), size), palette().color(QPalette::Base));
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!reference_ || columns_ == 0) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, tr("Load reads to align them against sequence 1"));
    return;
  }
  // While the left margin is on screen column_at(0) is -1, which means drawing starts at column 0.
  const long first = std::max(0L, column_at(0) < 0 ? 0 : column_at(0));
  // Two extra columns cover those cut off at the edges. The clamp matters because the paint
  // methods index the column arrays with this range unchecked.
  const long last = std::min(columns_ - 1, first + (size.width() / column_width()) + 2);
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(std::min(14, std::max(8, column_width() + 2)));
  painter.setFont(font);
  painter.save();
  // Shifts only vertically, as x_of_column already takes off the horizontal scroll.
  painter.translate(0, -verticalScrollBar()->value());
  // Lanes are painted before the header so that its background covers any lane scrolled up beneath
  // it.
  for (std::size_t l = 0; l < lanes_.size(); ++l) paint_lane(painter, lanes_[l], lane_top(l), first, last);
  painter.restore();
  // The header stays in place when the lanes scroll.
  painter.fillRect(0, 0, size.width(), kHeaderHeight - 4, palette().color(QPalette::Base));
  paint_header(painter, first, last, column_width());
  // This range test also leaves out -1, the value for no current column.
  if (current_column_ >= first && current_column_ <= last) {
    painter.setPen(QPen(QColor(0, 90, 255), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(x_of_column(current_column_), kReferenceTop, column_width(), size.height() - kReferenceTop - 2);
  }
}

void AlignmentView::paint_header(QPainter& painter, long first, long last, int width) const {
  const bool letters = width >= 7;
  const std::string& bases = reference_->record.bases;
  for (long column = first; column <= last; ++column) {
    const std::size_t index = static_cast<std::size_t>(column_begin_ + column);
    const int x = x_of_column(column);
    const long position = reference_->position_of(index);
    // Wider steps at small widths keep the numbers apart: 10 columns of 10 pixels, 20 of 4 and 50
    // of 2 leave 80 to 100 pixels each.
    const int label_every = width >= 7 ? 10 : width >= 4 ? 20 : 50;
    // Tests the plasmid position and not the column, so the labels fall on round numbers wherever
    // the stretch begins.
    if (position % label_every == 0) {
      painter.setPen(QColor(90, 90, 90));
      painter.drawLine(x + width / 2, kRulerTop + kRowHeight - 4, x + width / 2, kRulerTop + kRowHeight);
      painter.drawText(QRect(x - 40, kRulerTop, 80 + width, kRowHeight - 4), Qt::AlignHCenter | Qt::AlignBottom,
                       QString::number(position));
    }
    // A blank stands for no consensus, either at this base or because no pileup was given, and
    // draws nothing.
    const char consensus = pileup_.consensus.empty() ? ' ' : pileup_.consensus[index];
    if (consensus != ' ' && consensus != bases[index]) painter.fillRect(x, kConsensusTop, width, kRowHeight, kMismatchFill);
    if (letters) {
      painter.setPen(base_colour(bases[index]));
      painter.drawText(QRect(x, kReferenceTop, width, kRowHeight), Qt::AlignCenter, QString(QChar(bases[index])));
      if (consensus != ' ') {
        painter.setPen(base_colour(consensus));
        painter.drawText(QRect(x, kConsensusTop, width, kRowHeight), Qt::AlignCenter, QString(QChar(consensus)));
      }
    } else {
      // Letters do not fit below 7 pixels, so the reference becomes a coloured band and the
      // consensus row shows only its mismatches.
      painter.fillRect(x, kReferenceTop + 6, width, 6, base_colour(bases[index]).lighter(150));
    }
    const int coverage = pileup_.coverage.empty() ? 0 : pileup_.coverage[index];
    if (coverage > 0) {
      // Coverage of 1, 2 and 3 gives bars of 6, 9 and 12 pixels; deeper coverage stays at 12.
      const int bar = std::min(kCoverageHeight, 3 + 3 * coverage);
      painter.fillRect(x, kCoverageTop + kCoverageHeight - bar, width, bar, QColor(120, 150, 200));
    }
  }
  // Runs after the column loop so the red marks lie over the ruler ticks.
  for (const std::size_t index : difference_indexes_) {
    const long column = static_cast<long>(index) - column_begin_;
    if (column < first || column > last) continue;
    painter.fillRect(x_of_column(column), kRulerTop + kRowHeight - 3, width, 3, QColor(220, 0, 0));
  }
}

void AlignmentView::paint_lane(QPainter& painter, const Lane& lane, int top, long first, long last) const {
  const ReadAlignment& read = *lane.read;
  const int width = column_width();
  const int bases_top = top + kLaneNameHeight;
  if (read.poor) painter.fillRect(0, top, painter.device()->width(), lane_height(lane) - kLaneGap, QColor(250, 238, 238));
  for (long column = first; column <= last; ++column) {
    const char state = lane.state[static_cast<std::size_t>(column)];
    // Skipping blank columns also protects the lookup below: of the remaining states only 'd' has
    // no call, and it takes the dash instead.
    if (state == ' ') continue;
    const int x = x_of_column(column);
    const long call = lane.read_at[static_cast<std::size_t>(column)];
    const int quality = call >= 0 ? read.quality_at(static_cast<std::size_t>(call)) : -1;
    // A mismatch or deletion wins over low quality, so yellow appears only under matching calls. A
    // quality of -1 means unknown and is not marked as low.
    if (state == 'x' || state == 'd') painter.fillRect(x, bases_top, width, kRowHeight, kMismatchFill);
    else if (state == 'a' && quality >= 0 && quality < kLowQuality) painter.fillRect(x, bases_top, width, kRowHeight, kLowQualityFill);
    const char base = state == 'd' ? '-' : read.read.bases[static_cast<std::size_t>(call)];
    if (width >= 7) {
      painter.setPen(state == 'g' ? kTrimmedText : base_colour(base));
      painter.drawText(QRect(x, bases_top, width, kRowHeight), Qt::AlignCenter, QString(QChar(base)));
    } else if (state != 'd') {
      painter.fillRect(x, bases_top + 6, width, 6, state == 'g' ? kTrimmedText : base_colour(base).lighter(150));
    }
    // Three pixels across the right edge of the column, which puts the mark between this base and
    // the next.
    if (lane.insertions.count(column)) {
      painter.fillRect(x + width - 1, bases_top, 3, kRowHeight, kInsertionMark);
    }
  }
  if (has_trace(read)) paint_trace(painter, lane, bases_top + kRowHeight, first, last);
  // The read's name, pinned to the left edge.
  QString name = QString::fromStdString(read.read.name) + "  " + QString::fromUtf8(strand_name(read.alignment.strand));
  if (read.poor) name += tr("  (poor: %1)").arg(QString::fromStdString(read.poor_reason));
  // The painter is shared with the other lanes and the header, so its font is put back after the
  // small name text.
  QFont font = painter.font();
  QFont small = font;
  small.setPixelSize(11);
  painter.setFont(small);
  painter.setPen(read.poor ? QColor(170, 0, 0) : QColor(60, 60, 60));
  painter.drawText(QRect(4, top, 900, kLaneNameHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
  painter.setFont(font);
}

// Stretches the trace to fit the columns: the samples between two neighbouring peaks are spread
// evenly between the centres of their columns. Inserted calls have no column, so their samples are
// squeezed between the calls on either side.
void AlignmentView::paint_trace(QPainter& painter, const Lane& lane, int top, long first, long last) const {
  const ReadAlignment& read = *lane.read;
  const Trace& trace = *read.read.trace;
  const int width = column_width();
  // Calls in view, one column beyond on each side so the curves run on past the edges.
  std::vector<std::pair<double, long>> placed;  // x of the call's centre, call
  for (long column = std::max(0L, first - 1); column <= std::min(columns_ - 1, last + 1); ++column) {
    const long call = lane.read_at[static_cast<std::size_t>(column)];
    if (call >= 0 && call < static_cast<long>(trace.peaks.size())) placed.emplace_back(x_of_column(column) + width / 2.0, call);
  }
  // A curve needs two calls to run between; with fewer, the veil and quality bars are left out
  // too.
  if (placed.size() < 2) return;
  // Starting at 1 keeps y_of from dividing by zero on a flat trace.
  int highest = 1;
  const int from = trace.peaks[static_cast<std::size_t>(placed.front().second)];
  const int to = trace.peaks[static_cast<std::size_t>(placed.back().second)];
  for (const std::vector<int>& channel : trace.channels) {
    // All four channels share one scale, taken from the samples in view, so their heights stay
    // comparable while the tallest visible peak fills the strip.
    for (int s = std::max(0, from); s <= to && s < static_cast<int>(channel.size()); ++s) highest = std::max(highest, channel[static_cast<std::size_t>(s)]);
  }
  const auto y_of = [&](int value) {
    // Zero lies on the bottom edge and the highest value 4 pixels below the top; negative samples
    // are drawn as zero. At height 120, half the highest value lies 62 pixels down.
    return top + trace_height_ - static_cast<double>(std::max(0, value)) / highest * (trace_height_ - 4);
  };
  for (std::size_t c = 0; c < trace.channels.size(); ++c) {
    const std::vector<int>& channel = trace.channels[c];
    if (channel.empty()) continue;
    QPainterPath path;
    bool started = false;
    for (std::size_t k = 0; k + 1 < placed.size(); ++k) {
      const int a = trace.peaks[static_cast<std::size_t>(placed[k].second)];
      const int b = trace.peaks[static_cast<std::size_t>(placed[k + 1].second)];
      const double xa = placed[k].first, xb = placed[k + 1].first;
      for (int s = a; s <= b && s < static_cast<int>(channel.size()); ++s) {
        // With peaks at samples 100 and 112 and centres at 13 and 23, sample 106 lands at 18.
        // Equal peaks would divide by zero, so they use the left centre.
        const double x = b == a ? xa : xa + (xb - xa) * (s - a) / static_cast<double>(b - a);
        if (!started) path.moveTo(x, y_of(channel[static_cast<std::size_t>(s)]));
        else path.lineTo(x, y_of(channel[static_cast<std::size_t>(s)]));
        started = true;
      }
    }
    painter.setPen(QPen(kChannelColours[c], 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  // Trimmed ends lie under a grey veil.
  for (long column = first; column <= last; ++column) {
    // Has to follow the curves, because the half-transparent fill fades what is already painted.
    if (lane.state[static_cast<std::size_t>(column)] == 'g') {
      painter.fillRect(x_of_column(column), top, width, trace_height_, QColor(255, 255, 255, 150));
    }
  }
  if (!trace.has_quality) return;
  const int quality_top = top + trace_height_;
  for (const auto& [x, call] : placed) {
    const int quality = trace.quality[static_cast<std::size_t>(call)];
    // Quality 30 gives 30 * 12 / 60 = 6 pixels, and 60 or more fills the 12 available.
    const int bar = std::min(kQualityHeight - 2, quality * (kQualityHeight - 2) / 60);
    painter.fillRect(static_cast<int>(x - width / 2.0) + 1, quality_top + kQualityHeight - bar, std::max(1, width - 2), bar,
                     quality < kLowQuality ? QColor(230, 160, 0) : QColor(120, 150, 200));
  }
}

}  // namespace tavrel::aligner
