// The per-file loader the transfer driver calls for each listed model
// description. The model description reader implements it.
#pragma once

#include <cstdint>

namespace orvend {

// Loads the model description at path (Windows-1252 bytes, as the model list
// gives it) into the PendingModel, giving every record modelNumber. Returns 0
// when the file loaded: then, and only then, the PendingModel is complete and
// may be merged. Any other value: the file is unusable and is not merged.
int32_t loadModelFile(const char* path, uint16_t modelNumber);

}  // namespace orvend
