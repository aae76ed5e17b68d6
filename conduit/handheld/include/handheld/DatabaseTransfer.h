// Replacing the content of one handheld database by one table of the
// ModelTables, through the Sync Manager, reporting to the HotSync log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "handheld/HandheldDatabases.h"
#include "transfer/ModelTables.h"

namespace orvend {

// One database of the transfer: its name, type and texts, and the table of
// the ModelTables it receives.
struct TargetDatabase {
  const HandheldDatabase* database;
  PackedTable ModelTables::*table;
};

// Th01, Th02, Th03, Th05, Th06: the order in which they are written.
const std::array<TargetDatabase, 5>& targetDatabases();

// Opens the target's database (creating it when missing), purges it, writes
// its table's records in order, releasing each block of them right after
// their write attempts, and closes it. Returns 0 when the close succeeded,
// otherwise the failed open's, create's or close's result. A failed purge or
// write is logged and leaves the result to the close. Records never reached
// (open, create or purge failed) stay in the table.
int32_t copyTableToHandheld(const TargetDatabase& target, ModelTables& tables);

// Logs a failed open of databaseName as one logError entry naming the
// database and the code.
void logOpenFailure(int32_t code, const char* databaseName);

}  // namespace orvend
