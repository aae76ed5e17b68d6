#include "ConsoleText.h"

#include <cstdint>
#include <cstring>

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
  // Eight bytes at a time (the build does not vectorise a loop of unknown
  // length), and no early exit: most texts are ASCII to their end.
  const char* p = text.data();
  size_t n = text.size();
  uint64_t all = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    all |= word;
  }
  for (; n > 0; ++p, --n) all |= static_cast<unsigned char>(*p);
  return (all & 0x8080808080808080ull) == 0;
}

}  // namespace orvend
