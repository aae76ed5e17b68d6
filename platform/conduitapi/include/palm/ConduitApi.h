// The records that the HotSync host owns and hands to a conduit's exports,
// and the signatures of those exports. Host and conduit both include this
// header; the conduit reads and writes the records only at the offsets fixed
// here.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Sync type codes the host passes in SyncRunProperties::syncType and stores in
// SyncActionPreference::syncType.
enum : int32_t {
  kSyncTypeFast = 0,
  kSyncTypeSlow = 1,
  kSyncTypeHandheldOverwritesDesktop = 2,
  kSyncTypeDesktopOverwritesHandheld = 3,
  kSyncTypeDoNothing = 6,
};

// One HotSync run, as handed to OpenConduit. The host owns it.
struct SyncRunProperties {
  int32_t syncType;      // OFFSET 0
  char folderPath[256];  // OFFSET 4: NUL-terminated, ends with '/'
};
static_assert(offsetof(SyncRunProperties, syncType) == 0);
static_assert(offsetof(SyncRunProperties, folderPath) == 4);

// Input of GetConduitInfo for the name (kind 0).
struct InfoRequest {
  int32_t version;  // OFFSET 0: 1
  int32_t size;     // OFFSET 4: 80
  uint8_t rest[72];
};
static_assert(sizeof(InfoRequest) == 80);
static_assert(offsetof(InfoRequest, size) == 4);

// GetConduitInfo kinds.
enum : int32_t {
  kConduitInfoName = 0,
  kConduitInfoMfcVersion = 1,
  kConduitInfoDefaultAction = 2,
};

// The conduit's stored sync action, handed to ConfigureConduit. The first
// 516 bytes belong to the host.
struct SyncActionPreference {
  uint8_t hostData[516];
  int32_t permanence;  // OFFSET 516: 0 on entry; 1 permanent, 2 next sync only
  int32_t syncType;    // OFFSET 520
};
static_assert(offsetof(SyncActionPreference, permanence) == 516);
static_assert(offsetof(SyncActionPreference, syncType) == 520);
static_assert(sizeof(SyncActionPreference) >= 524);

enum : int32_t {
  kPermanenceNone = 0,
  kPermanencePermanent = 1,
  kPermanenceNextSyncOnly = 2,
};

// The five exports every conduit library carries, looked up by name.
typedef int32_t (*GetConduitNameFn)(char* name, uint16_t size);
typedef uint32_t (*GetConduitVersionFn)(void);
typedef int32_t (*OpenConduitFn)(void* parent, SyncRunProperties* props);
typedef int32_t (*GetConduitInfoFn)(int32_t kind, void* request, void* out,
                                    uint32_t* outSize);
typedef int32_t (*ConfigureConduitFn)(SyncActionPreference* pref);

}  // extern "C"
