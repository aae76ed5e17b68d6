// The per-file loader the transfer driver calls for each listed model
// description. The model description reader implements it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/ModelTables.h"

namespace orvend {

// Loads the model description at path (Windows-1252 bytes, as the model list
// gives it) into context.pending, giving every record modelNumber. Returns 0
// when the file loaded: then, and only then, the PendingModel is complete and
// may be merged. Any other value: the file is unusable and is not merged.
int32_t loadModelFile(TransferContext& context, const char* path, uint16_t modelNumber);

// Tells the loader which paths the model-list walk may ask loadModelFile
// for, in list order, so that it can load them ahead; the walk may skip some
// but asks for none out of order. Every call is followed by endModelFiles
// before the next one.
// The workers walk ahead only for a context without a walk observer.
void expectModelFiles(const TransferContext& context, const std::vector<std::string>& paths);
// The walk is over: whatever was loaded ahead and not asked for is dropped.
void endModelFiles();

// True when the next file the walk asks for under path was already opened,
// read and parsed ahead of it: the walk's own check that the file can be
// opened is then answered. False when the loader does not know (not loaded
// yet, not loaded ahead, or its load failed): the walk checks for itself.
bool modelFileOpenedAhead(const char* path);

}  // namespace orvend
