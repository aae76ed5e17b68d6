#include "reader/DomText.h"

#include <algorithm>
#include <memory>

#include "ConsoleText.h"
#include "codepage/CodePage.h"

namespace orvend {

xmldom::WString toWideString(std::string_view ansi) { return codepage::ansiToWide(ansi); }

void toNarrowText(const xmldom::WString& wide, std::string* text) {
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

void readAttributes(const xmldom::Node& node, std::string* name, std::string* value) {
  std::unique_ptr<xmldom::NamedNodeMap> map;
  if (node.getAttributes(&map) != xmldom::kOk || !map) return;
  const xmldom::Node* attribute = nullptr;
  xmldom::WString wideName;
  xmldom::Variant attributeValue;
  while (map->nextNode(&attribute) == xmldom::kOk && attribute != nullptr) {
    if (attribute->getNodeName(&wideName) == xmldom::kOk) toNarrowText(wideName, name);
    if (attribute->getNodeValue(&attributeValue) == xmldom::kOk &&
        attributeValue.type == xmldom::VarType::BStr) {
      toNarrowText(attributeValue.bstr, value);
    }
    attributeValue.type = xmldom::VarType::Empty;
  }
}

void readFirstChildText(const xmldom::Node& node, std::string* value) {
  const xmldom::Node* child = nullptr;
  if (node.getFirstChild(&child) != xmldom::kOk || child == nullptr) return;
  xmldom::Variant childValue;
  if (child->getNodeValue(&childValue) == xmldom::kOk && childValue.type == xmldom::VarType::BStr) {
    toNarrowText(childValue.bstr, value);
  }
}

}  // namespace orvend
