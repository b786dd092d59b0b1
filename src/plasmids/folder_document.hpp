#pragma once
// Reading one file of the plasmid folder for the index: its row, or the reason
// folder indexing passes it over. Documents are read with a fast validating
// parser that looks only at the members the row needs; whatever that reader
// does not take as it stands (a parse error, a number or another unusual type
// where the row reads a member) is read again by the general document parser,
// so every row and every reason is the same as that parser gives.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plasmids/store.hpp"

namespace tavrel::plasmids {

struct FolderDocument {
  std::optional<PlasmidRow> row;  // the document's row when it is indexed
  std::string reason;             // otherwise why it is passed over
};

// One reader per thread: it keeps the parser's buffers between documents.
class FolderDocumentReader {
 public:
  FolderDocumentReader();
  ~FolderDocumentReader();
  FolderDocumentReader(const FolderDocumentReader&) = delete;
  FolderDocumentReader& operator=(const FolderDocumentReader&) = delete;

  // Throws where folder indexing stops: text that is not UTF-8, a set header
  // that is no object.
  FolderDocument read(const std::filesystem::path& path, std::string_view filepath);

  // The same for a document's text already read.
  FolderDocument read_text(const std::string& text, std::string_view filepath);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace tavrel::plasmids
