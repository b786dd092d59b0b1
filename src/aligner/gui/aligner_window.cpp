/*
 * Builds and drives the window that aligns reads to one reference stretch, shows the result and
 * posts it to the plasmid. Reads from files, pasted text or add_reads collect in loaded_; realign
 * turns them into alignments_, differences_ and pileup_, and refresh hands these to the view, both
 * tables and the summary. Adding or clearing reads and changing the trim limit go through realign,
 * because differences refer to alignments by index and the sets must change together. Saving
 * builds payloads from the usable alignments and posts them on a worker thread; a future watcher
 * brings the outcomes back to the window's thread.
 */
#include "aligner/gui/aligner_window.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "aligner/gui/alignment_view.hpp"

namespace tavrel::aligner {
namespace {

// The object name is a handle by which findChild can reach the button whatever its translated text
// says.
QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);  // owned by its Qt parent
  button->setObjectName(object_name);
  return button;
}

// Starts without rows; the fill methods set the row count and put an item in each cell. Rows are
// selected whole and singly because one row stands for one difference or one read, and editing is
// off because nothing would carry an edit back to the data.
QTableWidget* make_table(const QStringList& headers, const char* object_name, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(object_name);
  table->setHorizontalHeaderLabels(headers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

QTableWidgetItem* cell(const QString& text) { return new QTableWidgetItem(text); }  // owned by the table

// Posts every entry in turn; runs on a worker thread.
std::vector<SaveOutcome> post_all(const std::string& url, const std::vector<nlohmann::ordered_json>& payloads) {
  // Outcomes keep the order of the payloads, and a post that comes back as not ok does not stop
  // the ones after it.
  std::vector<SaveOutcome> outcomes;
  for (const nlohmann::ordered_json& payload : payloads) outcomes.push_back(post_alignment(url, payload));
  return outcomes;
}

}  // namespace

// Widgets are created and given their start values before the signals are connected, so setting
// them up triggers no realignment or refill. The widget pointers kept as members are owned by
// their Qt parents, not by this class.
AlignerWindow::AlignerWindow(std::optional<Reference> reference, std::string save_url, double trim_limit,
                             QWidget* parent)
    : QMainWindow(parent), reference_(std::move(reference)), save_url_(std::move(save_url)) {
  setWindowTitle(tr("Sequence aligner"));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  sequences_label_ = new QLabel(central);
  sequences_label_->setObjectName("sequencesLabel");
  layout->addWidget(sequences_label_);

  auto* buttons = new QHBoxLayout();
  auto* load_button = make_button(tr("Load reads…"), "loadButton", central);
  auto* paste_button = make_button(tr("Paste read…"), "pasteButton", central);
  auto* clear_button = make_button(tr("Remove reads"), "clearButton", central);
  previous_button_ = make_button(tr("◀ Previous difference"), "previousButton", central);
  next_button_ = make_button(tr("Next difference ▶"), "nextButton", central);
  low_quality_filter_ = new QCheckBox(tr("Hide low-quality calls"), central);
  low_quality_filter_->setObjectName("lowQualityFilter");
  low_quality_filter_->setChecked(true);
  trim_limit_ = new QDoubleSpinBox(central);
  trim_limit_->setObjectName("trimLimit");
  // Set before the range: the spin box rounds its limits to the current number of decimals, and
  // with the default of two the minimum of 0.001 would become 0.
  trim_limit_->setDecimals(3);
  trim_limit_->setRange(0.001, 0.5);
  trim_limit_->setSingleStep(0.01);
  // The range above also bounds the caller's value, so a limit of 0.7 becomes 0.5. From here on
  // the spin box is the only place the limit is kept, and realign reads it from there.
  trim_limit_->setValue(trim_limit);
  trim_limit_->setToolTip(tr("Error probability limit of the quality trimming (modified Mott)"));
  zoom_slider_ = new QSlider(Qt::Horizontal, central);
  zoom_slider_->setObjectName("zoomSlider");
  // The slider counts tenths of the zoom factor: 2 to 40 stand for 0.2 to 4.0, and the start value
  // 10 for 1.0.
  zoom_slider_->setRange(2, 40);
  zoom_slider_->setValue(10);
  zoom_slider_->setMaximumWidth(140);
  auto* export_button = make_button(tr("Export view…"), "exportButton", central);
  save_button_ = make_button(tr("Save to plasmid"), "saveButton", central);
  buttons->addWidget(load_button);
  buttons->addWidget(paste_button);
  buttons->addWidget(clear_button);
  buttons->addSpacing(12);
  buttons->addWidget(previous_button_);
  buttons->addWidget(next_button_);
  buttons->addWidget(low_quality_filter_);
  buttons->addSpacing(12);
  buttons->addWidget(new QLabel(tr("Trim limit"), central));
  buttons->addWidget(trim_limit_);
  buttons->addWidget(new QLabel(tr("Zoom"), central));
  buttons->addWidget(zoom_slider_);
  buttons->addStretch(1);
  buttons->addWidget(export_button);
  buttons->addWidget(save_button_);
  layout->addLayout(buttons);

  summary_label_ = new QLabel(central);
  summary_label_->setObjectName("summaryLabel");
  summary_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_label_);

  failure_bar_ = new QWidget(central);
  failure_bar_->setObjectName("saveFailureBar");
  failure_bar_->setStyleSheet("background: #fde2e2;");
  auto* failure_layout = new QHBoxLayout(failure_bar_);
  failure_label_ = new QLabel(failure_bar_);
  failure_label_->setObjectName("saveFailure");
  failure_label_->setWordWrap(true);
  auto* dismiss = make_button(tr("Dismiss"), "dismissButton", failure_bar_);
  failure_layout->addWidget(failure_label_, 1);
  failure_layout->addWidget(dismiss);
  failure_bar_->hide();
  layout->addWidget(failure_bar_);

  auto* splitter = new QSplitter(Qt::Vertical, central);
  // Creation order fixes the splitter indices used for the stretch factors below: the view is 0
  // and the pair of tables is 1.
  view_ = new AlignmentView(splitter);
  view_->setObjectName("alignmentView");
  auto* tables = new QSplitter(Qt::Horizontal, splitter);
  difference_table_ = make_table({tr("Position"), tr("Kind"), tr("Reference"), tr("Read"), tr("Reads"), tr("Quality"),
                                  tr("Effect")},
                                 "differenceTable", tables);
  read_table_ = make_table({tr("Read"), tr("Strand"), tr("Trimmed"), tr("Aligned"), tr("Identity"), tr("Mismatches"),
                            tr("Gaps"), tr("Plasmid"), tr("Note")},
                           "readTable", tables);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  status_label_ = new QLabel(this);
  status_label_->setObjectName("statusLabel");
  statusBar()->addWidget(status_label_, 1);

  connect(load_button, &QPushButton::clicked, this, &AlignerWindow::load_files);
  connect(paste_button, &QPushButton::clicked, this, &AlignerWindow::paste_text);
  connect(clear_button, &QPushButton::clicked, this, &AlignerWindow::clear_reads);
  connect(previous_button_, &QPushButton::clicked, this, [this] { step_difference(-1); });
  connect(next_button_, &QPushButton::clicked, this, [this] { step_difference(1); });
  connect(view_, &AlignmentView::step_difference, this, &AlignerWindow::step_difference);
  connect(low_quality_filter_, &QCheckBox::toggled, this, [this] {
    // The filter changes which differences have a row, so the old row number may now mean another
    // difference or none.
    current_difference_ = -1;
    fill_difference_table();
    update_summary();
  });
  connect(trim_limit_, &QDoubleSpinBox::valueChanged, this, &AlignerWindow::realign);
  connect(zoom_slider_, &QSlider::valueChanged, this, [this](int value) { view_->set_zoom(value / 10.0); });
  connect(view_, &AlignmentView::zoom_changed, this, [this](double zoom) {
    // Without the blocker, moving the slider would call set_zoom again with the zoom rounded to
    // tenths: a zoom of 1.26 gives slider value 13, which would come back as 1.3.
    const QSignalBlocker quiet(zoom_slider_);
    zoom_slider_->setValue(static_cast<int>(zoom * 10.0 + 0.5));
  });
  connect(difference_table_, &QTableWidget::cellClicked, this, [this](int row, int) {
    // A click also sets the place from which the next step continues. The row can index
    // shown_differences() directly because the table is filled from that same list.
    current_difference_ = row;
    const std::vector<Difference> shown = shown_differences();
    if (row >= 0 && row < static_cast<int>(shown.size())) view_->show_stretch_index(shown[static_cast<std::size_t>(row)].stretch_index);
  });
  connect(export_button, &QPushButton::clicked, this, &AlignerWindow::choose_export_file);
  connect(save_button_, &QPushButton::clicked, this, &AlignerWindow::save_to_plasmid);
  connect(dismiss, &QPushButton::clicked, failure_bar_, &QWidget::hide);
  // Connected once here, before a future is set, so that a save that ends quickly cannot finish
  // unnoticed.
  connect(&save_watcher_, &QFutureWatcher<std::vector<SaveOutcome>>::finished, this, &AlignerWindow::saving_finished);
  auto* next_key = new QShortcut(QKeySequence(Qt::Key_F3), this);
  auto* previous_key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
  connect(next_key, &QShortcut::activated, this, [this] { step_difference(1); });
  connect(previous_key, &QShortcut::activated, this, [this] { step_difference(-1); });

  resize(1280, 820);
  // Puts the labels, tables and buttons into their empty state; the status text comes after it.
  refresh();
  if (!reference_) show_status(tr("No sequence 1 was given: open the aligner from the editor with a selection."));
}

// Closing during a save blocks until the running posts have ended, as a QFutureWatcher does not
// wait by itself when it is destroyed.
AlignerWindow::~AlignerWindow() { save_watcher_.waitForFinished(); }

void AlignerWindow::add_reads(const std::vector<SequenceRecord>& reads) {
  // Keeps loaded_ empty as long as there is no reference, which is what lets realign dereference
  // reference_ inside its loop.
  if (!reference_) return;
  for (const SequenceRecord& read : reads) loaded_.push_back(read);
  realign();
}

void AlignerWindow::clear_reads() {
  loaded_.clear();
  realign();
}

// Recomputes everything from loaded_ rather than adding to the old results, since a new trim limit
// can change every alignment and a new read can change the differences and the pileup.
void AlignerWindow::realign() {
  alignments_.clear();
  QStringList refused;
  std::vector<SequenceRecord> kept;
  ReadOptions options;
  options.error_limit = trim_limit_->value();
  for (const SequenceRecord& read : loaded_) {
    try {
      alignments_.push_back(align_read(*reference_, read, options));
      // Reached only when align_read did not throw, so kept and alignments_ stay parallel.
      kept.push_back(read);
    } catch (const std::exception& failure) {
      refused << tr("%1: %2").arg(QString::fromStdString(read.name), QString::fromUtf8(failure.what()));
    }
  }
  // Refused reads are dropped here for good: changing the trim limit later does not try them
  // again, they have to be loaded anew.
  loaded_ = std::move(kept);
  differences_ = reference_ ? find_differences(*reference_, alignments_) : std::vector<Difference>{};
  pileup_ = reference_ ? build_pileup(*reference_, alignments_) : Pileup{};
  current_difference_ = -1;
  refresh();
  // A refusal takes precedence over the count of aligned reads, as both use the same status label.
  if (!refused.isEmpty()) show_status(tr("Cannot align %1").arg(refused.join("; ")));
  else if (!alignments_.empty()) show_status(tr("Aligned %n read(s)", "", static_cast<int>(alignments_.size())));
}

void AlignerWindow::refresh() {
  // The view receives a pointer into reference_, which stays valid because reference_ is not
  // assigned again after construction.
  view_->set_content(reference_ ? &*reference_ : nullptr, alignments_, pileup_, differences_);
  fill_difference_table();
  fill_read_table();
  update_summary();
}

void AlignerWindow::load_files() {
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, tr("Load reads"), QString(),
      tr("Traces and sequences (*.ab1 *.abi *.scf *.fa *.fasta *.fna *.txt *.seq);;All files (*)"));
  std::vector<SequenceRecord> reads;
  QStringList refused;
  for (const QString& path : paths) {
    try {
      // Each path has its own try block, so one unreadable file does not keep the others from
      // loading, and a file that throws adds none of its reads.
      for (SequenceRecord& read : read_reads_file(path.toStdString())) reads.push_back(std::move(read));
    } catch (const std::exception& failure) {  // InputError names the file; anything else must not end the window
      refused << QString::fromUtf8(failure.what());
    }
  }
  if (!reads.empty()) add_reads(reads);
  // Comes after add_reads because that sets the status too; the refused files are the message that
  // remains.
  if (!refused.isEmpty()) show_status(refused.join("; "));
}

void AlignerWindow::paste_text() {
  bool accepted = false;
  const QString text = QInputDialog::getMultiLineText(this, tr("Paste read"), tr("FASTA (one or more records) or plain sequence:"),
                                                      QString(), &accepted);
  if (!accepted) return;
  try {
    // Parsing throws before add_reads is entered, so text without a sequence leaves the loaded
    // reads as they were.
    add_reads(parse_sequence_records(text.toStdString(), "pasted sequence"));
  } catch (const InputError&) {
    show_status(tr("No sequence found in the pasted text"));
  }
}

// Returns copies in the order of differences_. The table rows, the stepping and the summary count
// all use this list, so a row number means the same difference in each of them.
std::vector<Difference> AlignerWindow::shown_differences() const {
  std::vector<Difference> shown;
  const bool hide_low = low_quality_filter_->isChecked();
  for (const Difference& difference : differences_) {
    if (!(hide_low && difference.low_quality())) shown.push_back(difference);
  }
  return shown;
}

// Needs a reference. The callers meet this because differences and alignments exist only when
// there is one.
QString AlignerWindow::position_text(std::size_t stretch_index) const {
  return QString::number(reference_->position_of(stretch_index));
}

void AlignerWindow::fill_difference_table() {
  const std::vector<Difference> shown = shown_differences();
  difference_table_->setRowCount(static_cast<int>(shown.size()));
  for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
    const Difference& difference = shown[static_cast<std::size_t>(row)];
    QStringList reads;
    // reads and read_positions run in parallel: entry k gives the index of a read in alignments_
    // and the position in that read, shown as "name @position".
    for (std::size_t k = 0; k < difference.reads.size(); ++k) {
      reads << QString("%1 @%2").arg(QString::fromStdString(alignments_[difference.reads[k]].read.name))
                   .arg(difference.read_positions[k]);
    }
    QString position = position_text(difference.stretch_index);
    // An insertion lies between two reference bases, so both neighbours are named, for example
    // 120^121.
    if (difference.kind == DifferenceKind::insertion) position += "^" + position_text(difference.stretch_index + 1);
    difference_table_->setItem(row, 0, cell(position));
    difference_table_->setItem(row, 1, cell(QString::fromUtf8(difference_kind_name(difference.kind))));
    difference_table_->setItem(row, 2, cell(QString::fromStdString(difference.reference_bases.empty() ? "-" : difference.reference_bases)));
    difference_table_->setItem(row, 3, cell(QString::fromStdString(difference.read_bases.empty() ? "-" : difference.read_bases)));
    difference_table_->setItem(row, 4, cell(reads.join(", ")));
    // A negative quality marks a difference without a quality value.
    difference_table_->setItem(row, 5, cell(difference.quality < 0 ? tr("n/a") : QString::number(difference.quality)));
    difference_table_->setItem(row, 6, cell(QString::fromStdString(difference.effect)));
  }
  difference_table_->resizeColumnsToContents();
  const bool any = !shown.empty();
  previous_button_->setEnabled(any);
  next_button_->setEnabled(any);
}

void AlignerWindow::fill_read_table() {
  read_table_->setRowCount(static_cast<int>(alignments_.size()));
  for (int row = 0; row < static_cast<int>(alignments_.size()); ++row) {
    const ReadAlignment& read = alignments_[static_cast<std::size_t>(row)];
    const Alignment& alignment = read.alignment;
    const std::size_t size = read.read.bases.size();
    // An empty alignment has no last base: the subtraction below would give start1 - 1, which
    // wraps around when start1 is 0.
    const bool aligned = !alignment.aligned1.empty();
    QString plasmid;
    if (aligned) {
      // Gap characters take a column but no reference base, so they are subtracted. With start1 =
      // 10 and aligned1 = "AC-GT" this is 10 + 5 - 1 - 1 = 13, the index of the T.
      const std::size_t last = alignment.start1 + alignment.aligned1.size() -
                               static_cast<std::size_t>(std::count(alignment.aligned1.begin(), alignment.aligned1.end(), '-')) - 1;
      plasmid = position_text(alignment.start1) + ".." + position_text(last);
    }
    QString note = read.poor ? tr("poor: %1").arg(QString::fromStdString(read.poor_reason)) : QString();
    if (!read.quality_trimmed) note += (note.isEmpty() ? "" : "; ") + tr("no quality values: not trimmed");
    read_table_->setItem(row, 0, cell(QString::fromStdString(read.read.name)));
    read_table_->setItem(row, 1, cell(QString::fromUtf8(strand_name(alignment.strand))));
    // Trimmed calls counted in the read as loaded, whichever strand it aligned on.
    const bool sense = alignment.strand == Strand::sense;
    // The trim range is half-open and counted along the aligned orientation, so it is mirrored for
    // the other strand. With size 100 and trim 10 to 80 a sense read shows 11..80 and an antisense
    // read 100 - 80 + 1 = 21 to 100 - 10 = 90. If nothing was kept, the first number is one above
    // the last.
    const std::size_t kept_first = sense ? read.trim.begin + 1 : size - read.trim.end + 1;
    const std::size_t kept_last = sense ? read.trim.end : size - read.trim.begin;
    read_table_->setItem(row, 2, cell(tr("%1..%2 of %3").arg(kept_first).arg(kept_last).arg(size)));
    read_table_->setItem(row, 3, cell(QString::number(read.aligned_bases())));
    read_table_->setItem(row, 4, cell(aligned ? QString("%1%").arg(alignment.identity(), 0, 'f', 1) : QString()));
    read_table_->setItem(row, 5, cell(QString::number(alignment.mismatches)));
    read_table_->setItem(row, 6, cell(QString::number(alignment.gaps)));
    read_table_->setItem(row, 7, cell(plasmid));
    read_table_->setItem(row, 8, cell(note));
    if (read.poor) {
      // item() returns null for a cell without an item, so every column must have been set above;
      // a new column needs its setItem call before this loop.
      for (int column = 0; column < read_table_->columnCount(); ++column) read_table_->item(row, column)->setForeground(QColor(170, 0, 0));
    }
  }
  read_table_->resizeColumnsToContents();
}

void AlignerWindow::update_summary() {
  QString first = tr("Sequence 1: none");
  if (reference_) {
    // The name carries its own trailing space, so the text reads properly both with and without a
    // map name.
    const QString map = reference_->map_name.empty() ? QString() : QString::fromStdString(reference_->map_name) + " ";
    first = tr("Sequence 1: %1 (%2 bp, %3plasmid %4)")
                .arg(QString::fromStdString(reference_->record.name))
                .arg(reference_->record.bases.size())
                .arg(map, QString::fromStdString(reference_->range_text()));
  }
  const QString second = alignments_.empty() ? tr("Reads: none loaded") : tr("Reads: %1").arg(alignments_.size());
  sequences_label_->setText(first + "    " + second);
  const bool usable = std::any_of(alignments_.begin(), alignments_.end(), [](const ReadAlignment& read) { return !read.poor; });
  // Set before the early returns below so that it holds in each case. Testing saving() keeps the
  // button disabled when reads change during a running save.
  save_button_->setEnabled(usable && !saving());
  if (alignments_.empty()) {
    summary_label_->setText(QString());
    return;
  }
  const long poor = std::count_if(alignments_.begin(), alignments_.end(), [](const ReadAlignment& read) { return read.poor; });
  const std::size_t shown = shown_differences().size();
  if (alignments_.size() == 1) {
    const ReadAlignment& read = alignments_.front();
    const Alignment& alignment = read.alignment;
    if (read.poor) {
      summary_label_->setText(tr("%1: poor read (%2), not used").arg(QString::fromStdString(read.read.name),
                                                                      QString::fromStdString(read.poor_reason)));
      return;
    }
    // Same gap-corrected last index as in fill_read_table, but without a check for an empty
    // alignment: it relies on a read that is not poor having aligned bases.
    const std::size_t last = alignment.start1 + alignment.aligned1.size() -
                             static_cast<std::size_t>(std::count(alignment.aligned1.begin(), alignment.aligned1.end(), '-')) - 1;
    const std::size_t read_first = alignment.start2, read_last = alignment.start2 + read.aligned_bases() - 1;
    const std::size_t size = read.read.bases.size();
    // Converts an index along the aligned orientation into a 1-based position in the read as
    // loaded. With size 100 on the antisense strand, index 0 becomes 100 and index 9 becomes 91,
    // so such a read is shown with falling numbers.
    const auto loaded = [&](std::size_t index) { return alignment.strand == Strand::sense ? index + 1 : size - index; };
    summary_label_->setText(
        tr("Strand: %1   Score: %2   Identity: %3% (%4/%5)   Mismatches: %6   Gaps: %7   Plasmid %8..%9 "
           "(read %10..%11)   Differences: %12")
            .arg(strand_name(alignment.strand))
            .arg(alignment.score)
            .arg(alignment.identity(), 0, 'f', 1)
            .arg(alignment.matches)
            .arg(alignment.aligned1.size())
            .arg(alignment.mismatches)
            .arg(alignment.gaps)
            .arg(position_text(alignment.start1), position_text(last))
            .arg(loaded(read_first))
            .arg(loaded(read_last))
            .arg(shown));
    return;
  }
  summary_label_->setText(tr("%1 reads (%2 poor)   Differences: %3 shown of %4")
                              .arg(alignments_.size())
                              .arg(poor)
                              .arg(shown)
                              .arg(differences_.size()));
}

void AlignerWindow::step_difference(int direction) {
  const std::vector<Difference> shown = shown_differences();
  // The F3 shortcuts and the view can still ask for a step while the two buttons are disabled, so
  // an empty list does reach this point.
  if (shown.empty()) return;
  const int count = static_cast<int>(shown.size());
  // With no valid current row, a forward step starts at the first difference and a backward step
  // at the last. Otherwise it wraps around; adding count keeps the left side of % from going
  // negative: with 5 rows, stepping back from row 0 gives (0 - 1 + 5) % 5 = 4.
  current_difference_ = current_difference_ < 0 || current_difference_ >= count
                            ? (direction > 0 ? 0 : count - 1)
                            : (current_difference_ + direction + count) % count;
  const Difference& difference = shown[static_cast<std::size_t>(current_difference_)];
  difference_table_->selectRow(current_difference_);
  view_->show_stretch_index(difference.stretch_index);
  show_status(tr("Difference %1 of %2 at plasmid %3: %4")
                  .arg(current_difference_ + 1)
                  .arg(count)
                  .arg(position_text(difference.stretch_index))
                  .arg(QString::fromUtf8(difference_kind_name(difference.kind))));
}

bool AlignerWindow::saving() const { return save_watcher_.isRunning(); }

void AlignerWindow::save_to_plasmid() {
  if (!reference_ || saving()) return;
  std::vector<nlohmann::ordered_json> payloads;
  // The payloads are built in full before the worker starts, so reads may be added, cleared or
  // realigned during the save without affecting what is posted.
  for (const ReadAlignment& read : alignments_) {
    if (!read.poor) payloads.push_back(alignment_payload(*reference_, read));
  }
  if (payloads.empty()) return;
  save_button_->setEnabled(false);
  save_button_->setText(tr("Saving…"));
  show_status(tr("Saving…"));
  // The worker gets its own copies of the URL and the payloads and never touches the window, whose
  // widgets may only be used from the GUI thread.
  save_watcher_.setFuture(QtConcurrent::run(post_all, save_url_, std::move(payloads)));
}

void AlignerWindow::saving_finished() {
  const std::vector<SaveOutcome> outcomes = save_watcher_.result();
  save_button_->setText(tr("Save to plasmid"));
  // Enables the save button again, but only if a usable read is still loaded, since the reads may
  // have changed during the save.
  update_summary();
  QStringList failures, ids;
  for (const SaveOutcome& outcome : outcomes) {
    if (outcome.ok) ids << QString::fromStdString(outcome.id);
    else failures << QString::fromStdString(outcome.error);
  }
  if (!failures.isEmpty()) {
    // Several posts often fail for the same reason, and each distinct message is shown once.
    failures.removeDuplicates();
    show_save_failure(tr("Not saved: %1").arg(failures.join("; ")));
  }
  // The id is named only for a single save without failures. After a partial failure the status
  // counts what was saved while the failure bar tells what was not.
  if (ids.size() == 1 && failures.isEmpty()) show_status(tr("Saved to plasmid (%1)").arg(ids.front()));
  else if (!ids.isEmpty()) show_status(tr("Saved %1 alignments to plasmid").arg(ids.size()));
  else show_status(tr("Not saved"));
}

// The bar stays visible until Dismiss is clicked, unlike the status text, which the next message
// replaces.
void AlignerWindow::show_save_failure(const QString& text) {
  failure_label_->setText(text);
  failure_bar_->show();
}

void AlignerWindow::show_status(const QString& text) { status_label_->setText(text); }

// Draws through the view's own render_view at the current viewport size, so the file covers the
// extent seen on screen. Any ending other than .svg, in upper or lower case, gives PNG data,
// whatever the file is called.
bool AlignerWindow::export_view(const QString& path) {
  const QSize size = view_->viewport()->size();
  if (path.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(tr("Sequence aligner view"));
    QPainter painter;
    // Fails when the generator cannot open the file for writing.
    if (!painter.begin(&svg)) return false;
    view_->render_view(painter, size);
    return painter.end();
  }
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  view_->render_view(painter, size);
  // Painting has to be finished before the image is written, so the painter is ended here rather
  // than by its destructor.
  painter.end();
  return image.save(path, "PNG");
}

void AlignerWindow::choose_export_file() {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(this, tr("Export view"), "alignment.png",
                                                    tr("PNG image (*.png);;SVG drawing (*.svg)"), &filter);
  // An empty path means the dialog was cancelled, which leaves the status text alone.
  if (path.isEmpty()) return;
  show_status(export_view(path) ? tr("Exported %1").arg(path) : tr("Cannot write %1").arg(path));
}

}  // namespace tavrel::aligner
