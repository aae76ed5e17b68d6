// The builder of every document the quick one leaves: expat's events build
// its tree in a document's arenas, and expat's errors say what is wrong.
#pragma once

#include <sys/types.h>

#include "Arena.h"
#include "DocumentLoader.h"
#include "NodeImpl.h"
#include "xmldom/XmlDom.h"

namespace xmldom {

// Parses the open file fd from its start into the arenas (fileSize sizes the
// reads). Returns the document node, or null with *failure filled in; either
// way the arenas may hold nodes, which the caller clears after a failure.
// stop (may be null) is asked before each block read. With positions, the
// start of every element goes into it.
// REQUIRES: failure != nullptr.
NodeImpl* buildWithExpat(int fd, off_t fileSize, StopCheck stop, NodeArena* nodes,
                         StringArena* strings, LoadFailure* failure, PositionMap* positions);

}  // namespace xmldom
