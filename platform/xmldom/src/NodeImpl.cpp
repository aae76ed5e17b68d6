#include "NodeImpl.h"

#include <new>

namespace xmldom {
namespace {

bool hasStringValue(NodeType type) {
  switch (type) {
    case NodeType::Attribute:
    case NodeType::Text:
    case NodeType::CData:
    case NodeType::ProcessingInstruction:
    case NodeType::Comment:
      return true;
    case NodeType::Element:
    case NodeType::Document:
    case NodeType::DocumentType:
      return false;
  }
  return false;
}

// Yields node and the nodes chained after it; kFalse with null at the end.
HResult yieldNode(const NodeImpl* node, const Node** out) {
  if (out == nullptr) return kPointer;
  *out = node;
  return node == nullptr ? kFalse : kOk;
}

class AttributeMap final : public NamedNodeMap {
 public:
  explicit AttributeMap(const NodeImpl* first) : next_(first) {}

  HResult nextNode(const Node** attribute) override {
    HResult rc = yieldNode(next_, attribute);
    if (rc == kOk) next_ = next_->nextLink();
    return rc;
  }

 private:
  const NodeImpl* next_;
};

}  // namespace

HResult NodeImpl::getNodeName(WString* name) const {
  if (name == nullptr) return kPointer;
  name->assign(name_);
  return kOk;
}

HResult NodeImpl::getNodeValue(Variant* value) const {
  if (value == nullptr) return kPointer;
  if (hasStringValue(type_)) {
    value->type = VarType::BStr;
    value->bstr.assign(value_);
  } else {
    value->type = VarType::Null;
    value->bstr.clear();
  }
  return kOk;
}

HResult NodeImpl::getFirstChild(const Node** child) const { return yieldNode(firstChild_, child); }

HResult NodeImpl::getNextSibling(const Node** sibling) const {
  // An attribute has no siblings of its own: its link belongs to the map.
  return yieldNode(type_ == NodeType::Attribute ? nullptr : nextSibling_, sibling);
}

HResult NodeImpl::getAttributes(std::unique_ptr<NamedNodeMap>* map) const {
  if (map == nullptr) return kPointer;
  map->reset();
  if (type_ != NodeType::Element) return kFalse;
  map->reset(new (std::nothrow) AttributeMap(firstAttribute_));
  return *map ? kOk : kOutOfMemory;
}

void NodeImpl::appendChild(NodeImpl** lastChild, NodeImpl* child) {
  if (*lastChild == nullptr) {
    firstChild_ = child;
  } else {
    (*lastChild)->nextSibling_ = child;
  }
  *lastChild = child;
}

}  // namespace xmldom
