// The host's side of the Sync Manager and HotSync log stand-in: what the
// hotsync program (and tests) use to run one sync against a handheld folder.
// One session at a time per process; not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hotsync {

struct LogEntry {
  int32_t type;      // a LogEntryType
  std::string text;  // Windows-1252 bytes, as the conduit gave them
};

struct ProgressEvent {
  enum Kind { DatabaseOpened, RecordWritten, DatabaseClosed };
  Kind kind;
  std::string database;  // the database's name
  uint32_t records;      // records written to it so far
};
using ProgressObserver = std::function<void(const ProgressEvent&)>;

// Attaches the handheld folder (created when missing) for one sync and takes
// an exclusive lock on it. Returns 0, or non-zero with *error saying what
// failed and where (for a folder another sync holds: that it is in use).
int32_t beginSession(const std::string& handheldDir, std::string* error);

// Parses a fault plan such as "open:Orvend-Th03=16388,write:Orvend-Th02=1" and
// adds it to the session's plan. Returns 0, or non-zero with *error.
int32_t installFaultPlan(const std::string& spec, std::string* error);

void setProgressObserver(ProgressObserver observer);

// Every log entry of the session, in order.
const std::vector<LogEntry>& sessionLog();

// Closes whatever the conduits left open (without making it durable), drops
// the fault plan and releases the lock.
void endSession();

}  // namespace hotsync
