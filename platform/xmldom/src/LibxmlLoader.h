// The quick way to load a plain document: libxml2's SAX2 parser (the parser
// of xmllint) building the same tree as expat's events do. "Plain" is UTF-8
// (no encoding declared, or UTF-8), and no document type; anything else, and
// any document libxml2 refuses or this builder stops for, is left to the
// expat loader, which then reads the file from its start and gives the tree
// or the parse error that documents always had.
#pragma once

#include <sys/types.h>

#include "Arena.h"
#include "NodeImpl.h"
#include "xmldom/XmlDom.h"

namespace xmldom {

// Whether stop (may be null) asks to stop the load.
inline bool stopRequested(StopCheck stop) { return stop != nullptr && stop(); }

// Parses the open file fd (at offset 0) into the arenas. Returns the
// document node, or null when the quick way does not apply or did not get
// through: the arenas may then hold nodes (the caller clears them) and fd is
// at some offset (the caller seeks back to 0). stop (may be null) is asked
// before each block read; when it says true the parse ends there, null is
// returned and *stopped set: the load is over, not left to expat.
// REQUIRES: stopped != nullptr.
NodeImpl* loadPlainDocument(int fd, off_t fileSize, StopCheck stop, NodeArena* nodes,
                            StringArena* strings, bool* stopped);

}  // namespace xmldom
