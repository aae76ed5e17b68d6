/*
 * Turns a model list's bytes into lines and back, refusing input at the first thing the writer
 * could not reproduce, and tests single paths before they become lines.
 */
#include "ModelList.h"

namespace host {

bool parseModelList(std::string_view bytes, ModelList* list, std::string* why) {
  // A refusal leaves the lines before the bad one in list, so only a true result means it is
  // complete; empty bytes give true and no lines.
  list->lines.clear();
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    *why = "it begins with a byte order mark, which a HotSync takes as the start of the first path";
    return false;
  }
  size_t number = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    const std::string where = "line " + std::to_string(++number);
    if (line.find('\r') != std::string_view::npos) {
      *why = where + " ends with CR LF (a Windows line end)";
      return false;
    }
    if (line.find('\0') != std::string_view::npos) {
      *why = where + " holds a zero byte";
      return false;
    }
    if (line.empty()) {
      *why = where + " is empty, which ends the list: a HotSync reads no line after it";
      return false;
    }
    list->lines.emplace_back(line);
    // For "a\nb" start ends at 4, past the size of 3; for "a\n" it ends at 2, the size, so a final
    // line end makes no empty line.
    start = end + 1;
  }
  return true;
}

std::string serializeModelList(const ModelList& list) {
  std::string bytes;
  for (const std::string& line : list.lines) bytes += line + "\n";
  return bytes;
}

std::string unfitListLine(std::string_view path) {
  if (path.empty()) return "an empty path";
  if (path.find_first_of("\n\r") != std::string_view::npos)
    return "a line end in the path (a line of the list is one path)";
  if (path.find('\0') != std::string_view::npos) return "a zero byte in the path";
  return "";
}

}  // namespace host
