// The only ways the reader touches the DOM component's strings, names,
// attributes, element texts and children. Texts on this side are
// Windows-1252 bytes.
//
// A "text variable" is the caller's std::string: the readers replace it when
// they find something to read and leave it exactly as it was otherwise.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "xmldom/XmlDom.h"

namespace orvend {

// Converts an ANSI (Windows-1252) text into a component string, whole.
xmldom::WString toWideString(std::string_view ansi);

// Replaces *text with the ANSI form of a string of the document (UTF-8, as
// the tree holds it); a character the code page lacks becomes '?'.
// REQUIRES: text != nullptr.
void toNarrowText(std::string_view utf8, std::string* text);

// True when name (UTF-8) is the ASCII keyword, byte for byte: the same test as
// comparing the name's ANSI form with the keyword, without converting it.
inline bool isName(std::string_view name, std::string_view keyword) { return name == keyword; }

// Sets *name to the name and *value to the string value of each attribute of
// node in turn, so that they end as the last attribute's. Without attributes
// both stay unchanged. REQUIRES: name, value != nullptr.
void readAttributes(const xmldom::Node& node, std::string* name, std::string* value);

// Sets *value to the string value of node's first child (text, CDATA,
// comment or processing instruction). An element first child, or no child at
// all, leaves *value unchanged. REQUIRES: value != nullptr.
void readFirstChildText(const xmldom::Node& node, std::string* value);

// Calls visit(child) for each child of node, in document order. A child the
// component cannot hand out ends the walk as the end of the list does, and so
// does a visit that returns false (one that returns bool).
template <typename Visit>
void forEachChild(const xmldom::Node& node, Visit&& visit) {
  const xmldom::Node* child = nullptr;
  if (node.getFirstChild(&child) != xmldom::kOk) return;
  while (child != nullptr) {
    if constexpr (std::is_same_v<decltype(visit(*child)), bool>) {
      if (!visit(*child)) return;
    } else {
      visit(*child);
    }
    const xmldom::Node* next = nullptr;
    if (child->getNextSibling(&next) != xmldom::kOk) return;
    child = next;
  }
}

}  // namespace orvend
