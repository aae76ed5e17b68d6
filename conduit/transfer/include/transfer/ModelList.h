// The model list "XMLFiles.txt" as the transfer reads it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace orvend {

// A list of a million paths of 60 bytes; anything larger is no list of ours:
// the transfer refuses it (EFBIG) before it is read to its end.
inline constexpr size_t kMostListBytes = size_t(64) << 20;

struct ListLine {
  size_t number;  // from 1
  std::string_view text;
};

// The list as the walk reads it. It ends at its first empty line (endLine)
// or at the end of the text (endLine 0); the lines after an empty line are
// not read, and those that name anything are kept to be told.
struct ModelListText {
  std::vector<ListLine> entries;
  size_t endLine = 0;
  std::vector<ListLine> unread;
};

// Splits text into lines without their line ends. A CR right before a LF
// belongs to the line end, so a list written with CR LF reads as one written
// with LF; the last line needs no line end. An empty first line therefore
// means an empty list. A line after the end that holds only blanks names
// nothing and is not told. The lines' texts point into text.
ModelListText splitModelList(std::string_view text);

}  // namespace orvend
