// Reads one file through expat and builds its tree in a document's arenas.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Arena.h"
#include "NodeImpl.h"
#include "xmldom/XmlDom.h"

namespace xmldom {

// Why a load failed: the fields of the parse error object but its URL.
struct LoadFailure {
  int32_t code = 0;
  WString reason;  // a sentence ending with a line end
  int32_t line = 0;
  int32_t linepos = 0;
};

// Where an element's start tag begins: the line from 1, the column in
// characters from 1.
struct Position {
  int32_t line = 0;
  int32_t column = 0;
};
using PositionMap = std::unordered_map<const Node*, Position>;

// Parses the file at path (file-system bytes). Returns the document node, or
// null with *failure filled in. Either way the arenas may hold nodes; the
// caller clears them after a failure. stop (may be null) is asked before the
// file is opened and before each block read; true fails the load with
// kXmlLoadStopped. With positions, the start of every element goes into it,
// and expat reads the file whatever it holds (the quicker parser knows the
// end of a start tag only).
// REQUIRES: failure != nullptr.
NodeImpl* loadFile(const std::string& path, StopCheck stop, NodeArena* nodes,
                   StringArena* strings, LoadFailure* failure, PositionMap* positions = nullptr);

}  // namespace xmldom
