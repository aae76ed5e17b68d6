// The trace and the parse results reach the console as UTF-8, while the
// reader's texts are Windows-1252, the component's strings UTF-16 and the
// document's own strings UTF-8.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "transfer/ModelTables.h"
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
// a document's texts cannot, nor their Windows-1252 forms. With
// context.traceInto set the pieces are appended there instead (a walk run
// ahead on a load-ahead worker keeps its trace until the list's thread
// writes it, in list order); with traceShown false nothing is written.
void printPieces(const TransferContext& context, std::initializer_list<std::string_view> pieces);

// True when every byte of text is below 0x80.
bool isAscii(std::string_view text);

}  // namespace orvend
