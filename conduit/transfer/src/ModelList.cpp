#include "transfer/ModelList.h"

namespace orvend {

std::vector<std::string_view> modelListEntries(std::string_view text) {
  std::vector<std::string_view> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    size_t lineEnd = end;
    if (!lastLine && lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    if (lineEnd == pos) break;
    entries.push_back(text.substr(pos, lineEnd - pos));
    pos = end + 1;
  }
  return entries;
}

}  // namespace orvend
