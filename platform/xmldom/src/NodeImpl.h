// The tree's nodes: first child / next sibling links into the document's
// arena, names and values as views of its strings.
#pragma once

#include <string_view>

#include "xmldom/XmlDom.h"

namespace xmldom {

class NodeImpl final : public Node {
 public:
  NodeType nodeType() const override { return type_; }
  HResult getNodeName(WString* name) const override;
  HResult getNodeValue(Variant* value) const override;
  HResult getFirstChild(const Node** child) const override;
  HResult getNextSibling(const Node** sibling) const override;
  HResult getAttributes(std::unique_ptr<NamedNodeMap>* map) const override;

  // Building the tree (the loader's side).
  void set(NodeType type, std::u16string_view name, std::u16string_view value = {}) {
    type_ = type;
    name_ = name;
    value_ = value;
  }
  // Attributes are chained through their sibling links.
  void appendChild(NodeImpl** lastChild, NodeImpl* child);
  void setFirstAttribute(NodeImpl* attribute) { firstAttribute_ = attribute; }
  void setNextSibling(NodeImpl* sibling) { nextSibling_ = sibling; }
  const NodeImpl* nextLink() const { return nextSibling_; }

 private:
  NodeType type_ = NodeType::Document;
  std::u16string_view name_;
  std::u16string_view value_;
  NodeImpl* firstChild_ = nullptr;
  NodeImpl* nextSibling_ = nullptr;
  NodeImpl* firstAttribute_ = nullptr;
};

}  // namespace xmldom
