// The shape both loaders give a document's tree, as the platform's DOM shows
// it: each node the last child of the open element, adjacent character data
// joined into one text node, a CDATA section a node of its own, and text
// made only of white space dropped outside xml:space="preserve".
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "Arena.h"
#include "NodeImpl.h"

namespace xmldom {

// The names of the nodes that have no name of their own; a node keeps a
// pointer to its name, so these live as long as the program.
inline constexpr std::string_view kTextName = "#text";
inline constexpr std::string_view kCDataName = "#cdata-section";
inline constexpr std::string_view kCommentName = "#comment";
inline constexpr std::string_view kDocumentName = "#document";

// XML's white space.
inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class TreeShape {
 public:
  // tooLong(context) is called, and the node left out, for a value longer
  // than a node holds (NodeImpl::kMaxValueLength).
  TreeShape(NodeArena* nodes, StringArena* strings, void (*tooLong)(void*), void* context)
      : nodes_(nodes), strings_(strings), tooLong_(tooLong), context_(context) {}

  NodeArena& nodes() const { return *nodes_; }
  StringArena& strings() const { return *strings_; }

  // Creates the document node, the first open one.
  NodeImpl* startDocument();
  // The depth a new element gets: the document and the open elements.
  size_t depth() const { return frames_.size(); }
  // Whether white space is kept inside the open element.
  bool preservesSpace() const { return frames_.back().preserveSpace; }
  // Links element (its attributes set) under the open node and opens it.
  void openElement(NodeImpl* element, bool preserveSpace);
  // Ends the text, then the innermost element.
  void closeElement();

  // False, after tooLong, when value is longer than a node holds.
  bool fits(std::string_view value);
  // Links a new node under the open one.
  void addChild(NodeType type, const std::string_view* name, std::string_view value = {});
  // A copy of text among the document's strings.
  std::string_view store(std::string_view text);
  // The XML declaration, as the processing instruction "xml" whose value is
  // version="1.0" encoding="UTF-8" standalone="yes", each part only when the
  // declaration has it (a null version or encoding, a negative standalone:
  // not written).
  void addDeclaration(const char* version, const char* encoding, int standalone);

  // Character data, joined to the data right before it.
  void appendText(const char* text, size_t length);
  // Ends the data gathered: a text node, or nothing for white space outside
  // xml:space="preserve".
  void flushText();
  // A CDATA section: its text comes through appendText, and it is kept
  // whatever it holds.
  void startCData();
  void endCData();

  // What an attribute does to the white space of its element: *preserve
  // set by xml:space="preserve" or "default", left alone by any other.
  static void applySpaceAttribute(std::string_view name, std::string_view value, bool* preserve);

 private:
  struct Frame {
    NodeImpl* node;
    NodeImpl* lastChild;
    bool preserveSpace;
  };

  void link(NodeImpl* node);

  NodeArena* nodes_;
  StringArena* strings_;
  void (*tooLong_)(void*);
  void* context_;
  std::vector<Frame> frames_;  // the document, then each open element
  bool textOpen_ = false;      // character data is being gathered in strings_
  bool textAllSpace_ = true;
};

}  // namespace xmldom
