// The trace and the parse results reach the console as UTF-8, while the
// reader's texts are Windows-1252, the component's strings UTF-16 and the
// document's own strings UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "xmldom/XmlDom.h"

namespace orvend {

// Returns ansi as a UTF-8 C string for printing with %s. A pure ASCII text is
// returned in place; otherwise it is converted into *scratch, which must
// outlive the use of the result.
const char* consoleText(const std::string& ansi, std::string* scratch);

// The same for a component string, always converted into *scratch.
const char* consoleText(std::u16string_view wide, std::string* scratch);

// The same for a component string that holds a path the reader converted
// from ANSI: shown as the HotSync log shows a path, its bytes as they are
// when they are UTF-8 (the file system's), else as Windows-1252.
const char* consolePath(std::u16string_view wide, std::string* scratch);

// A string of the document (UTF-8) as a C string, copied into *scratch.
const char* documentText(std::string_view utf8, std::string* scratch);

// True when every byte of text is below 0x80.
bool isAscii(std::string_view text);

}  // namespace orvend
