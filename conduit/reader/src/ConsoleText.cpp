#include "ConsoleText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codepage/CodePage.h"

namespace orvend {

std::string_view consoleText(const std::string& ansi, std::string* scratch) {
  if (isAscii(ansi)) return ansi;
  *scratch = codepage::ansiToUtf8(ansi);
  return *scratch;
}

const char* consoleText(std::u16string_view wide, std::string* scratch) {
  *scratch = codepage::wideToUtf8(wide);
  return scratch->c_str();
}

const char* consolePath(std::u16string_view wide, std::string* scratch) {
  *scratch = codepage::ansiToDisplay(codepage::wideToAnsi(wide));
  return scratch->c_str();
}

void printPieces(const TransferContext& context, std::initializer_list<std::string_view> pieces) {
  if (!context.traceShown) return;
  if (std::string* capture = context.traceInto) {
    for (std::string_view piece : pieces) capture->append(piece);
    return;
  }
  std::FILE* out = stdout;
  // One lock for the line rather than one per piece.
  ::flockfile(out);
  for (std::string_view piece : pieces) ::fwrite_unlocked(piece.data(), 1, piece.size(), out);
  ::funlockfile(out);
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
