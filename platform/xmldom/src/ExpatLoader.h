// Reads one file through expat and builds its tree in a document's arenas.
#pragma once

#include <cstdint>
#include <string>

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

// Parses the file at path (file-system bytes). Returns the document node, or
// null with *failure filled in. Either way the arenas may hold nodes; the
// caller clears them after a failure. stop (may be null) is asked before the
// file is opened and before each block read; true fails the load with
// kXmlLoadStopped.
// REQUIRES: failure != nullptr.
NodeImpl* loadFile(const std::string& path, StopCheck stop, NodeArena* nodes,
                   StringArena* strings, LoadFailure* failure);

}  // namespace xmldom
