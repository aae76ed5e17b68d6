#include "xmldom/EncodingHint.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "posixio/PosixIo.h"

namespace xmldom {
namespace {

// The length of the UTF-8 character that begins text, or 0 when its first
// byte begins none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, or a sequence cut short).
size_t utf8CharLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Whether the file's start names its encoding: a byte order mark, or an XML
// declaration with an encoding.
bool declaresEncoding(std::string_view start) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF" || start.substr(0, 2) == "\xFE\xFF" ||
      start.substr(0, 2) == "\xFF\xFE") {
    return true;
  }
  if (start.substr(0, 5) != "<?xml" || start.size() < 6 ||
      !std::isspace(static_cast<unsigned char>(start[5]))) {
    return false;
  }
  const size_t end = start.find("?>");
  return start.substr(0, end).find("encoding") != std::string_view::npos;
}

// The byte at line, position of the file on fd (lines end at LF, CR LF or
// CR), when it begins no UTF-8 character; -1 when it does, or when the place
// is not reached.
int strayByteAt(int fd, int line, int position) {
  std::string carry;  // the start of a character the last read cut
  char chunk[65536];
  int atLine = 1, atPosition = 1;
  bool afterCr = false;
  for (;;) {
    size_t got = 0;
    if (!posixio::readSome(fd, chunk, sizeof chunk, &got).ok()) return -1;
    const bool atEnd = got == 0;
    std::string bytes = carry + std::string(chunk, got);
    size_t i = 0;
    while (i < bytes.size()) {
      const std::string_view rest(std::string_view(bytes).substr(i));
      size_t length = utf8CharLength(rest);
      // A character that may go on in the next read waits for it.
      if (length == 0 && !atEnd && rest.size() < 4 && static_cast<unsigned char>(rest[0]) >= 0xC2)
        break;
      if (atLine == line && atPosition == position) {
        return length == 0 ? static_cast<unsigned char>(rest[0]) : -1;
      }
      if (atLine > line) return -1;
      const char c = rest[0];
      if (c == '\n' && afterCr) {
        afterCr = false;  // the LF of a CR LF
      } else if (c == '\n' || c == '\r') {
        ++atLine;
        atPosition = 1;
        afterCr = c == '\r';
      } else {
        ++atPosition;
        afterCr = false;
      }
      i += length == 0 ? 1 : length;
    }
    if (atEnd) return -1;
    carry = bytes.substr(i);
  }
}

}  // namespace

std::string encodingHint(const std::string& path, int line, int position) {
  if (line <= 0 || position <= 0) return "";
  posixio::UniqueFd fd;
  if (!posixio::openRegularFile(path, &fd).ok()) return "";
  char start[1024];
  size_t got = 0;
  if (!posixio::readSome(fd.get(), start, sizeof start, &got).ok() ||
      declaresEncoding(std::string_view(start, got)) || !posixio::rewind(fd.get()).ok()) {
    return "";
  }
  const int stray = strayByteAt(fd.get(), line, position);
  if (stray < 0) return "";
  char byte[16];
  std::snprintf(byte, sizeof byte, "0x%02X", unsigned(stray));
  return std::string("The file is not UTF-8 (byte ") + byte +
         " there) and declares no encoding: name the encoding it was saved in in its first "
         "line, e.g. <?xml version=\"1.0\" encoding=\"windows-1252\"?>";
}

}  // namespace xmldom
