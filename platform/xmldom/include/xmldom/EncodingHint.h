// What to tell an author whose model file failed to load because it is not
// in the encoding it is read in. The sync's report and orvend-check say it
// alike.
#pragma once

#include <string>

#include "xmldom/Export.h"

namespace xmldom {

// A model file that declares no encoding is read as UTF-8, so one saved in a
// Windows code page fails at its first letter beyond ASCII. When the parse
// error at line, position (1-based, positions counting characters) of path
// lies at a byte that does not begin a UTF-8 character, and the file neither
// declares an encoding nor begins with a byte order mark: the line that says
// so and how to declare the encoding. Empty otherwise, also when the file
// cannot be read now.
XMLDOM_EXPORT std::string encodingHint(const std::string& path, int line, int position);

}  // namespace xmldom
