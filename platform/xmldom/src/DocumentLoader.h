// Loading a document from a file: the one place that opens the file, reads
// its start once and chooses the builder. A plain document (Prolog.h) goes
// to libxml2's quicker builder (LibxmlLoader.h); every other one, and any
// the quick builder leaves, to expat's (ExpatLoader.h), which reads the file
// from its start and says what is wrong where a document is malformed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
// whichever builder reads the document. Only a regular file is read.
// REQUIRES: failure != nullptr.
NodeImpl* loadFile(const std::string& path, StopCheck stop, NodeArena* nodes, StringArena* strings,
                   LoadFailure* failure, PositionMap* positions = nullptr);

// Whether stop (may be null) asks to stop the load.
inline bool stopRequested(StopCheck stop) { return stop != nullptr && stop(); }

// The failures a load ends with, on line 0 unless the caller says where.
void fail(LoadFailure* failure, int32_t code, WString reason);
// "<what><the C library's text for error>", as a sentence; the text is the
// English one, whatever the process's locale.
void failFromErrno(LoadFailure* failure, int32_t code, const char* what, int error);
void failStopped(LoadFailure* failure);
// A C library or expat message as a sentence: capital first letter, line end
// after it.
WString sentence(std::string_view message);

}  // namespace xmldom
