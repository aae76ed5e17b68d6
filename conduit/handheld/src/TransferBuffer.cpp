/*
 * Holds the static buffer and formats log texts over whatever it contains.
 */
#include "handheld/TransferBuffer.h"

#include <cstdarg>
#include <cstdio>

namespace orvend {

namespace {
uint8_t gTransferBuffer[kTransferBufferSize];
}  // namespace

uint8_t* transferBuffer() { return gTransferBuffer; }

const char* formatInTransferBuffer(const char* format, ...) {
  char* text = reinterpret_cast<char*>(gTransferBuffer);
  va_list args;
  va_start(args, format);
  // Keeps at most 65999 characters plus the NUL. No argument may point into the buffer, since it
  // is overwritten while being read.
  const int n = std::vsnprintf(text, kTransferBufferSize, format, args);
  va_end(args);
  if (n < 0) text[0] = '\0';
  return text;
}

}  // namespace orvend
