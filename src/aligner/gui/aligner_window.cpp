#include "aligner/gui/aligner_window.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include "aligner/gui/alignment_view.hpp"

namespace tavrel::aligner {
namespace {

QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);  // owned by its Qt parent
  button->setObjectName(object_name);
  return button;
}

}  // namespace

AlignerWindow::AlignerWindow(std::optional<SequenceRecord> stretch, std::string save_url, QWidget* parent)
    : QMainWindow(parent), stretch_(std::move(stretch)), save_url_(std::move(save_url)) {
  setWindowTitle(tr("Sequence aligner"));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  sequences_label_ = new QLabel(central);
  sequences_label_->setObjectName("sequencesLabel");
  layout->addWidget(sequences_label_);

  auto* buttons = new QHBoxLayout();
  auto* load_button = make_button(tr("Load sequence 2…"), "loadButton", central);
  auto* paste_button = make_button(tr("Paste sequence 2…"), "pasteButton", central);
  previous_button_ = make_button(tr("◀ Previous issue"), "previousButton", central);
  next_button_ = make_button(tr("Next issue ▶"), "nextButton", central);
  zoom_slider_ = new QSlider(Qt::Horizontal, central);
  zoom_slider_->setObjectName("zoomSlider");
  zoom_slider_->setRange(3, 40);
  zoom_slider_->setValue(10);
  zoom_slider_->setMaximumWidth(160);
  save_button_ = make_button(tr("Save to plasmid"), "saveButton", central);
  buttons->addWidget(load_button);
  buttons->addWidget(paste_button);
  buttons->addSpacing(12);
  buttons->addWidget(previous_button_);
  buttons->addWidget(next_button_);
  buttons->addSpacing(12);
  buttons->addWidget(new QLabel(tr("Zoom"), central));
  buttons->addWidget(zoom_slider_);
  buttons->addStretch(1);
  buttons->addWidget(save_button_);
  layout->addLayout(buttons);

  summary_label_ = new QLabel(central);
  summary_label_->setObjectName("summaryLabel");
  summary_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_label_);

  scroll_area_ = new QScrollArea(central);
  view_ = new AlignmentView();
  view_->setObjectName("alignmentView");
  scroll_area_->setWidget(view_);  // the scroll area owns the view
  scroll_area_->setWidgetResizable(false);
  layout->addWidget(scroll_area_, 1);
  setCentralWidget(central);

  status_label_ = new QLabel(this);
  status_label_->setObjectName("statusLabel");
  statusBar()->addWidget(status_label_, 1);

  connect(load_button, &QPushButton::clicked, this, &AlignerWindow::load_file);
  connect(paste_button, &QPushButton::clicked, this, &AlignerWindow::paste_text);
  connect(previous_button_, &QPushButton::clicked, this, [this] { step_issue(-1); });
  connect(next_button_, &QPushButton::clicked, this, [this] { step_issue(1); });
  connect(save_button_, &QPushButton::clicked, this, &AlignerWindow::save_to_plasmid);
  connect(zoom_slider_, &QSlider::valueChanged, this, [this](int value) { view_->set_zoom(value / 10.0); });

  resize(1100, 480);
  update_summary();
  if (!stretch_) show_status(tr("No sequence 1 was given: open the aligner from the editor with a selection."));
}

void AlignerWindow::show_read(const SequenceRecord& read) {
  if (!stretch_) return;
  try {
    result_ = align_both_strands(stretch_->bases, read);
    show_status(tr("Aligned %1").arg(QString::fromStdString(read.name)));
  } catch (const std::exception& failure) {
    result_.reset();
    show_status(tr("Cannot align: %1").arg(QString::fromUtf8(failure.what())));
  }
  current_issue_ = -1;
  view_->set_result(result_);
  update_summary();
}

void AlignerWindow::load_file() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Load sequence 2"), QString(),
      tr("Traces and sequences (*.ab1 *.abi *.scf *.fa *.fasta *.fna *.txt *.seq);;All files (*)"));
  if (path.isEmpty()) return;
  try {
    show_read(read_sequence_file(path.toStdString()));
  } catch (const InputError& failure) {
    show_status(QString::fromUtf8(failure.what()));
  }
}

void AlignerWindow::paste_text() {
  bool accepted = false;
  const QString text = QInputDialog::getMultiLineText(this, tr("Paste sequence 2"),
                                                      tr("FASTA or plain sequence:"), QString(), &accepted);
  if (!accepted) return;
  try {
    show_read(parse_sequence_text(text.toStdString(), "pasted sequence"));
  } catch (const InputError&) {
    show_status(tr("No sequence found in the pasted text"));
  }
}

void AlignerWindow::step_issue(int direction) {
  const std::vector<int>& issues = view_->issue_columns();
  if (issues.empty()) return;
  const int count = static_cast<int>(issues.size());
  current_issue_ = current_issue_ < 0 ? (direction > 0 ? 0 : count - 1) : (current_issue_ + direction + count) % count;
  const int column = issues[current_issue_];
  view_->set_current_column(column);
  scroll_area_->ensureVisible(view_->column_x(column), view_->height() / 2, scroll_area_->viewport()->width() / 3, 0);
  show_status(tr("Issue %1 of %2 at column %3").arg(current_issue_ + 1).arg(count).arg(column + 1));
}

void AlignerWindow::save_to_plasmid() {
  if (!stretch_ || !result_) return;
  const SaveOutcome outcome = post_alignment(save_url_, alignment_payload(*stretch_, *result_));
  show_status(outcome.ok ? tr("Saved to plasmid (%1)").arg(QString::fromStdString(outcome.id))
                         : tr("Not saved: %1").arg(QString::fromStdString(outcome.error)));
}

void AlignerWindow::update_summary() {
  const QString first = stretch_ ? tr("Sequence 1: %1 (%2 bp)")
                                       .arg(QString::fromStdString(stretch_->name))
                                       .arg(stretch_->bases.size())
                                 : tr("Sequence 1: none");
  const QString second = result_ ? tr("Sequence 2: %1 (%2 bases%3)")
                                       .arg(QString::fromStdString(result_->oriented_read.name))
                                       .arg(result_->oriented_read.bases.size())
                                       .arg(result_->oriented_read.trace ? tr(", trace") : QString())
                                 : tr("Sequence 2: not loaded");
  sequences_label_->setText(first + "    " + second);
  const bool aligned = result_ && !result_->alignment.aligned1.empty();
  save_button_->setEnabled(aligned);
  previous_button_->setEnabled(aligned && !view_->issue_columns().empty());
  next_button_->setEnabled(aligned && !view_->issue_columns().empty());
  if (!result_) {
    summary_label_->setText(QString());
    return;
  }
  const Alignment& alignment = result_->alignment;
  if (!aligned) {
    summary_label_->setText(tr("No alignment found on either strand"));
    return;
  }
  summary_label_->setText(
      tr("Strand: %1   Score: %2   Identity: %3% (%4/%5)   Mismatches: %6   Gaps: %7   Sequence 1 %8-%9")
          .arg(strand_name(alignment.strand))
          .arg(alignment.score)
          .arg(alignment.identity(), 0, 'f', 1)
          .arg(alignment.matches)
          .arg(alignment.aligned1.size())
          .arg(alignment.mismatches)
          .arg(alignment.gaps)
          .arg(alignment.start1 + 1)
          .arg(alignment.start1 + alignment.aligned1.size() - std::count(alignment.aligned1.begin(), alignment.aligned1.end(), '-')));
}

void AlignerWindow::show_status(const QString& text) { status_label_->setText(text); }

}  // namespace tavrel::aligner
