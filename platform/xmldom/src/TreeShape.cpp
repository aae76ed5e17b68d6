/*
 * Turns a stream of parse events into linked nodes, with a stack of frames whose top is the open
 * node. Character data gathers in the string arena until flushText or endCData makes a node of it.
 * That arena string stays open between calls, so callers flush before they store another string or
 * add a node.
 */
#include "TreeShape.h"

namespace xmldom {

NodeImpl* TreeShape::startDocument() {
  NodeImpl* document = nodes_->allocate();
  document->set(NodeType::Document, &kDocumentName);
  frames_.reserve(64);
  frames_.push_back({document, nullptr, false});
  return document;
}

void TreeShape::openElement(NodeImpl* element, bool preserveSpace) {
  // Linked before the push: afterwards the top frame would be the element itself, not its parent.
  link(element);
  frames_.push_back({element, nullptr, preserveSpace});
}

void TreeShape::closeElement() {
  // Pending text belongs to the closing element and follows its preserveSpace, so it is flushed
  // before the pop.
  flushText();
  frames_.pop_back();
}

// A node's value holds at most kMaxValueLength bytes (4 GiB of text).
bool TreeShape::fits(std::string_view value) {
  if (value.size() <= NodeImpl::kMaxValueLength) return true;
  tooLong_(context_);
  return false;
}

void TreeShape::link(NodeImpl* node) {
  Frame& parent = frames_.back();
  parent.node->appendChild(&parent.lastChild, node);
}

void TreeShape::addChild(NodeType type, const std::string_view* name, std::string_view value) {
  if (!fits(value)) return;
  NodeImpl* node = nodes_->allocate();
  node->set(type, name, value);
  link(node);
}

std::string_view TreeShape::store(std::string_view text) {
  strings_->begin();
  strings_->append(text);
  return strings_->finish();
}

void TreeShape::addDeclaration(const char* version, const char* encoding, int standalone) {
  StringArena& s = *strings_;
  s.begin();
  auto appendPart = [&s](std::string_view key, std::string_view value) {
    if (s.open().size() != 0) s.append(" ");
    s.append(key);
    s.append("=\"");
    s.append(value);
    s.append("\"");
  };
  if (version != nullptr) appendPart("version", version);
  if (encoding != nullptr) appendPart("encoding", encoding);
  if (standalone >= 0) appendPart("standalone", standalone ? "yes" : "no");
  const std::string_view content = s.finish();
  addChild(NodeType::ProcessingInstruction, s.intern("xml"), content);
}

void TreeShape::appendText(const char* text, size_t length) {
  if (!textOpen_) {
    strings_->begin();
    textOpen_ = true;
    textAllSpace_ = true;
  }
  // The flag can only fall within one run: " " then "a" leaves it false, and the leading space is
  // kept.
  for (size_t i = 0; textAllSpace_ && i < length; ++i) textAllSpace_ = isXmlSpace(text[i]);
  strings_->append(text, length);
}

void TreeShape::flushText() {
  if (!textOpen_) return;
  textOpen_ = false;
  if (textAllSpace_ && !frames_.back().preserveSpace) {
    strings_->discard();
  } else {
    addChild(NodeType::Text, &kTextName, strings_->finish());
  }
}

void TreeShape::startCData() {
  flushText();
  strings_->begin();
  // Marks the string as begun, so appendText adds to it and does not begin another.
  textOpen_ = true;
  textAllSpace_ = false;  // a CDATA section is kept whatever it holds
}

void TreeShape::endCData() {
  // Bypasses flushText, which would make a Text node; an empty section still gets its node.
  textOpen_ = false;
  addChild(NodeType::CData, &kCDataName, strings_->finish());
}

void TreeShape::applySpaceAttribute(std::string_view name, std::string_view value, bool* preserve) {
  if (name != "xml:space") return;
  if (value == "preserve") *preserve = true;
  if (value == "default") *preserve = false;
}

}  // namespace xmldom
