#pragma once
// RFC 4180 reader shared by the feature library, the enzyme list and the primer list.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::core {

using CsvRecord = std::vector<std::string>;

// Every record of the text, blank lines included (as records without cells), so that
// record numbers count all records. Quoted cells may hold commas, doubled quotes
// and line breaks; records end at CR LF, LF or CR.
std::vector<CsvRecord> parse_csv(std::string_view text);

enum class CsvFileStatus { ok, missing, unreadable };

struct CsvFile {
  CsvFileStatus status = CsvFileStatus::missing;
  std::vector<CsvRecord> records;  // empty unless status is ok
};

// Reads a UTF-8 CSV file (a leading byte-order mark is skipped). Text that is
// not valid UTF-8, or a read error, yields `unreadable` with no records at all.
CsvFile read_csv_file(const std::filesystem::path& path);

}  // namespace tavrel::core
