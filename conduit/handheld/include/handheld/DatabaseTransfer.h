// Replacing the content of one handheld database by one table of the
// ModelTables, through the Sync Manager, reporting to the HotSync log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "handheld/HandheldDatabases.h"
#include "transfer/ModelTables.h"

namespace orvend {

// One database of the transfer: its name, type and texts, the list of the
// ModelTables it receives, and that list's packer. The functions reach the
// list inside the ModelTables they are given.
struct TargetDatabase {
  const HandheldDatabase* database;
  size_t (*entryCount)(const ModelTables& tables);
  // Whether place index still holds an entry.
  bool (*hasEntry)(const ModelTables& tables, size_t index);
  // REQUIRES: hasEntry(tables, index). Packs it into buffer; see Packers.h.
  int32_t (*packEntry)(const ModelTables& tables, size_t index, uint8_t* buffer, uint32_t capacity);
  // Releases the entry at index with all its texts; the place stays, empty.
  void (*releaseEntry)(ModelTables& tables, size_t index);
  // releaseTable on the list.
  void (*releaseList)(ModelTables& tables);
};

// Th01, Th02, Th03, Th05, Th06: the order in which they are written.
const std::array<TargetDatabase, 5>& targetDatabases();

// Opens the target's database (creating it when missing), purges it, writes
// one record per entry of its list in table order, releasing each entry right
// after its write attempt, and closes it. Returns 0 when the close succeeded,
// otherwise the failed open's, create's or close's result. A failed purge or
// write is logged and leaves the result to the close. Entries never reached
// (open, create or purge failed) stay in the list for releaseTable.
int32_t copyTableToHandheld(const TargetDatabase& target, ModelTables& tables);

// Logs a failed open of databaseName as one logError entry naming the
// database and the code.
void logOpenFailure(int32_t code, const char* databaseName);

}  // namespace orvend
