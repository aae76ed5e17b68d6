// The two mappings between a stored sync type and the action dialog's list.
#pragma once

#include <cstdint>

namespace orvend {

// 0, 1 -> 0; 2 -> 2; 3 -> 1; anything above 3 (taken as unsigned) -> 3.
int32_t actionIndexForSyncType(int32_t syncType);
// 0 -> 0; 1 -> 3; 2 -> 2; anything else -> 6 (do nothing).
int32_t syncTypeForActionIndex(int32_t actionIndex);

}  // namespace orvend
