// A conduit of the tests' own, not Orvend's: it writes one record into
// Orvend-Th01, as a conduit that goes wrong part way would, and returns 1.
// The host must keep nothing of a run that failed.
#include <cstring>

#include "palm/ConduitApi.h"
#include "palm/SyncManager.h"

extern "C" {

__attribute__((visibility("default"))) int32_t GetConduitName(char* name, uint16_t size) {
  if (name == nullptr || size < 8) return -1;
  std::strcpy(name, "Failing");
  return 0;
}

__attribute__((visibility("default"))) uint32_t GetConduitVersion(void) { return 0x101; }

__attribute__((visibility("default"))) int32_t GetConduitInfo(int32_t, void*, void*, uint32_t*) {
  return -1;
}

__attribute__((visibility("default"))) int32_t ConfigureConduit(SyncActionPreference*) {
  return -1;
}

__attribute__((visibility("default"))) int32_t OpenConduit(void*, SyncRunProperties*) {
  ConduitHandle conduit = 0;
  if (registerWithSyncManager(&conduit) != 0) return 1;
  DatabaseHandle db = 0;
  if (openHandheldDatabase("Orvend-Th01", 0, &db, kOpenModeReadWrite) == 0) {
    purgeHandheldDatabase(db);
    static const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    RecordWriteInfo record{};
    record.handle = db;
    record.length = sizeof bytes;
    record.bytes = bytes;
    writeHandheldRecord(&record);
    closeHandheldDatabase(db);
  }
  unregisterFromSyncManager(conduit);
  return 1;
}

}  // extern "C"
