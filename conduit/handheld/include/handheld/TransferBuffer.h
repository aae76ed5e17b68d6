// The one static buffer in which every log text of the database transfer is
// formatted, and in which the packers (Packers.h) lay out a single record on
// request; the transfer itself packs its records into its tables. Its size is
// the bound no record passes. It is zero when the conduit is loaded and lives
// as long as the conduit; its content stays valid only until the next
// packing or formatting. Not thread-safe, like the transfer.
#pragma once

#include <cstdint>

namespace orvend {

constexpr uint32_t kTransferBufferSize = 66000;

// The buffer's first byte; kTransferBufferSize bytes follow.
uint8_t* transferBuffer();

// Formats into the buffer, printf conventions, cut (never overrun) when the
// text would pass the buffer, and returns the NUL-terminated text.
const char* formatInTransferBuffer(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvend
