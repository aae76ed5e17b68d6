// What a document's start says of it, read once by the loader before either
// parser sees the document.
#pragma once

#include <string>
#include <string_view>

namespace xmldom {

// The XML declaration's parts as written.
struct XmlDeclaration {
  bool present = false;
  std::string version;
  std::string encoding;  // empty: none declared
  int standalone = -1;   // -1: not declared, else 0 or 1
};

// True when head, the document's start, shows a plain document: an optional
// UTF-8 byte order mark, an optional XML declaration (put in *declaration)
// with no encoding or UTF-8, then comments, processing instructions and white
// space up to the root element's start tag, which head reaches. Anything else
// (another encoding, a document type, a declaration this reading does not
// know) is false: expat reads such a document and says what is wrong with it.
// REQUIRES: declaration != nullptr.
bool isPlainDocument(std::string_view head, XmlDeclaration* declaration);

}  // namespace xmldom
