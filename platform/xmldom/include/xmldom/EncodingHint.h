// What to tell an author whose document failed to load because it is not in
// the encoding it is read in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xmldom/Export.h"

namespace xmldom {

// For a document (its bytes) whose load failed on line errorLine: when it
// declares no encoding (no byte order mark, no encoding in an XML
// declaration), so that it is read as UTF-8, and that line holds bytes that
// are not UTF-8, one sentence (no line end) that says so and how to declare
// the encoding. Empty otherwise.
XMLDOM_EXPORT std::string undeclaredEncodingHint(std::string_view bytes, int32_t errorLine);

}  // namespace xmldom
