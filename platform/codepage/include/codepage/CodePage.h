// Code-page conversion: the desktop's ANSI code page is Windows-1252.
//
// Every byte converts to a UTF-16 unit and back unchanged: the five bytes
// Windows-1252 leaves undefined (81 8D 8F 90 9D) map to the C1 controls of the
// same value, as the platform's own conversion does. Back from UTF-16, every
// C1 control U+0080-U+009F gives the byte of its own value (so U+0080 gives
// 80, the byte of the euro sign). Any other UTF-16 unit the code page lacks
// becomes '?'.
#pragma once

#include <string>
#include <string_view>

#include "codepage/Export.h"

namespace codepage {

CODEPAGE_EXPORT std::u16string ansiToWide(std::string_view ansi);
CODEPAGE_EXPORT std::string wideToAnsi(std::u16string_view wide);

// For text shown on a console or written as JSON.
CODEPAGE_EXPORT std::string ansiToUtf8(std::string_view ansi);
// For an ANSI text that may be a path, shown on a console or in the log: a
// path carries the file system's bytes (UTF-8 here) and is shown as it is
// when it is valid UTF-8; any other text is read as Windows-1252.
CODEPAGE_EXPORT std::string ansiToDisplay(std::string_view ansi);
// A UTF-8 path for a message: as it is, or in double quotes with escapes
// (\", \\, \t, \r, \n, \xHH, \uHHHH) when part of it cannot be seen: a
// blank at either end, a control character, a byte order mark, a zero-width
// or no-break space, a line separator, or a byte that starts no UTF-8
// sequence. An empty path is shown as "".
CODEPAGE_EXPORT std::string quotedWhenInvisible(std::string_view path);
CODEPAGE_EXPORT std::string wideToUtf8(std::u16string_view wide);  // lone surrogates become U+FFFD
// Each character of utf8 as its Windows-1252 byte, '?' when the code page
// lacks it; also '?' for each byte that starts no valid UTF-8 sequence.
CODEPAGE_EXPORT std::string utf8ToAnsi(std::string_view utf8);
// Returns false (and leaves *wide unspecified) when utf8 is not valid UTF-8.
CODEPAGE_EXPORT bool utf8ToWide(std::string_view utf8, std::u16string* wide);

}  // namespace codepage
