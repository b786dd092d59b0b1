// sequence_aligner: aligns a Sanger read or a second sequence against the
// stretch the editor hands over, in a window or (--print-json) on the console.
#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QTimer>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "aligner/core/hand_back.hpp"
#include "aligner/core/options.hpp"
#include "aligner/gui/aligner_window.hpp"

namespace {

using namespace tavrel::aligner;

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string, so callers cannot tell it from an empty file.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A variable that is set but empty counts as not set.
bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt ends the process with abort() when no window system can be reached;
// a message and status 1 serve a user far better than a crash.
void fatal_to_exit(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // An installed handler replaces Qt's own output, so ordinary messages have to be printed here as
  // well.
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "sequence_aligner: cannot open a window (use --print-json to align without one)\n");
    std::fflush(stderr);
    // Leaves before Qt gets to its abort(), without running destructors or exit handlers; stderr
    // is flushed by hand for that reason.
    std::_Exit(1);
  }
}

// Sequence 1 from its file; a multi-record FASTA needs --seq1-record in the
// console (the window asks).
std::optional<Reference> reference_or_report(const AlignerOptions& options, bool ask_later, bool& failed) {
  // No file is not a failure: failed stays untouched, which is how callers tell this empty result
  // from an error.
  if (!options.seq1_file) return std::nullopt;
  try {
    if (!options.seq1_record && !ask_later) {
      const std::size_t records = count_reference_records(read_text_file(*options.seq1_file));
      if (records > 1) {
        throw InputError(options.seq1_file->string() + " holds " + std::to_string(records) +
                         " records: choose one with --seq1-record N");
      }
    }
    // Without a chosen record the first is read. When the question is put off, that is only
    // provisional and run_window may replace it.
    return read_reference_file(*options.seq1_file, options.seq1_record.value_or(0));
  } catch (const InputError& failure) {
    std::cerr << "sequence_aligner: " << failure.what() << "\n";
    // Only ever set, never cleared, so one flag can gather failures from several calls.
    failed = true;
    return std::nullopt;
  }
}

// A file that fails does not end the loop, so one run reports all the bad files. Both callers give
// up afterwards if failed is set.
std::vector<SequenceRecord> reads_or_report(const AlignerOptions& options, bool& failed) {
  std::vector<SequenceRecord> reads;
  for (const std::filesystem::path& path : options.seq2_files) {
    try {
      for (SequenceRecord& read : read_reads_file(path)) reads.push_back(std::move(read));
    } catch (const InputError& failure) {
      std::cerr << "sequence_aligner: " << failure.what() << "\n";
      failed = true;
    }
  }
  return reads;
}

// One line per read: the payload "Save to plasmid" would post, followed by
// a "report" member with the plasmid range, trimming, figures and differences.
int print_json(const AlignerOptions& options) {
  bool failed = false;
  const std::optional<Reference> reference = reference_or_report(options, false, failed);
  const std::vector<SequenceRecord> reads = reads_or_report(options, failed);
  if (failed) return 1;
  try {
    ReadOptions read_options;
    read_options.error_limit = options.trim_limit;
    std::vector<ReadAlignment> alignments;
    for (const SequenceRecord& read : reads) alignments.push_back(align_read(*reference, read, read_options));
    // Looks at all reads together; each difference names its reads by their index in alignments,
    // which is what the filter below compares with r.
    const std::vector<Difference> differences = find_differences(*reference, alignments);
    for (std::size_t r = 0; r < alignments.size(); ++r) {
      std::vector<Difference> own;
      for (const Difference& difference : differences) {
        if (std::find(difference.reads.begin(), difference.reads.end(), r) != difference.reads.end()) own.push_back(difference);
      }
      nlohmann::ordered_json line = alignment_payload(*reference, alignments[r]);
      // ordered_json keeps insertion order, so the report comes after the payload's members.
      line["report"] = alignment_report(*reference, alignments[r], own);
      // An indent of -1 keeps each read on a single line, and the replace handler swaps invalid
      // UTF-8 for a substitute character where the default would throw.
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
  } catch (const std::exception& failure) {
    // Lines already printed stay on stdout, so a reader has to check the exit status as well.
    std::cerr << "sequence_aligner: cannot align: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}

// Asks which record of a multi-record FASTA sequence 1 to align against.
std::optional<std::size_t> choose_record(const std::string& text, const std::string& name) {
  QStringList names;
  for (const SequenceRecord& record : parse_sequence_records(text, name)) {
    names << QString("%1 (%2 bp)").arg(QString::fromStdString(record.name)).arg(record.bases.size());
  }
  bool accepted = false;
  const QString picked = QInputDialog::getItem(nullptr, QObject::tr("Sequence 1"),
                                               QObject::tr("%1 holds several records; align against:").arg(QString::fromStdString(name)),
                                               names, 0, false, &accepted);
  if (!accepted) return std::nullopt;
  // The names were added in record order, so the place of the picked text in the list serves as
  // the record number, counted from 0.
  return static_cast<std::size_t>(names.indexOf(picked));
}

int run_window(int argc, char** argv, const AlignerOptions& options) {
  // Checked before Qt starts. QT_QPA_PLATFORM counts too, since it can select a platform that
  // needs no display.
  if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY") && !environment_set("QT_QPA_PLATFORM")) {
    std::cerr << "sequence_aligner: no display available (DISPLAY is not set); use --print-json to align "
                 "without a window\n";
    return 1;
  }
  bool failed = false;
  // A multi-record sequence 1 is asked about in the window, except off screen.
  const bool can_ask = !options.screenshot;
  // Files are read before the application exists, so a bad one is reported on the console without
  // a window opening. For a screenshot nobody can be asked, and several records without
  // --seq1-record are an error.
  std::optional<Reference> reference = reference_or_report(options, can_ask, failed);
  const std::vector<SequenceRecord> reads = reads_or_report(options, failed);
  if (failed) return 1;

  // Must be installed before QApplication is constructed, as that is where Qt gives up when it
  // finds no window system.
  qInstallMessageHandler(fatal_to_exit);
  QApplication application(argc, argv);
  if (reference && can_ask && !options.seq1_record) {
    const std::string text = read_text_file(*options.seq1_file);
    if (count_reference_records(text) > 1) {
      const std::optional<std::size_t> chosen = choose_record(text, options.seq1_file->filename().string());
      // Cancelling the question is a normal way out, hence status 0.
      if (!chosen) return 0;
      reference = parse_reference_text(text, options.seq1_file->filename().string(), *chosen);
    }
  }
  AlignerWindow window(std::move(reference), options.save_url, options.trim_limit);
  if (!reads.empty()) window.add_reads(reads);
  // A position is used only when both coordinates are given.
  if (options.window_x && options.window_y) window.move(*options.window_x, *options.window_y);
  window.show();
  if (options.screenshot) {
    // Lets the pending show and layout events run, since the event loop has not started when the
    // window is grabbed.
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
  // Leaves out the program name in argv[0].
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = parse_options(arguments);
  if (const auto* error = std::get_if<OptionsError>(&parsed)) {
    // After an error the usage goes to stderr, keeping stdout free for results; when asked for
    // with help it goes to stdout.
    std::cerr << "sequence_aligner: " << error->message << "\n" << usage_text();
    return 1;
  }
  const AlignerOptions& options = std::get<AlignerOptions>(parsed);
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  // Runs without a QApplication, so it also works where there is no display.
  if (options.print_json) return print_json(options);
  return run_window(argc, argv, options);
}
