// What the reader's walks do with the nodes they reach, for a tool that
// tells model authors what a sync stores of their files: set as a
// TransferContext's walkObserver. A sync sets no observer and keeps its
// trace.
#pragma once

#include <string_view>
#include <vector>

#include "xmldom/XmlDom.h"

namespace orvend {

// Which walk reached a node: the model's walk, or the walk of one "var"
// element's descendants.
enum class WalkPart { Model, Variable };

class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  // The walk `part` reached node and takes the branch of keyword (the
  // element name it recognised); an empty keyword is the default branch,
  // whose node is not read and whose children are visited. Called before the
  // branch runs: the model walk's "var" comes before that variable's nodes.
  virtual void reached(WalkPart part, const xmldom::Node& node, std::string_view keyword) = 0;
};

// The element names each walk recognises, in the order it tries them (the
// variable walk's include "var", whose children it visits).
const std::vector<std::string_view>& modelElementNames();
const std::vector<std::string_view>& variableElementNames();

// What a walk's branch takes of an element it recognises by keyword: the
// text of its first child, the name and value of its last attribute. An
// unknown keyword reads nothing.
struct ElementReads {
  bool text;
  bool lastAttribute;
};
ElementReads modelElementReads(std::string_view keyword);
ElementReads variableElementReads(std::string_view keyword);

}  // namespace orvend
