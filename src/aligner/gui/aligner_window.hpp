#pragma once
// The aligner's main window: sequence 1 from the editor (with its place on
// the plasmid map), reads loaded or pasted by the user, stacked in the view
// with consensus and coverage, the difference list, the per-read summary and
// "Save to plasmid", which posts in the background.
#include <QFutureWatcher>
#include <QMainWindow>
#include <optional>
#include <string>
#include <vector>

#include "aligner/core/hand_back.hpp"
#include "aligner/core/reads.hpp"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QTableWidget;
class QWidget;

namespace tavrel::aligner {

class AlignmentView;

class AlignerWindow : public QMainWindow {
  Q_OBJECT
 public:
  AlignerWindow(std::optional<Reference> reference, std::string save_url,
                double trim_limit = kDefaultTrimErrorLimit, QWidget* parent = nullptr);
  ~AlignerWindow() override;

  // Aligns each read against sequence 1 and adds it to those shown; a read
  // that cannot be aligned is reported in the window and left out.
  void add_reads(const std::vector<SequenceRecord>& reads);
  void clear_reads();
  const std::vector<ReadAlignment>& reads() const { return alignments_; }
  const std::vector<Difference>& differences() const { return differences_; }
  // The differences the filter lets through, in plasmid order.
  std::vector<Difference> shown_differences() const;
  void step_difference(int direction);
  bool saving() const;
  // Writes what the view shows as PNG or (by the .svg ending) SVG.
  bool export_view(const QString& path);

 private:
  void load_files();
  void paste_text();
  void save_to_plasmid();
  void saving_finished();
  void realign();
  void refresh();
  void fill_difference_table();
  void fill_read_table();
  void update_summary();
  void show_status(const QString& text);
  void show_save_failure(const QString& text);
  void choose_export_file();
  QString position_text(std::size_t stretch_index) const;

  std::optional<Reference> reference_;
  std::vector<SequenceRecord> loaded_;
  std::vector<ReadAlignment> alignments_;
  std::vector<Difference> differences_;
  Pileup pileup_;
  std::string save_url_;
  int current_difference_ = -1;  // row of the difference table
  QFutureWatcher<std::vector<SaveOutcome>> save_watcher_;

  QLabel* sequences_label_ = nullptr;
  QLabel* summary_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  QWidget* failure_bar_ = nullptr;
  QLabel* failure_label_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* previous_button_ = nullptr;
  QPushButton* next_button_ = nullptr;
  QCheckBox* low_quality_filter_ = nullptr;
  QDoubleSpinBox* trim_limit_ = nullptr;
  QSlider* zoom_slider_ = nullptr;
  QTableWidget* difference_table_ = nullptr;
  QTableWidget* read_table_ = nullptr;
  AlignmentView* view_ = nullptr;
};

}  // namespace tavrel::aligner
