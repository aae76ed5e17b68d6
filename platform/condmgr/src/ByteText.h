// How a text of arbitrary bytes is stored in the registry's JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace condmgr {

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF): exactly what a JSON string can carry as it is.
bool isValidUtf8(std::string_view bytes);

// Valid UTF-8 becomes a JSON string; anything else {"hex": "<two digits a byte>"}.
nlohmann::ordered_json encodeText(std::string_view bytes);

// The inverse of encodeText. Returns false, leaving *out alone, for any other
// JSON value and for a text that would hold a NUL.
bool decodeText(const nlohmann::ordered_json& value, std::string* out);

}  // namespace condmgr
