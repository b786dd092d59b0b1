/*
 * Parses motif text into records and serves them from disk, with the default file's result kept in
 * memory. The bytes are decoded to code points and cut into lines; each valid header line opens a
 * motif, and the lines after it are read as matrix rows until one ends the body. Lines, fields and
 * headers are views into the decoded text, so they hold only while parse_meme_text runs, and the
 * records get UTF-8 copies. MotifReader puts the existence test and the cache in front of the file
 * reading.
 */
#include "tfbs/motifs.hpp"

#include <unicode/uchar.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "core/text.hpp"

namespace tavrel::tfbs {
namespace {

using Text = std::u32string_view;

bool is_space(char32_t c) { return core::is_unicode_whitespace(c); }

Text trim(Text text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool starts_with(Text text, std::string_view ascii_prefix) {
  if (text.size() < ascii_prefix.size()) return false;
  for (std::size_t i = 0; i < ascii_prefix.size(); ++i) {
    if (text[i] != static_cast<unsigned char>(ascii_prefix[i])) return false;
  }
  return true;
}

std::string utf8(Text text) { return core::encode_utf8(text); }

// Lines end at "\r\n", a lone "\r" or "\n"; no other separator breaks a line.
std::vector<Text> split_lines(Text text) {
  std::vector<Text> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'\n' && text[i] != U'\r') continue;
    lines.push_back(text.substr(begin, i - begin));
    // Takes "\r\n" as one line end. Counted twice, it would add an empty line after every row, and
    // read_body stops at an empty line.
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    begin = i + 1;
  }
  // Text that ends with a line end yields no extra empty line, while empty lines in the middle are
  // kept.
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

std::vector<Text> split_fields(Text text) {
  std::vector<Text> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing white space leaves i equal to begin, so no empty field is added.
    if (i > begin) fields.push_back(text.substr(begin, i - begin));
  }
  return fields;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Plain decimal notation only: sign, digits with an optional point (one side
// may be empty), optional exponent. Words such as "inf" are no numbers here.
std::optional<double> parse_decimal(Text field) {
  std::size_t i = 0;
  if (i < field.size() && (field[i] == U'+' || field[i] == U'-')) ++i;
  const std::size_t mantissa_begin = i;
  std::size_t digits = 0;
  while (i < field.size() && is_ascii_digit(field[i])) ++i, ++digits;
  if (i < field.size() && field[i] == U'.') {
    ++i;
    while (i < field.size() && is_ascii_digit(field[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail.
  if (digits == 0) return std::nullopt;
  if (i < field.size() && (field[i] == U'e' || field[i] == U'E')) {
    ++i;
    if (i < field.size() && (field[i] == U'+' || field[i] == U'-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < field.size() && is_ascii_digit(field[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != field.size()) return std::nullopt;

  std::string ascii;
  ascii.reserve(field.size());
  // The checks above let only ASCII characters through, so narrowing loses nothing.
  for (char32_t c : field) ascii.push_back(static_cast<char>(c));
  const bool negative = ascii[0] == '-';
  // from_chars accepts no leading plus, so the sign is skipped here and applied at the end:
  // "-1.5e2" is read as 150 and returned as -150.
  const char* begin = ascii.data() + mantissa_begin;
  const char* end = ascii.data() + ascii.size();
  double value = 0.0;
  const auto result = std::from_chars(begin, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as the nearest tiny value or zero.
    value = std::strtod(std::string(begin, end).c_str(), nullptr);
  } else if (result.ec != std::errc() || result.ptr != end) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Uses the first four fields and ignores further ones. One bad number among the four rejects the
// whole line.
std::optional<MatrixRow> parse_row(Text line) {
  const std::vector<Text> fields = split_fields(line);
  if (fields.size() < 4) return std::nullopt;
  MatrixRow row{};
  for (std::size_t j = 0; j < 4; ++j) {
    const std::optional<double> value = parse_decimal(fields[j]);
    if (!value) return std::nullopt;
    row[j] = *value;
  }
  return row;
}

struct Header {
  Text id;
  Text rest;
};

// "MOTIF", white space, identifier, white space, at least one more character.
std::optional<Header> parse_header(Text line) {
  if (!starts_with(line, "MOTIF")) return std::nullopt;
  std::size_t i = 5;
  const std::size_t gap1 = i;
  while (i < line.size() && is_space(line[i])) ++i;
  // Rejects words that merely begin with the keyword, such as "MOTIFS".
  if (i == gap1) return std::nullopt;
  const std::size_t id_begin = i;
  while (i < line.size() && !is_space(line[i])) ++i;
  if (i == id_begin) return std::nullopt;
  const Text id = line.substr(id_begin, i - id_begin);
  const std::size_t gap2 = i;
  while (i < line.size() && is_space(line[i])) ++i;
  // The caller passes a trimmed line, so a header with an identifier and nothing after it ends
  // here and opens no motif.
  if (i == gap2 || i == line.size()) return std::nullopt;
  return Header{id, line.substr(i)};
}

// Accepts decimal digits of every script, unlike is_ascii_digit, which governs the matrix numbers.
bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

// Length of the leading run of groups "digits then a full stop".
std::size_t numbered_prefix_length(Text text) {
  std::size_t removed = 0;
  for (;;) {
    std::size_t i = removed;
    while (i < text.size() && is_decimal_digit(text[i])) ++i;
    // Digits count only when a full stop follows: "1.2.Foo" gives 4, "1.2Foo" gives 2 and "12Foo"
    // gives 0.
    if (i == removed || i >= text.size() || text[i] != U'.') return removed;
    removed = i + 1;
  }
}

// Drops everything up to the first full stop, then any numbered groups: "X.1.ABC" becomes "ABC".
// If only numbers remain, as in "X.2.", the name is "2."; if nothing follows the stop, as in "X.",
// the identifier is used. The result is therefore never empty.
std::string name_from_rest(Text rest, Text id) {
  const std::size_t stop = rest.find(U'.');
  const Text after_stop = stop == Text::npos ? rest : rest.substr(stop + 1);
  const Text stripped = trim(after_stop.substr(numbered_prefix_length(after_stop)));
  if (!stripped.empty()) return utf8(stripped);
  if (!after_stop.empty()) return utf8(after_stop);
  return utf8(id);
}

// Reads one motif body from `next`; leaves `next` at the line that ended it.
Matrix read_body(const std::vector<Text>& lines, std::size_t& next) {
  Matrix rows;
  for (; next < lines.size(); ++next) {
    const Text line = trim(lines[next]);
    if (starts_with(line, "letter-probability")) continue;
    if (line.empty() || starts_with(line, "MOTIF") || starts_with(line, "URL") || starts_with(line, ">")) break;
    // A line that is no row is passed over without ending the body, so the motif's width counts
    // only the rows that parsed.
    if (std::optional<MatrixRow> row = parse_row(line)) rows.push_back(*row);
  }
  return rows;
}

// stat follows links, so a dangling link counts as missing, and so does a path that stat cannot
// reach for another reason.
bool exists_at(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

MotifList parse_meme_text(std::string_view bytes) {
  const std::u32string text = core::decode_utf8(bytes);
  const std::vector<Text> lines = split_lines(text);
  MotifList motifs;
  std::size_t next = 0;
  while (next < lines.size()) {
    const std::optional<Header> header = parse_header(trim(lines[next]));
    // Steps past the header before the body is read. read_body may stop at the next "MOTIF" line
    // without consuming it, and the loop then tests that line as a header.
    ++next;
    if (!header) continue;
    Matrix rows = read_body(lines, next);
    // Drops a motif without rows, so each record returned has a non-empty matrix.
    if (rows.empty()) continue;
    MotifRecord record;
    record.id = utf8(header->id);
    record.name = name_from_rest(header->rest, header->id);
    // Must be read before the rows are moved into the record.
    record.width = rows.size();
    record.pfm = std::move(rows);
    motifs.push_back(std::move(record));
  }
  return motifs;
}

std::optional<MotifList> read_meme_file(const std::string& path) {
  // c_str() would end at an embedded NUL, and stat would then test a different, shorter path.
  if (path.find('\0') != std::string::npos || !exists_at(path)) return std::nullopt;
  // Only regular files are read: a directory is an error, and a pipe or device
  // could block the request for ever.
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("not a regular file: " + path);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) throw std::runtime_error("cannot read " + path);
  return parse_meme_text(contents.str());
}

SharedMotifList MotifReader::parse_meme_file(std::string_view path, bool use_cache) {
  const std::string chosen = path.empty() ? meme_path_ : std::string(path);
  // The existence test comes first, so a vanished default file reads as empty
  // even while a parse of it is cached.
  if (chosen.find('\0') != std::string::npos || !exists_at(chosen)) return std::make_shared<const MotifList>();
  // With use_cache false the cache is neither read nor filled. Once filled it is never replaced by
  // a changed file, so a fresh read of the default file needs use_cache false.
  const bool cacheable = use_cache && chosen == meme_path_;
  if (cacheable) {
    // The lock is released before parsing, so two first callers may both parse the file. Each gets
    // a complete list, and the later store stays in the cache.
    std::lock_guard lock(mutex_);
    if (cached_) return cached_;
  }
  std::optional<MotifList> motifs = read_meme_file(chosen);
  // The file can vanish between the test above and the read; the empty list is then returned
  // without being cached.
  if (!motifs) return std::make_shared<const MotifList>();
  auto shared = std::make_shared<const MotifList>(std::move(*motifs));
  if (cacheable) {
    std::lock_guard lock(mutex_);
    cached_ = shared;
  }
  return shared;
}

}  // namespace tavrel::tfbs
