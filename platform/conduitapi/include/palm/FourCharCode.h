// Creator IDs and database types: four characters held as one 32-bit value,
// the first character in the most significant byte. Shared by the handheld
// store, the host and every conduit.
#pragma once

#include <cstdint>

namespace palm {

// "Th01" as 0x54683031.
constexpr uint32_t fourCharCode(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

}  // namespace palm
