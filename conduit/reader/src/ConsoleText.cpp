#include "ConsoleText.h"

#include "codepage/CodePage.h"

namespace orvend {

const char* consoleText(const std::string& ansi, std::string* scratch) {
  if (isAscii(ansi)) return ansi.c_str();
  *scratch = codepage::ansiToUtf8(ansi);
  return scratch->c_str();
}

const char* consoleText(std::u16string_view wide, std::string* scratch) {
  *scratch = codepage::wideToUtf8(wide);
  return scratch->c_str();
}

const char* consolePath(std::u16string_view wide, std::string* scratch) {
  *scratch = codepage::ansiToDisplay(codepage::wideToAnsi(wide));
  return scratch->c_str();
}

const char* documentText(std::string_view utf8, std::string* scratch) {
  scratch->assign(utf8);  // a reused scratch buffer keeps its storage
  return scratch->c_str();
}

bool isAscii(std::string_view text) {
  unsigned char all = 0;
  for (char c : text) all |= static_cast<unsigned char>(c);  // no early exit: it vectorises
  return all < 0x80;
}

}  // namespace orvend
