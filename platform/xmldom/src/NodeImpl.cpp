/*
 * Answers read calls on a built tree from the links and lengths stored in each node, converting
 * UTF-8 names and values to wide strings on request. Calls that hand out a node share yieldNode's
 * results. What size_ means depends on the node type, so it is checked first.
 */
#include "NodeImpl.h"

#include <new>

#include "codepage/CodePage.h"

namespace xmldom {
namespace {

// Guards value_ and size_: an element's size_ counts attributes and is no string length.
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

// Gives node, or kFalse with null when there is none.
HResult yieldNode(const NodeImpl* node, const Node** out) {
  if (out == nullptr) return kPointer;
  *out = node;
  return node == nullptr ? kFalse : kOk;
}

// Yields the attributes in [next, end), one per call.
class AttributeMap final : public NamedNodeMap {
 public:
  AttributeMap(const NodeImpl* first, const NodeImpl* end) : next_(first), end_(end) {}

  HResult nextNode(const Node** attribute) override {
    HResult rc = yieldNode(next_ == end_ ? nullptr : next_, attribute);
    // Only kOk advances, so a null out pointer skips no attribute and the end keeps answering
    // kFalse.
    if (rc == kOk) ++next_;
    return rc;
  }

 private:
  const NodeImpl* next_;
  const NodeImpl* end_;
};

}  // namespace

HResult NodeImpl::getNodeName(WString* name) const {
  if (name == nullptr) return kPointer;
  // The parser hands over valid UTF-8 only.
  return codepage::utf8ToWide(*name_, name) ? kOk : kFail;
}

HResult NodeImpl::getNodeValue(Variant* value) const {
  if (value == nullptr) return kPointer;
  if (hasStringValue(type_)) {
    value->type = VarType::BStr;
    if (!codepage::utf8ToWide({value_, size_}, &value->bstr)) return kFail;
  } else {
    value->type = VarType::Null;
    value->bstr.clear();
  }
  return kOk;
}

std::string_view NodeImpl::nodeValueView() const {
  if (!hasStringValue(type_)) return {};
  return {value_, size_};
}

HResult NodeImpl::getFirstChild(const Node** child) const { return yieldNode(firstChild_, child); }

HResult NodeImpl::getNextSibling(const Node** sibling) const {
  return yieldNode(nextSibling_, sibling);
}

HResult NodeImpl::getAttributes(std::unique_ptr<NamedNodeMap>* map) const {
  if (map == nullptr) return kPointer;
  map->reset();
  if (type_ != NodeType::Element) return kFalse;
  // With size_ 2 the range runs from this + 1 up to, not including, this + 3; with 0 the map is
  // empty. It points at the nodes themselves, so they must outlive it.
  map->reset(new (std::nothrow) AttributeMap(this + 1, this + 1 + size_));
  return *map ? kOk : kOutOfMemory;
}

// The caller keeps *lastChild, null before the first child, so appending never walks the sibling
// chain.
void NodeImpl::appendChild(NodeImpl** lastChild, NodeImpl* child) {
  if (*lastChild == nullptr) {
    firstChild_ = child;
  } else {
    (*lastChild)->nextSibling_ = child;
  }
  *lastChild = child;
}

}  // namespace xmldom
