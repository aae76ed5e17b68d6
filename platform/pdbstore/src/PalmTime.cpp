// The handheld's clock: seconds since 1904-01-01, pinned by SOURCE_DATE_EPOCH
// so that two runs over the same input write identical files.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "pdbstore/PdbFile.h"

namespace pdbstore {
namespace {

// SOURCE_DATE_EPOCH as Unix seconds; false when unset or not a plain number.
bool pinnedUnixTime(uint64_t* seconds) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *seconds = v;
  return true;
}

}  // namespace

uint32_t palmNow() {
  uint64_t unixSeconds = 0;
  if (!pinnedUnixTime(&unixSeconds)) {
    const time_t now = time(nullptr);
    unixSeconds = now > 0 ? uint64_t(now) : 0;
  }
  const uint64_t palm = unixSeconds + kPalmEpochOffset;
  // The field is 32 bits and runs out in 2040; hold at its last second.
  return palm > UINT32_MAX ? UINT32_MAX : uint32_t(palm);
}

}  // namespace pdbstore
