// The ';' lists inside the model texts: a value list's values and its codes,
// and the coefficients. Header-only, so that the tools that read the
// handheld's databases split them as the reader does.
#pragma once

#include <string_view>
#include <vector>

namespace orvend {

// Splits text at every ';' into fields: k semicolons give k + 1 fields, empty
// ones included, nothing trimmed; an empty text is one empty field. The
// fields view text.
inline std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t semi = text.find(';');
    fields.push_back(text.substr(0, semi));
    if (semi == std::string_view::npos) return fields;
    text.remove_prefix(semi + 1);
  }
}

}  // namespace orvend
