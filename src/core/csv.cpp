/*
 * Turns CSV text into records with a state machine that looks at one character at a time, and
 * reads files for it. The file reader first settles whether the file is there, readable and valid
 * UTF-8, and parses only then, so a caller never receives part of a damaged file.
 */
#include "core/csv.hpp"

#include <fstream>
#include <sstream>

#include "core/text.hpp"

namespace tavrel::core {
namespace {

// start_record differs from start_field only at a line break: there it gives a record without
// cells, while after a comma it gives one more empty cell.
enum class State { start_record, start_field, in_field, in_quoted_field, quote_in_quoted_field };

}  // namespace

// The line a,"b""c" passes through every state but the blank-line case and gives two cells: a and
// b"c.
std::vector<CsvRecord> parse_csv(std::string_view text) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  State state = State::start_record;

  const auto save_field = [&] {
    record.push_back(std::move(field));
    // A moved-from string has no guaranteed content, so it is emptied before the next cell.
    field.clear();
  };
  const auto end_record = [&](std::size_t& i) {
    records.push_back(std::move(record));
    record.clear();
    state = State::start_record;
    // Steps over the LF of a CR LF pair by advancing the caller's index; otherwise the LF would
    // count as an extra blank line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool line_break = c == '\n' || c == '\r';
    switch (state) {
      case State::start_record:
        if (line_break) {
          end_record(i);  // a blank line is a record without cells
          break;
        }
        [[fallthrough]];
      case State::start_field:
        if (c == '"') {
          state = State::in_quoted_field;
        } else if (c == ',') {
          save_field();
          state = State::start_field;
        } else if (line_break) {
          save_field();
          end_record(i);
        } else {
          field.push_back(c);
          state = State::in_field;
        }
        break;
      case State::in_field:
        if (c == ',') {
          save_field();
          state = State::start_field;
        } else if (line_break) {
          save_field();
          end_record(i);
        } else {
          field.push_back(c);
        }
        break;
      case State::in_quoted_field:
        if (c == '"') {
          state = State::quote_in_quoted_field;
        } else {
          field.push_back(c);
        }
        break;
      case State::quote_in_quoted_field:
        if (c == '"') {
          field.push_back('"');
          state = State::in_quoted_field;
        } else if (c == ',') {
          save_field();
          state = State::start_field;
        } else if (line_break) {
          save_field();
          end_record(i);
        } else {
          // Lenient like common readers: text after a closing quote joins the cell.
          field.push_back(c);
          state = State::in_field;
        }
        break;
    }
  }
  // Saves a last record that has no line break. "a," ends in start_field and gives a and an empty
  // cell; "a" followed by a line break ends in start_record and adds nothing. A quoted cell still
  // open here is kept as far as it goes.
  if (state != State::start_record) {
    save_field();
    records.push_back(std::move(record));
  }
  return records;
}

CsvFile read_csv_file(const std::filesystem::path& path) {
  CsvFile result;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return result;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  if (!in || !(buffer << in.rdbuf())) {
    // An empty file makes operator<< fail without a read error; a directory opens
    // but cannot be read, and must not pass for an empty list.
    if (in && std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) == 0 && !error) {
      result.status = CsvFileStatus::ok;
      return result;
    }
    result.status = CsvFileStatus::unreadable;
    return result;
  }
  std::string text = std::move(buffer).str();
  // The view points into `text`, which must stay alive and unchanged until parsing is done.
  std::string_view view(text);
  // Left in place, the mark would become part of the first cell and hide an opening quote there.
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  if (!is_valid_utf8(view)) {
    result.status = CsvFileStatus::unreadable;
    return result;
  }
  result.status = CsvFileStatus::ok;
  result.records = parse_csv(view);
  return result;
}

}  // namespace tavrel::core
