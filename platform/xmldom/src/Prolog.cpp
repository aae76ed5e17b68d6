/*
 * Judges from a document's first bytes whether its prolog is plain, and takes its XML declaration
 * apart on the way. isPlainDocument moves one index through head: past a byte order mark, over the
 * declaration, whose text readDeclaration splits into *declaration, then over comments and
 * processing instructions to the first other markup. A head that ends inside any of these gives
 * false, just as unknown content does. On false, *declaration may already hold the parts read so
 * far.
 */
#include "Prolog.h"

#include <algorithm>

#include "TreeShape.h"

namespace xmldom {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Reads the pseudo-attributes of an XML declaration (the text between "<?xml"
// and "?>"). False for anything this reading does not know: expat then
// reports it.
// One branch per pseudo-attribute and per way a declaration may be written
// wrong; anything unknown goes to expat.
bool readDeclaration(std::string_view text, XmlDeclaration* out) {
  out->present = true;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && isXmlSpace(text[at])) ++at;
    // The only way to true, reached when the text ends between attributes: encoding="UTF-8"
    // without a version gives false.
    if (at == text.size()) return !out->version.empty();
    const size_t nameEnd = text.find_first_of(" \t\r\n=", at);
    if (nameEnd == std::string_view::npos) return false;
    const std::string_view name = text.substr(at, nameEnd - at);
    at = nameEnd;
    while (at < text.size() && isXmlSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '=') return false;
    ++at;
    while (at < text.size() && isXmlSpace(text[at])) ++at;
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) return false;
    const size_t valueEnd = text.find(text[at], at + 1);
    if (valueEnd == std::string_view::npos) return false;
    const std::string_view value = text.substr(at + 1, valueEnd - at - 1);
    at = valueEnd + 1;
    if (name == "version") {
      out->version = value;
    } else if (name == "encoding") {
      out->encoding = value;
    } else if (name == "standalone" && (value == "yes" || value == "no")) {
      out->standalone = value == "yes" ? 1 : 0;
    } else {
      return false;
    }
  }
}

}  // namespace

bool isPlainDocument(std::string_view head, XmlDeclaration* declaration) {
  size_t at = 0;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  // The white space asked for after the five characters keeps <?xml-stylesheet ...?> from being
  // read as a declaration; the loop below skips it as a processing instruction.
  if (head.substr(at, 5) == "<?xml" && at + 5 < head.size() && isXmlSpace(head[at + 5])) {
    const size_t end = head.find("?>", at);
    if (end == std::string_view::npos) return false;
    if (!readDeclaration(head.substr(at + 5, end - at - 5), declaration)) return false;
    if (!declaration->encoding.empty() && !equalsIgnoringCase(declaration->encoding, "UTF-8"))
      return false;
    at = end + 2;
  }
  for (;;) {
    while (at < head.size() && isXmlSpace(head[at])) ++at;
    if (at >= head.size() || head[at] != '<') return false;
    const std::string_view rest = head.substr(at);
    size_t end = std::string_view::npos;
    if (rest.substr(0, 4) == "<!--") {
      // The search starts after the opening four characters, so the dashes of <!--> cannot serve
      // as its end as well.
      end = head.find("-->", at + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
    } else if (rest.substr(0, 2) == "<?") {
      end = head.find("?>", at + 2);
      if (end == std::string_view::npos) return false;
      at = end + 2;
    } else {
      return rest.substr(0, 2) != "<!";  // a document type, or the root element
    }
  }
}

}  // namespace xmldom
