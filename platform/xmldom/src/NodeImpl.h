// The tree's nodes: first child / next sibling links into the document's
// arena, names shared per document, values pointing into its strings (UTF-8).
// An element's attributes are the nodes that directly follow it in the arena.
#pragma once

#include <cstdint>
#include <string_view>

#include "xmldom/XmlDom.h"

namespace xmldom {

class NodeImpl final : public Node {
 public:
  NodeType nodeType() const override { return type_; }
  HResult getNodeName(WString* name) const override;
  HResult getNodeValue(Variant* value) const override;
  std::string_view nodeNameView() const override { return *name_; }
  std::string_view nodeValueView() const override;
  HResult getFirstChild(const Node** child) const override;
  HResult getNextSibling(const Node** sibling) const override;
  HResult getAttributes(std::unique_ptr<NamedNodeMap>* map) const override;

  // Building the tree (the loader's side).
  // REQUIRES: *name outlives the node; value.size() <= kMaxValueLength.
  void set(NodeType type, const std::string_view* name, std::string_view value = {}) {
    type_ = type;
    name_ = name;
    value_ = value.data();
    size_ = static_cast<uint32_t>(value.size());
  }
  // REQUIRES: this is an element; the count nodes after it are its attributes.
  void setAttributeCount(uint32_t count) { size_ = count; }
  void appendChild(NodeImpl** lastChild, NodeImpl* child);

  static constexpr size_t kMaxValueLength = UINT32_MAX;

 private:
  const std::string_view* name_ = nullptr;
  const char* value_ = nullptr;
  uint32_t size_ = 0;  // the value's length in bytes; an element's attribute count
  NodeType type_ = NodeType::Document;
  NodeImpl* firstChild_ = nullptr;
  NodeImpl* nextSibling_ = nullptr;
};

}  // namespace xmldom
