// Single-byte encodings a document may declare beyond the ones the parser
// knows itself: Windows-1252 by the code page's own table, every other
// single-byte code page the C library's iconv knows by a table read from
// iconv once, at its first use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace xmldom {

// For each byte, the Unicode code point it stands for, or -1 when the
// encoding leaves the byte undefined.
using ByteTable = std::array<int32_t, 256>;

// The table of the encoding named name (compared without regard to case),
// or null when the name is malformed, unknown, or names an encoding that is
// not one code point per byte (multi-byte, stateful). A table, once built,
// lives as long as the process. Thread-safe.
const ByteTable* byteEncodingTable(std::u16string_view name);

}  // namespace xmldom
