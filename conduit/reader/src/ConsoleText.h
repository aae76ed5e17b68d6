// The trace and the parse results reach the console as UTF-8, while the
// reader's texts are Windows-1252 and the component's strings UTF-16.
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

// True when every unit of wide is below 0x80.
bool isAscii(std::u16string_view wide);

}  // namespace orvend
