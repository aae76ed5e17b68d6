// The known name an author most likely meant by a name the reader does not
// know.
#pragma once

#include <string_view>
#include <vector>

namespace check {

// The number of single-character insertions, deletions and replacements
// that turn a into b, ignoring ASCII case.
size_t editDistance(std::string_view a, std::string_view b);

// The candidate closest to name when it is a likely typo of it: the same
// but for case, or within one edit for a name of up to four characters and
// two edits for a longer one. Empty when none is that close; the first of
// equally close ones.
using NameList = std::vector<std::string_view>;
std::string_view nearestName(std::string_view name, const NameList& a, const NameList& b = {});

}  // namespace check
