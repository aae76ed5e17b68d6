// The CRC-32 of the zlib polynomial, as zlib's crc32() computes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdbstore {

// crc continued over n bytes at bytes. Where the processor multiplies
// without carries (PCLMULQDQ), blocks of 16 bytes are folded that way, some
// two and a half times as fast as zlib's tables (32 MiB, the large set's
// databases: 2.1 against 5.3 ms); the rest, and every byte elsewhere, by
// zlib.
uint32_t crc32Continued(uint32_t crc, const uint8_t* bytes, size_t n);

}  // namespace pdbstore
