// GetConduitName, GetConduitVersion, GetConduitInfo and OpenConduit.
#include <algorithm>
#include <cstring>

#include "entry/ConduitApp.h"
#include "entry/ConduitExports.h"
#include "palm/HotSyncLog.h"
#include "palm/SyncManager.h"
#include "transfer/TransferDriver.h"

namespace {

constexpr uint32_t kConduitVersion = 0x101;    // 1.1
constexpr uint32_t kFrameworkVersion = 0x500;  // what kind 1 answers
constexpr uint32_t kDefaultSyncAction = 0;     // what kind 2 answers
constexpr int32_t kRequestVersion = 1;
constexpr int32_t kRequestSize = 80;

// Copies at most size - 1 characters of the display name into out, and a
// NUL after them. REQUIRES: size > 0.
void copyDisplayName(char* out, size_t size) {
  // The name has 13 characters, so a size of 14 or more takes it whole, while 6 gives "Orven" and
  // the NUL. A size of 0 would wrap around in size - 1 and let the copy run past the buffer.
  size_t n = std::min(size - 1, sizeof(orvend::kConduitDisplayName) - 1);
  std::memcpy(out, orvend::kConduitDisplayName, n);
  out[n] = '\0';
}

// Copies bytewise because out comes from the host as an untyped pointer that need not be aligned
// for a 32-bit store.
void storeU32(void* out, uint32_t value) { std::memcpy(out, &value, sizeof value); }

// Checks the request before the output size, so a bad request is reported even when outSize is 0.
int32_t infoName(const void* request, void* out, uint32_t outSize) {
  if (request == nullptr) return kInfoNoRequest;
  int32_t version, size;
  std::memcpy(&version, static_cast<const char*>(request) + offsetof(InfoRequest, version),
              sizeof version);
  std::memcpy(&size, static_cast<const char*>(request) + offsetof(InfoRequest, size), sizeof size);
  if (version != kRequestVersion || size != kRequestSize) return kInfoBadRequest;
  // No room even for the NUL: nothing is written, and the caller learns so.
  if (outSize == 0) return kInfoBadOutputSize;
  // Bytes after the NUL keep their old content, unlike in GetConduitName.
  copyDisplayName(static_cast<char*>(out), outSize);
  return 0;
}

int32_t infoWord(uint32_t value, void* out, uint32_t outSize) {
  // The size must match exactly; a larger buffer is refused too.
  if (outSize != sizeof(uint32_t)) return kInfoBadOutputSize;
  storeU32(out, value);
  return 0;
}

}  // namespace

extern "C" {

int32_t GetConduitName(char* name, uint16_t size) {
  desktopui::ModuleStateGuard guard(orvend::conduitModule());
  if (name == nullptr || size == 0) return 0;
  // Clearing first leaves the whole tail NUL: with a size of 20, the 13 characters are followed by
  // 7 NULs.
  std::memset(name, 0, size);
  copyDisplayName(name, size);
  return 0;
}

uint32_t GetConduitVersion(void) {
  desktopui::ModuleStateGuard guard(orvend::conduitModule());
  return kConduitVersion;
}

int32_t GetConduitInfo(int32_t kind, void* request, void* out, uint32_t* outSize) {
  desktopui::ModuleStateGuard guard(orvend::conduitModule());
  // Readiness comes before the argument checks, so an unready library gives this code whatever was
  // passed.
  if (!orvend::conduitReady()) return kConduitNotReady;
  if (out == nullptr) return kInfoNullOutput;
  // Must precede the switch, whose cases read *outSize. An unknown kind is reported only once both
  // pointers are present.
  if (outSize == nullptr) return kInfoNullOutputSize;
  switch (kind) {
    case kConduitInfoName:
      return infoName(request, out, *outSize);
    case kConduitInfoMfcVersion:
      return infoWord(kFrameworkVersion, out, *outSize);
    case kConduitInfoDefaultAction:
      return infoWord(kDefaultSyncAction, out, *outSize);
    default:
      return kInfoBadKind;
  }
}

int32_t OpenConduit(void* /*parent*/, SyncRunProperties* props) {
  desktopui::ModuleStateGuard guard(orvend::conduitModule());
  if (!orvend::conduitReady() || props == nullptr) return kConduitNotReady;
  // Decided before registering, so this return has no handle to release.
  if (props->syncType == kSyncTypeDoNothing) {
    addLogEntry("Orvend - sync configure to Do Nothing", logPlain, 0);
    return 0;
  }
  ConduitHandle handle = 0;
  int32_t rc = registerWithSyncManager(&handle);
  // A refused registration ends the run before the start entry, leaving the log without a start or
  // an end from here.
  if (rc != 0) return rc;
  addLogEntry("", logSyncStart, 0);
  int32_t result = 0;
  // Any other sync type leaves result at 0, so the run is logged as started and ended without a
  // transfer.
  if (props->syncType == kSyncTypeDesktopOverwritesHandheld) result = orvend::runTransfer(*props);
  addLogEntry(orvend::kConduitDisplayName, result == 0 ? logSyncEnd : logSyncFailed, 0);
  // Reached after a failed transfer as well, so each successful registration is paired with one
  // release.
  unregisterFromSyncManager(handle);
  return result;
}

}  // extern "C"
