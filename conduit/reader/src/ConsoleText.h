// The trace and the parse results reach the console as UTF-8, while the
// reader's texts are Windows-1252, the component's strings UTF-16 and the
// document's own strings UTF-8.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "xmldom/XmlDom.h"

namespace orvend {

// Returns ansi as UTF-8 for the trace. A pure ASCII text is returned in
// place; otherwise it is converted into *scratch, which must outlive the use
// of the result.
std::string_view consoleText(const std::string& ansi, std::string* scratch);

// The same for a component string, always converted into *scratch.
const char* consoleText(std::u16string_view wide, std::string* scratch);

// The same for a component string that holds a path the reader converted
// from ANSI: shown as the HotSync log shows a path, its bytes as they are
// when they are UTF-8 (the file system's), else as Windows-1252.
const char* consolePath(std::u16string_view wide, std::string* scratch);

// Writes the pieces to standard output one after the other: a line of the
// trace, the bytes printf would write for "%s%s..." with no format to parse
// (the trace has some 200,000 of them for 200 models). No piece holds a NUL:
// a document's texts cannot, nor their Windows-1252 forms.
// While a TraceCapture is alive on the calling thread, the pieces are
// appended to its text instead.
void printPieces(std::initializer_list<std::string_view> pieces);

// Collects what printPieces would write from this thread, for as long as it
// lives: a walk run ahead on a load-ahead worker keeps its trace until the
// walk's thread writes it, in list order. Captures do not nest.
class TraceCapture {
 public:
  // Whether captures work here (the system gave the thread-local slot they
  // need).
  static bool available();
  explicit TraceCapture(std::string* into);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
};

// True when every byte of text is below 0x80.
bool isAscii(std::string_view text);

}  // namespace orvend
