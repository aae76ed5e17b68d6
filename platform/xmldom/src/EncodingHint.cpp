#include "xmldom/EncodingHint.h"

#include <cstdio>

namespace xmldom {
namespace {

// True when the document says what it is written in: a byte order mark, a
// UTF-16 start without one, or an encoding in its XML declaration.
bool declaresEncoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return true;
  if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0')) return true;
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return true;
  if (bytes.substr(0, 5) != "<?xml") return false;
  const size_t end = bytes.find("?>");
  return bytes.substr(0, end).find("encoding") != std::string_view::npos;
}

// The length of the UTF-8 sequence at text[at], or 0 when it is not one.
size_t sequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  uint32_t code = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Line `line` (from 1) of text, its line ends as XML counts them (LF, CR LF
// or CR).
std::string_view lineOf(std::string_view text, int32_t line) {
  size_t start = 0;
  for (int32_t n = 1; n < line; ++n) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return {};
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  const size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::string undeclaredEncodingHint(std::string_view bytes, int32_t errorLine) {
  if (errorLine <= 0 || declaresEncoding(bytes)) return {};
  const std::string_view line = lineOf(bytes, errorLine);
  for (size_t at = 0; at < line.size();) {
    const size_t length = sequenceLength(line, at);
    if (length == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(line[at]));
      return std::string("The file declares no encoding, so it is read as UTF-8, but line ") +
             std::to_string(errorLine) + " holds the byte " + byte +
             ", which is not UTF-8: save the file as UTF-8, or name its encoding in its first "
             "line, such as <?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    }
    at += length;
  }
  return {};
}

}  // namespace xmldom
