// The transfer: from the model list "XMLFiles.txt" in the conduit's folder to
// the five handheld databases. Runs on the thread that calls OpenConduit, one
// transfer at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "palm/ConduitApi.h"
#include "transfer/ModelTables.h"

namespace orvend {

// The name of the model list file, found in the conduit's folder.
constexpr const char kModelListName[] = "XMLFiles.txt";

// Loads every model the list in props.folderPath names and replaces the five
// handheld databases by the resulting tables (Th01, Th02, Th03, Th05, Th06),
// stopping at the first database that fails. Only folderPath is read.
// Returns 0 when the transfer ran to its end (also with nothing to transfer),
// 1 when the model list cannot be opened or read to its end (then nothing is
// loaded and no database opened), the Sync Manager's cancel result when the
// sync was cancelled before the databases were written (none is opened),
// otherwise the failing database's result.
// At its return no record, text or list of the transfer is left.
int32_t runTransfer(const SyncRunProperties& props);

// What became of readModelList's reading and walk; all zero when the list
// was read whole and walked to its end.
struct ListReading {
  int readError = 0;      // errno of a read that failed: nothing was loaded or logged
  int32_t cancelled = 0;  // the Sync Manager's cancel result: the walk stopped there
};

// Reads the open model list whole and fills the ModelTables: one model file
// per line, in order, up to the first empty line or the end of the file (a CR
// before a line end is dropped). A file that cannot be opened, fails to load,
// or would overflow what the handheld can hold is logged and skipped, and
// takes no model number. Each line after an empty line that holds more than
// blanks is logged as not read. Before each file, and when a load fails, the
// walk asks the Sync Manager whether the sync was cancelled, and stops at
// once when it was (the file being loaded is not reported). *outcome says
// how it ended. Fills context's tables through its PendingModel.
// REQUIRES: file open for reading; outcome != nullptr.
void readModelList(TransferContext& context, FILE* file, ListReading* outcome);

}  // namespace orvend
