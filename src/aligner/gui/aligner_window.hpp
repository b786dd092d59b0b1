#pragma once
// The aligner's main window: sequence 1 from the editor, sequence 2 loaded or
// pasted by the user, the alignment with its chromatogram, and "Save to plasmid".
#include <QMainWindow>
#include <optional>
#include <string>

#include "aligner/core/alignment.hpp"
#include "aligner/core/hand_back.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;

namespace tavrel::aligner {

class AlignmentView;

class AlignerWindow : public QMainWindow {
  Q_OBJECT
 public:
  AlignerWindow(std::optional<SequenceRecord> stretch, std::string save_url, QWidget* parent = nullptr);

  // Aligns `read` against sequence 1 and shows the result; shows the failure
  // in the window when the alignment is refused.
  void show_read(const SequenceRecord& read);
  const std::optional<StrandAlignment>& result() const { return result_; }

 private:
  void load_file();
  void paste_text();
  void step_issue(int direction);
  void save_to_plasmid();
  void update_summary();
  void show_status(const QString& text);

  std::optional<SequenceRecord> stretch_;
  std::optional<StrandAlignment> result_;
  std::string save_url_;
  int current_issue_ = -1;

  QLabel* sequences_label_ = nullptr;
  QLabel* summary_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* previous_button_ = nullptr;
  QPushButton* next_button_ = nullptr;
  QSlider* zoom_slider_ = nullptr;
  QScrollArea* scroll_area_ = nullptr;
  AlignmentView* view_ = nullptr;
};

}  // namespace tavrel::aligner
