#pragma once
// Motif files in the MEME motif format: motif records and the reader, with the
// one-slot cache of the default motif file.
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::tfbs {

// Four numbers in the letter order A, C, G, T.
using MatrixRow = std::array<double, 4>;
using Matrix = std::vector<MatrixRow>;

struct MotifRecord {
  std::string id;    // first token after "MOTIF"; never empty
  std::string name;  // display name (falls back to `id`); never empty
  Matrix pfm;        // rows exactly as written in the file, at least one
  std::size_t width = 0;
};

using MotifList = std::vector<MotifRecord>;
// Read-only once made; shared between the cache and every caller.
using SharedMotifList = std::shared_ptr<const MotifList>;

// Parses the text of a motif file (any bytes; ill-formed UTF-8 reads as U+FFFD).
MotifList parse_meme_text(std::string_view bytes);

// Reads and parses one file. nullopt when nothing exists at `path` (a dangling
// link included); throws std::runtime_error when it exists but is no readable
// regular file.
std::optional<MotifList> read_meme_file(const std::string& path);

// The reader with the cache of the default motif file. The default path is
// compared as text: another spelling of the same file is read anew.
class MotifReader {
 public:
  explicit MotifReader(std::string meme_path) : meme_path_(std::move(meme_path)) {}

  // The motifs of `path` (empty: the default file) in file order. A missing
  // file gives an empty list and is never cached; read failures throw and
  // leave the cache as it was.
  SharedMotifList parse_meme_file(std::string_view path = {}, bool use_cache = true);

  const std::string& meme_path() const { return meme_path_; }

 private:
  const std::string meme_path_;
  std::mutex mutex_;  // guards cached_ only; parsing runs outside it
  SharedMotifList cached_;
};

}  // namespace tavrel::tfbs
