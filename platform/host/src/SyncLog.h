// A sync's HotSync log as the host shows and keeps it: printed lines, the
// records of the last syncs (STATE/USER/history/, the same documents that
// `hotsync sync --json` prints, the latest also as STATE/USER/last-sync.json)
// and the running log (STATE/USER/HotSync.log).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HostContext.h"
#include "posixio/PosixIo.h"
#include "jsonerror/JsonFormats.h"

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
  // Why nothing the conduits wrote became the handheld's ("discarded" in
  // the JSON; null there when empty): the handheld is as it was.
  std::string discarded;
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

// How the log is shown. The default is how HotSync.log keeps it: every
// entry as it is.
struct TextStyle {
  // Past the first kShownOfAKind entries of one kind in a conduit's run
  // (same type, and same texts but for paths and numbers), one line tells
  // how many more there are.
  bool collapse = false;
  bool colour = false;  // errors red, warnings yellow, the outcome's verdict
  bool quiet = false;   // the error entries and the outcome lines only
};
inline constexpr size_t kShownOfAKind = 5;

// The log as the terminal shows it: the entries in order, each conduit's
// outcome line after its last entry.
std::string renderSyncText(const SyncRecord& record, const TextStyle& style = {});
// The "format" of each JSON document hotsync prints.
using jsonformat::kDryRunFormat;
using jsonformat::kErrorFormat;
using jsonformat::kListFormat;
using jsonformat::kLogFormat;
using jsonformat::kShowFormat;
using jsonformat::kSyncFormat;

// The whole record as one JSON document.
nlohmann::ordered_json syncRecordJson(const SyncRecord& record);
// dumpJson(syncRecordJson(record)), the same bytes, made without a JSON
// value per entry: the record of a sync of a 100,000-line list holds some
// 200,000 entries, and their tree cost more than the rest of keeping it.
std::string syncRecordText(const SyncRecord& record);
// hotsync log --json: the user's records, oldest first.
nlohmann::ordered_json logJson(const HostContext& context, const std::vector<SyncRecord>& records);
// What a program that could not start says, with --json, on standard output.
nlohmann::ordered_json errorJson(const std::string& program, const std::string& message,
                                 int exitStatus);
// The document as text, two-space indented, bad UTF-8 replaced.
std::string dumpJson(const nlohmann::ordered_json& doc);

// "2026-12-22T07:05:00+01:00".
std::string localTimeNow();

// How much of the past is kept. The history holds the records of the last
// kHistoryLength syncs, fewer when together they would pass kHistoryBytes
// (the latest is always kept). HotSync.log is renamed to HotSync.log.1 (the
// one before goes) when a sync finds it past kLogRotateBytes, so the two hold
// the syncs of some 2 MiB of log text and a sync of any size.
inline constexpr size_t kHistoryLength = 20;
inline constexpr uint64_t kHistoryBytes = uint64_t(64) << 20;
inline constexpr uint64_t kLogRotateBytes = uint64_t(1) << 20;

// A sync's record as the history keeps it (syncRecordText) and as text
// (renderSyncText), each made once for keeping and showing it.
struct SyncRecordTexts {
  std::string json;
  std::string text;
};
SyncRecordTexts syncRecordTexts(const SyncRecord& record);

// Fills *record from a parsed record document (SyncRecordJson.cpp); false
// when a field is missing or of the wrong kind (a wrongly typed optional
// field throws).
bool readSyncRecord(const nlohmann::ordered_json& doc, SyncRecord* record);

// Appends the sync's part (its header, text and footer lines) to the running
// log, first renaming a log past kLogRotateBytes to HotSync.log.1
// (SyncTextLog.cpp). False with *error.
bool appendToTextLog(const HostContext& context, const SyncRecord& record,
                     const SyncRecordTexts& texts, std::string* error);

// Adds the sync's record to the history, makes it the last sync's record and
// appends it to the running log; drops the records past the bounds. Returns
// true, or false with *error (the first file that failed). *recorded: the
// history and the last sync's record have it (`hotsync log` shows it).
// REQUIRES: texts == syncRecordTexts(record).
bool keepSyncRecord(const HostContext& context, const SyncRecord& record,
                    const SyncRecordTexts& texts, std::string* error, bool* recorded);

// Marks, for the length of a sync, that its record is still to be kept: a
// sync that cannot keep it (a full state folder) or is stopped before it does
// leaves the mark, and `hotsync log` then says the last record is missing
// (recordMissing). Several syncs of one user may hold it at once.
class PendingRecord {
 public:
  explicit PendingRecord(const HostContext& context);
  PendingRecord(const PendingRecord&) = delete;
  PendingRecord& operator=(const PendingRecord&) = delete;
  // The record is kept: the mark goes.
  void kept();

 private:
  std::string path_;
  posixio::UniqueFd fd_;  // holds a shared lock while the sync runs
};

// Whether a sync left its record unkept, none running now.
bool recordMissing(const HostContext& context);

// Reads the last sync's record. Returns true, or false with *error (and
// *missing when no sync has run yet).
bool loadLastSync(const HostContext& context, SyncRecord* record, bool* missing,
                  std::string* error);

// Reads the records of the last count syncs kept, oldest first (fewer when
// fewer are kept; last-sync.json alone when the history is empty, as it is
// for syncs of an earlier release). Returns true, or false with *error (and
// *missing when no sync has run yet). A record that cannot be read fails the
// whole: *error names it.
bool loadHistory(const HostContext& context, size_t count, std::vector<SyncRecord>* records,
                 bool* missing, std::string* error);

// The lines that open and close a sync's part of HotSync.log (and of
// `hotsync log --last`): "=== HotSync of USER started ..., handheld ..." and
// "=== finished ..., every conduit succeeded".
std::string syncHeaderLine(const SyncRecord& record);
std::string syncFooterLine(const SyncRecord& record);

}  // namespace host
