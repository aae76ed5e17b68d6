// The conduit library's five entry points, the only symbols liborvendsync.so
// exports. The HotSync host looks them up by name (see palm/ConduitApi.h for
// the records they take). Each runs with the library's own module state made
// current and restores the caller's on return.
#pragma once

#include <cstdint>

#include "palm/ConduitApi.h"

#define ORVEND_EXPORT __attribute__((visibility("default")))

extern "C" {

// Fills all `size` bytes of name with NULs, then copies at most size - 1
// characters of "Orvend.Models". A size of 0 (or a null name) writes nothing.
// Returns 0.
ORVEND_EXPORT int32_t GetConduitName(char* name, uint16_t size);

// Returns 257: version 1.1.
ORVEND_EXPORT uint32_t GetConduitVersion(void);

// One HotSync run. parent is ignored; props is the host's, read and not
// written. Returns 0, the Sync Manager's registration error, the transfer's
// result, or kConduitNotReady.
ORVEND_EXPORT int32_t OpenConduit(void* parent, SyncRunProperties* props);

// Answers the host's questions (kinds in palm/ConduitApi.h). Returns 0 or
// one of the kInfo... codes; on an error nothing is written.
ORVEND_EXPORT int32_t GetConduitInfo(int32_t kind, void* request, void* out, uint32_t* outSize);

// Shows the action dialog preselected from pref->syncType. Returns 0 when the
// user confirmed (pref->syncType and pref->permanence written), else -1
// (pref->permanence 0, pref->syncType unchanged).
ORVEND_EXPORT int32_t ConfigureConduit(SyncActionPreference* pref);

}  // extern "C"

// Results of GetConduitInfo.
enum : int32_t {
  kInfoBadKind = 4208,         // 0x1070: the kind is not 0, 1 or 2
  kInfoNullOutput = 4209,      // 0x1071
  kInfoBadOutputSize = 4211,   // 0x1073: kind 1 or 2 with a size other than 4,
                               // or kind 0 with a size of 0
  kInfoNoRequest = 4212,       // 0x1074: kind 0 without an InfoRequest
  kInfoBadRequest = 4213,      // 0x1075: version not 1 or size not 80
  kInfoNullOutputSize = 4215,  // 0x1077
};

// Returned by OpenConduit and GetConduitInfo when the library's application
// did not initialise (ConfigureConduit then returns -1 without a dialog).
constexpr int32_t kConduitNotReady = -2;
