// The transfer: from the model list "XMLFiles.txt" in the conduit's folder to
// the five handheld databases. Runs on the thread that calls OpenConduit, one
// transfer at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "palm/ConduitApi.h"

namespace orvend {

// The name of the model list file, found in the conduit's folder.
constexpr const char kModelListName[] = "XMLFiles.txt";

// Loads every model the list in props.folderPath names and replaces the five
// handheld databases by the resulting tables (Th01, Th02, Th03, Th05, Th06),
// stopping at the first database that fails. Only folderPath is read.
// Returns 0 when the transfer ran to its end (also with nothing to transfer),
// 1 when the model list cannot be opened or read to its end (then nothing is
// loaded and no database opened), otherwise the failing database's result.
// At its return no record, text or list of the transfer is left.
int32_t runTransfer(const SyncRunProperties& props);

// readModelList's results.
enum : int32_t {
  kListRead = 0,        // read whole and walked
  kListUnreadable = 1,  // a read failed: nothing was loaded
};

// Reads the open model list whole and fills the ModelTables: one model file
// per line, in order, up to the first empty line or the end of the file (a CR
// before a line end is dropped). A file that cannot be opened, fails to load,
// or would overflow what the handheld can hold is logged and skipped, and
// takes no model number. Each line after an empty line that holds more than
// blanks is logged as not read. Returns kListRead, or kListUnreadable with
// the read's errno in *readError (nothing loaded, nothing logged).
// REQUIRES: file open for reading; readError != nullptr.
int32_t readModelList(FILE* file, int* readError);

}  // namespace orvend
