// The two Sync Manager calls the conduit's reader and packers make, for a
// program that links them without a Sync Manager: orvend-check runs no sync.
#include <cstring>

#include "palm/SyncManager.h"

// The reader asks the Sync Manager whether a sync was cancelled, to stop a
// long load part way. The check runs no sync: there is nothing to cancel, and
// Ctrl-C ends it as it ends any command.
extern "C" int32_t syncCancelRequested(void) { return 0; }

// The tables the check fills hold their entries packed, as a sync's do; the
// packing asks the Sync Manager for the handheld's byte order, which is most
// significant byte first.
extern "C" uint16_t SyncHostToHHWord(uint16_t value) {
  uint16_t word;
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  std::memcpy(&word, bytes, 2);
  return word;
}
