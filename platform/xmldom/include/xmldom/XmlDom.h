// The XML component: a DOM document that loads a file synchronously and shows
// it as a tree of nodes, each with its name, its value (a string or no
// string), its first child and its next sibling, and for an element its
// attributes in document order. Component strings are UTF-16; the tree holds
// its texts as UTF-8, which the borrowed views below show as they are.
//
// Calls return an HResult: 0 (kOk) on success, 1 (kFalse) when there is
// nothing to give (no child, no sibling, no attribute map, no further
// attribute; the out-pointer is then null), negative on failure.
//
// Every node belongs to its Document and lives as long as it; a Node pointer
// is a borrowed handle, released by simply dropping it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xmldom/Export.h"

namespace xmldom {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kFail = static_cast<HResult>(0x80004005);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kPointer = static_cast<HResult>(0x80004003);
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);

// A component string (BSTR stand-in).
using WString = std::u16string;

enum class VarType : uint16_t { Empty = 0, Null = 1, BStr = 8 };

// A node value or a load source: a string or no string.
struct Variant {
  VarType type = VarType::Empty;
  WString bstr;
};

enum class NodeType : uint8_t {
  Element = 1,
  Attribute = 2,
  Text = 3,
  CData = 4,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9,
  DocumentType = 10,
};

class NamedNodeMap;

class XMLDOM_EXPORT Node {
 public:
  virtual ~Node() = default;
  virtual NodeType nodeType() const = 0;
  // "#document", "#text", "#cdata-section", "#comment", an element's or
  // attribute's name as written, a processing instruction's target, the
  // document type's name.
  virtual HResult getNodeName(WString* name) const = 0;
  // BStr for text, CDATA, comment, processing instruction and attribute
  // nodes; Null for the document, elements and the document type.
  virtual HResult getNodeValue(Variant* value) const = 0;
  // The name and the string value as the two calls above give them, in
  // UTF-8 and borrowed from the document: valid as long as its tree. The
  // value is empty for a node whose value is Null.
  virtual std::string_view nodeNameView() const = 0;
  virtual std::string_view nodeValueView() const = 0;
  // An attribute has neither children nor siblings: read it through its map.
  virtual HResult getFirstChild(const Node** child) const = 0;
  virtual HResult getNextSibling(const Node** sibling) const = 0;
  // Elements only; kFalse and null for every other node.
  virtual HResult getAttributes(std::unique_ptr<NamedNodeMap>* map) const = 0;
};

// An element's attributes, read one after the other in document order.
class XMLDOM_EXPORT NamedNodeMap {
 public:
  virtual ~NamedNodeMap() = default;
  virtual HResult nextNode(const Node** attribute) = 0;
};

// Parse error codes (ParseError::getErrorCode). A document that expat finds
// malformed gives kXmlSyntaxBase plus expat's own error number (for example
// kXmlSyntaxBase + 7, a mismatched tag; + 43, entity expansion beyond the
// amplification limit); the conditions below have codes of their own.
constexpr int32_t kXmlSyntaxBase = static_cast<int32_t>(0xC00CE500);
constexpr int32_t kXmlOpenFailed = static_cast<int32_t>(0xC00CE5F0);     // line 0
constexpr int32_t kXmlReadFailed = static_cast<int32_t>(0xC00CE5F1);     // line 0
constexpr int32_t kXmlEmptyDocument = static_cast<int32_t>(0xC00CE5F2);  // 0 bytes; line 0
constexpr int32_t kXmlTooDeep = static_cast<int32_t>(0xC00CE5F3);  // more than kMaxDepth levels
// A reference to an external entity, or to an entity whose declaration could
// only lie in the external DTD; neither is ever read.
constexpr int32_t kXmlExternalEntity = static_cast<int32_t>(0xC00CE5F4);
constexpr int32_t kXmlNoMemory = static_cast<int32_t>(0xC00CE5F5);
constexpr int32_t kXmlBadSource = static_cast<int32_t>(0xC00CE5F6);  // the path holds a NUL
// The document's stop check (Document::setStopCheck) stopped the load; line 0.
constexpr int32_t kXmlLoadStopped = static_cast<int32_t>(0xC00CE5F7);

// Asked while a document loads, on the loading thread: true stops the load.
// It must be cheap and safe to call from any thread.
using StopCheck = bool (*)();

// The deepest element nesting a document may have (the root element is at
// depth 1). Whoever walks the tree recursively may rely on it.
constexpr int kMaxDepth = 256;

// The outcome of a document's last load. The reason is one sentence ending
// with "\n", such as "Mismatched tag\n" or "The file could not be opened: No
// such file or directory\n". Before any load the code is 0 and the rest empty.
class XMLDOM_EXPORT ParseError {
 public:
  virtual ~ParseError() = default;
  virtual HResult getErrorCode(int32_t* code) const = 0;  // 0: parsed
  virtual HResult getReason(WString* reason) const = 0;   // a sentence and a line end
  virtual HResult getLine(int32_t* line) const = 0;       // from 1; 0 when none
  virtual HResult getLinepos(int32_t* pos) const = 0;     // characters, from 1; 0 with line 0
  virtual HResult getUrl(WString* url) const = 0;         // the path as given
};

class XMLDOM_EXPORT Document {
 public:
  virtual ~Document() = default;
  // Recorded only: load always reads the file before it returns.
  virtual HResult putAsync(bool async) = 0;
  // Loads the file whose path source.bstr holds (converted to the file
  // system's bytes through the ANSI code page). Returns kOk whether or not the
  // document parsed; *success tells which, and getParseError says why. The
  // previous tree goes, even when this load fails. Returns kInvalidArg when
  // source holds no string. success may be null.
  virtual HResult load(const Variant& source, bool* success) = 0;
  // Makes every later load ask check before it opens the file and again at
  // least once for each MiB it reads; when check says true, the load stops
  // there and fails with kXmlLoadStopped ("The load was stopped before the
  // end of the document"), leaving no tree. Null (the default) never stops.
  virtual void setStopCheck(StopCheck check) = 0;
  virtual HResult getParseError(std::unique_ptr<ParseError>* error) const = 0;
  // Whether the next loads note where each element's start tag begins (off
  // at first). Noting them costs time and memory: a tool that reports on a
  // document's elements asks for them, a sync does not.
  virtual HResult putKeepPositions(bool keep) = 0;
  // Where element's start tag begins ("<"): the line from 1, the column in
  // characters from 1. kFalse, with both 0, for a node whose position was
  // not kept (any node but an element, or a load without positions).
  // REQUIRES: line, column != nullptr (else kPointer).
  virtual HResult getPosition(const Node* element, int32_t* line, int32_t* column) const = 0;
  // The document node ("#document"); null with kFail until a load succeeded.
  virtual HResult queryNode(const Node** node) const = 0;
};

// Creates an empty document. REQUIRES: document != nullptr.
XMLDOM_EXPORT HResult createDocument(std::unique_ptr<Document>* document);

}  // namespace xmldom
