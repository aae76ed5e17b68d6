// A sync's HotSync log as the host shows and keeps it: printed lines, the
// last sync's entries (HOME/USER/last-sync.json) and the running log
// (HOME/USER/HotSync.log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostContext.h"

namespace host {

// One entry with its text already in UTF-8.
struct ShownEntry {
  int32_t type = 0;
  std::string text;
};

// "error" for logError, and so on; "type N" for a type the log does not know.
std::string entryTypeName(int32_t type);
// "[error] text".
std::string formatEntry(const ShownEntry& entry);
// {"type": 22, "text": "..."} on one line.
std::string entryJson(const ShownEntry& entry);

struct SyncRecord {
  std::string started;  // local time, "YYYY-MM-DD HH:MM:SS"
  std::string finished;
  std::string handheld;
  bool succeeded = false;
  std::vector<ShownEntry> entries;
};

std::string localTimeNow();

// Replaces the last sync's record and appends it to the running log.
// Returns true, or false with *error (the first file that failed).
bool keepSyncRecord(const HostContext& context, const SyncRecord& record, std::string* error);

// Reads the last sync's record. Returns true, or false with *error (and
// *missing when no sync has run yet).
bool loadLastSync(const HostContext& context, SyncRecord* record, bool* missing,
                  std::string* error);

}  // namespace host
