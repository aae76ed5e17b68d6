/*
 * Cuts the text at each LF in one pass, with endLine, once set, switching later lines from entries
 * to unread.
 */
#include "transfer/ModelList.h"

#include <algorithm>

namespace orvend {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

ModelListText splitModelList(std::string_view text) {
  ModelListText list;
  size_t pos = 0;
  // Text ending in LF yields no extra empty line: "a\n" gives one entry and endLine 0.
  for (size_t number = 1; pos < text.size(); ++number) {
    size_t end = text.find('\n', pos);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    size_t lineEnd = end;
    // Without lineEnd > pos, an empty first line would index before the text.
    if (!lastLine && lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    const std::string_view line = text.substr(pos, lineEnd - pos);
    pos = end + 1;
    if (list.endLine == 0 && line.empty()) {
      list.endLine = number;
    } else if (list.endLine == 0) {
      list.entries.push_back({number, line});
    } else if (!std::all_of(line.begin(), line.end(), isBlank)) {
      list.unread.push_back({number, line});
    }
  }
  return list;
}

}  // namespace orvend
