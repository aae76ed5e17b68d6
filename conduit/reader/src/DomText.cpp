#include "reader/DomText.h"

#include <memory>

#include "ConsoleText.h"
#include "codepage/CodePage.h"

namespace orvend {

xmldom::WString toWideString(std::string_view ansi) { return codepage::ansiToWide(ansi); }

void toNarrowText(std::string_view utf8, std::string* text) {
  // ASCII is the same in both: copied in place, a reused text variable keeps
  // its storage.
  if (isAscii(utf8)) {
    text->assign(utf8);
  } else {
    *text = codepage::utf8ToAnsi(utf8);
  }
}

void readAttributes(const xmldom::Node& node, std::string* name, std::string* value) {
  std::unique_ptr<xmldom::NamedNodeMap> map;
  if (node.getAttributes(&map) != xmldom::kOk || !map) return;
  const xmldom::Node* attribute = nullptr;
  // An attribute always has a name and a string value.
  while (map->nextNode(&attribute) == xmldom::kOk && attribute != nullptr) {
    toNarrowText(attribute->nodeNameView(), name);
    toNarrowText(attribute->nodeValueView(), value);
  }
}

void readFirstChildText(const xmldom::Node& node, std::string* value) {
  const xmldom::Node* child = nullptr;
  if (node.getFirstChild(&child) != xmldom::kOk || child == nullptr) return;
  switch (child->nodeType()) {
    case xmldom::NodeType::Element:
    case xmldom::NodeType::Document:
    case xmldom::NodeType::DocumentType:
      return;  // no string value
    default:
      toNarrowText(child->nodeValueView(), value);
  }
}

}  // namespace orvend
