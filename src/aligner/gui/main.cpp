// sequence_aligner: aligns a Sanger read or a second sequence against the
// stretch the editor hands over, in a window or (--print-json) on the console.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "aligner/core/hand_back.hpp"
#include "aligner/core/options.hpp"
#include "aligner/gui/aligner_window.hpp"

namespace {

using namespace tavrel::aligner;

bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt ends the process with abort() when no window system can be reached;
// a message and status 1 serve a user far better than a crash.
void fatal_to_exit(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "sequence_aligner: cannot open a window (use --print-json to align without one)\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
}

std::optional<SequenceRecord> read_or_report(const std::optional<std::filesystem::path>& path, bool& failed) {
  if (!path) return std::nullopt;
  try {
    return read_sequence_file(*path);
  } catch (const InputError& failure) {
    std::cerr << "sequence_aligner: " << failure.what() << "\n";
    failed = true;
    return std::nullopt;
  }
}

int print_json(const AlignerOptions& options) {
  bool failed = false;
  const std::optional<SequenceRecord> stretch = read_or_report(options.seq1_file, failed);
  const std::optional<SequenceRecord> read = read_or_report(options.seq2_file, failed);
  if (failed) return 1;
  try {
    std::cout << alignment_payload(*stretch, align_both_strands(stretch->bases, *read)).dump() << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "sequence_aligner: cannot align: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}

int run_window(int argc, char** argv, const AlignerOptions& options) {
  if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY") && !environment_set("QT_QPA_PLATFORM")) {
    std::cerr << "sequence_aligner: no display available (DISPLAY is not set); use --print-json to align "
                 "without a window\n";
    return 1;
  }
  bool failed = false;
  std::optional<SequenceRecord> stretch = read_or_report(options.seq1_file, failed);
  const std::optional<SequenceRecord> read = read_or_report(options.seq2_file, failed);
  if (failed) return 1;

  qInstallMessageHandler(fatal_to_exit);
  QApplication application(argc, argv);
  AlignerWindow window(std::move(stretch), options.save_url);
  if (read) window.show_read(*read);
  if (options.window_x && options.window_y) window.move(*options.window_x, *options.window_y);
  window.show();
  if (options.screenshot) {
    application.processEvents();
    const QImage image = window.grab().toImage();
    if (!image.save(QString::fromStdString(options.screenshot->string()), "PNG")) {
      std::cerr << "sequence_aligner: cannot write " << options.screenshot->string() << "\n";
      return 1;
    }
    return 0;
  }
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = parse_options(arguments);
  if (const auto* error = std::get_if<OptionsError>(&parsed)) {
    std::cerr << "sequence_aligner: " << error->message << "\n" << usage_text();
    return 1;
  }
  const AlignerOptions& options = std::get<AlignerOptions>(parsed);
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  if (options.print_json) return print_json(options);
  return run_window(argc, argv, options);
}
