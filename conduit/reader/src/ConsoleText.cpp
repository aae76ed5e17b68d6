#include "ConsoleText.h"

#include <algorithm>

#include "codepage/CodePage.h"

namespace orvend {

const char* consoleText(const std::string& ansi, std::string* scratch) {
  unsigned char all = 0;
  for (char c : ansi) all |= static_cast<unsigned char>(c);
  if (all < 0x80) return ansi.c_str();
  *scratch = codepage::ansiToUtf8(ansi);
  return scratch->c_str();
}

const char* consoleText(std::u16string_view wide, std::string* scratch) {
  if (!isAscii(wide)) {
    *scratch = codepage::wideToUtf8(wide);
    return scratch->c_str();
  }
  // Most names are ASCII: copied in place, the scratch buffer keeps its
  // storage from one node to the next.
  scratch->resize(wide.size());
  std::transform(wide.begin(), wide.end(), scratch->begin(),
                 [](char16_t c) { return static_cast<char>(c); });
  return scratch->c_str();
}

const char* consolePath(std::u16string_view wide, std::string* scratch) {
  *scratch = codepage::ansiToDisplay(codepage::wideToAnsi(wide));
  return scratch->c_str();
}

bool isAscii(std::u16string_view wide) {
  char16_t all = 0;
  for (char16_t c : wide) all |= c;  // no early exit, so that it vectorises
  return all < 0x80;
}

}  // namespace orvend
