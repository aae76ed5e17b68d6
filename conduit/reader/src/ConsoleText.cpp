#include "ConsoleText.h"

#include <algorithm>

#include "codepage/CodePage.h"

namespace orvend {

const char* consoleText(const std::string& ansi, std::string* scratch) {
  bool ascii = std::all_of(ansi.begin(), ansi.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return ansi.c_str();
  *scratch = codepage::ansiToUtf8(ansi);
  return scratch->c_str();
}

const char* consoleText(const xmldom::WString& wide, std::string* scratch) {
  *scratch = codepage::wideToUtf8(wide);
  return scratch->c_str();
}

}  // namespace orvend
