// A sync's HotSync log as the host shows and keeps it: printed lines, the
// last sync's record (HOME/USER/last-sync.json, the same document that
// `hotsync sync --json` prints) and the running log (HOME/USER/HotSync.log).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HostContext.h"

namespace host {

// One entry with its text already in UTF-8.
struct ShownEntry {
  int32_t type = 0;
  std::string text;
  std::string reason;  // why, when the host knows more than the text says
  std::string hint;    // what would mend it, when the host can tell
};

// What one conduit's run came to.
struct ConduitReport {
  std::string creator;
  size_t firstEntry = 0;  // its entries in SyncRecord::entries
  size_t entryCount = 0;
  bool succeeded = false;  // it ran, returned 0 and logged no error entry
  std::string outcome;     // the outcome line
  nlohmann::ordered_json details = nlohmann::ordered_json::object();
};

struct SyncRecord {
  std::string user;
  std::string started;  // local time, ISO 8601 with the offset from UTC
  std::string finished;
  std::string handheld;
  bool succeeded = false;
  // Stopped by Ctrl-C or SIGTERM: nothing it wrote was kept. Told by the
  // exit status in the record, not kept as a field of its own.
  bool cancelled = false;
  int exitStatus = 0;
  std::vector<ShownEntry> entries;
  std::vector<ConduitReport> conduits;
};

// "error" for logError, and so on; "type N" for a type the log does not know.
std::string entryTypeName(int32_t type);
// "[error] text", and under it the reason and the hint when there are. A path with
// characters that cannot be seen (a blank at an end, a control character, a
// byte order mark) is shown quoted, with escapes.
std::string formatEntry(const ShownEntry& entry);
// {"type": 22, "typeName": "error", "text": "...", "reason": "...", "hint": "...",
// "syncStarted": "..."} on one line (reason and hint only when there are).
std::string entryJson(const ShownEntry& entry, const std::string& syncStarted);

// The log as the terminal shows it: the entries in order, each conduit's
// outcome line after its last entry.
std::string renderSyncText(const SyncRecord& record);
// The whole record as one JSON document.
nlohmann::ordered_json syncRecordJson(const SyncRecord& record);
// The document as text, two-space indented, bad UTF-8 replaced.
std::string dumpJson(const nlohmann::ordered_json& doc);

// "2026-12-22T07:05:00+01:00".
std::string localTimeNow();

// Replaces the last sync's record and appends it to the running log.
// Returns true, or false with *error (the first file that failed).
bool keepSyncRecord(const HostContext& context, const SyncRecord& record, std::string* error);

// Reads the last sync's record. Returns true, or false with *error (and
// *missing when no sync has run yet).
bool loadLastSync(const HostContext& context, SyncRecord* record, bool* missing,
                  std::string* error);

}  // namespace host
