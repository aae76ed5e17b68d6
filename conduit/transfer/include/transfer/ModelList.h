// The entries of the model list "XMLFiles.txt", as the transfer reads them.
#pragma once

#include <string_view>
#include <vector>

namespace orvend {

// The list's entries: the lines up to the first empty one or the end of the
// text, each without its line end. A CR right before a LF belongs to the line
// end, so a list written with CR LF reads as one written with LF. An empty
// first line therefore means an empty list. The views point into text.
std::vector<std::string_view> modelListEntries(std::string_view text);

}  // namespace orvend
