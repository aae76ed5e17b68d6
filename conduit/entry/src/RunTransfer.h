// The transfer the conduit runs for the desktop-overwrites-handheld action.
#pragma once

#include <cstdint>

#include "palm/ConduitApi.h"

namespace orvend {

// Reads folderPath's model list and rewrites the five handheld databases.
// Returns 0, 1 when the model list cannot be opened, or a writer's error.
int32_t runTransfer(const SyncRunProperties& props);

}  // namespace orvend
