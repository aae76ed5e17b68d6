// Decoding the records of the five databases into the conduit's own record
// types. Decoding goes through the conduit's record layouts, the same
// definitions its packers write by.
#pragma once

#include <string>
#include <string_view>

#include "transfer/ModelTables.h"

namespace inspect {

// Each returns true, or false with *error saying what is wrong with the
// bytes (too short, a text without its zero byte, bytes after the last text).
// Texts come back as they are on the handheld (Windows-1252), always present.
bool decodeModelRecord(std::string_view bytes, orvend::ModelRecord* out, std::string* error);
bool decodeNumberedText(std::string_view bytes, orvend::NumberedText* out, std::string* error);
bool decodeVariableRecord(std::string_view bytes, orvend::VariableRecord* out, std::string* error);
bool decodeValueItem(std::string_view bytes, orvend::ValueItem* out, std::string* error);

}  // namespace inspect
