#pragma once
// The sequence of a GenBank fixture: the letters between ORIGIN and "//", upper-cased.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_service.hpp"

namespace tavrel::testing {

inline std::string genbank_sequence(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string record = text.str();
  const std::size_t origin = record.find("\nORIGIN");
  std::string sequence;
  for (std::size_t i = record.find('\n', origin + 1); i < record.size() && record.compare(i, 3, "\n//") != 0; ++i) {
    if (std::isalpha(static_cast<unsigned char>(record[i]))) {
      sequence.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(record[i]))));
    }
  }
  return sequence;
}

// The pBAD30 fixture's sequence, read once.
inline const std::string& pbad30() {
  static const std::string sequence = genbank_sequence(test_data_dir() / "genbank" / "pBAD30.gb");
  return sequence;
}

}  // namespace tavrel::testing
