#include "reader/DomText.h"

#include <algorithm>
#include <memory>

#include "ConsoleText.h"
#include "codepage/CodePage.h"

namespace orvend {

xmldom::WString toWideString(std::string_view ansi) { return codepage::ansiToWide(ansi); }

void toNarrowText(std::u16string_view wide, std::string* text) {
  if (!isAscii(wide)) {
    *text = codepage::wideToAnsi(wide);
    return;
  }
  // ASCII is the same in both code pages: copied in place, a reused text
  // variable keeps its storage.
  text->resize(wide.size());
  std::transform(wide.begin(), wide.end(), text->begin(),
                 [](char16_t c) { return static_cast<char>(c); });
}

bool isName(std::u16string_view name, std::string_view keyword) {
  if (name.size() != keyword.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != static_cast<unsigned char>(keyword[i])) return false;
  }
  return true;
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
