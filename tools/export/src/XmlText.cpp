/*
 * Turns handheld text into escaped XML, one ANSI byte at a time. Markup characters become
 * entities, control characters XML cannot hold become U+FFFD, and bytes from 0x80 up go through
 * the code page to UTF-8. The caller learns of the first refused byte from the return value, while
 * the output is still completed.
 */
#include "export/XmlText.h"

#include <cstdio>

#include "codepage/CodePage.h"

namespace modelexport {
namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Room for seven hex digits: three characters before them, the semicolon and the zero byte make
// 12. The callers pass at most 0x9F.
void appendReference(unsigned code, std::string* out) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, "&#x%X;", code);
  out->append(buffer);
}

}  // namespace

std::optional<unsigned char> appendXmlText(std::string_view ansi, TextPlace place,
                                           std::string* out) {
  std::optional<unsigned char> refused;
  const bool attribute = place == TextPlace::Attribute;
  for (char c : ansi) {
    // Comparisons need the unsigned value: where char is signed, 0xE9 is -23 and would pass for a
    // control character below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out->append("&amp;");
        continue;
      case '<':
        out->append("&lt;");
        continue;
      case '>':  // always, so that no "]]>" stands in the content
        out->append("&gt;");
        continue;
      case '"':
        out->append(attribute ? "&quot;" : "\"");
        continue;
      case '\r':  // the parser reads a bare CR, and CR LF, as one LF
        out->append("&#xD;");
        continue;
      case '\t':
      case '\n':  // an attribute value's would become blanks
        if (attribute) {
          appendReference(byte, out);
        } else {
          out->push_back(c);
        }
        continue;
      default:
        break;
    }
    if (byte < 0x20) {
      // Keeps the first refusal only: for bytes 01 02 the result is 01, with two replacement
      // characters written.
      if (!refused) refused = byte;
      out->append("\xEF\xBF\xBD");  // U+FFFD
      continue;
    }
    if (byte < 0x80) {
      out->push_back(c);
      continue;
    }
    const char16_t unit = codepage::ansiToWide(std::string_view(&c, 1))[0];
    if (unit >= 0x80 && unit <= 0x9F) {
      appendReference(unit, out);  // invisible in an editor otherwise
    } else {
      out->append(codepage::wideToUtf8(std::u16string_view(&unit, 1)));
    }
  }
  return refused;
}

bool needsPreservedSpace(std::string_view ansi) {
  // Only the two ends count, so "a  b" gives false. The empty test comes first because front() and
  // back() need a character.
  return !ansi.empty() && (isXmlSpace(ansi.front()) || isXmlSpace(ansi.back()));
}

}  // namespace modelexport
