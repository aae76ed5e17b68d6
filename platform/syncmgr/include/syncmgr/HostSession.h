// The host's side of the Sync Manager and HotSync log stand-in: what the
// hotsync program (and tests) use to run one sync against a handheld folder.
// One session at a time per process; not thread-safe: every call, the
// conduit's included, comes from one thread.
//
// The handheld is a folder of standard Palm database files, one
// "<escaped name>.pdb" per database (see pdbstore::databaseFileName). An open
// database lives in memory; closeHandheldDatabase writes its new image,
// flushed, beside the old file, and endSession makes every image the session
// wrote current at once (pdbstore/HandheldCommit.h): the handheld holds the
// databases as they were before the session or as the session left them,
// never some of each, whenever the process stops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdbstore/HandheldCommit.h"
#include "syncmgr/Export.h"
#include "syncmgr/SyncResults.h"

namespace syncmgr {

struct LogEntry {
  int32_t type;      // a LogEntryType
  std::string text;  // Windows-1252 bytes, as the conduit gave them
};

struct ProgressEvent {
  enum Kind { DatabaseOpened, RecordWritten, DatabaseClosed };
  Kind kind;
  std::string database;  // the database's name
  uint32_t records;      // records written to it so far
  bool kept = true;      // DatabaseClosed: the close succeeded and the database is kept
};
using ProgressObserver = std::function<void(const ProgressEvent&)>;
// Told of each log entry as it is kept, on the thread that logged it (the
// conduit's), before the logging call returns.
using LogObserver = std::function<void(const LogEntry&)>;

// Attaches the handheld folder (created when missing) for one sync and takes
// an exclusive lock on it (flock on ".orvend-sync.lock" in the folder), held
// until endSession. Empties the session log, removes temporaries an
// interrupted sync left behind, and finishes an interrupted commit whose
// journal is complete or drops the staged files of one that is not; either
// is told in a logPlain entry of the session log. A folder no sync could
// write to (a read-only file system, no write permission, too little room
// for the new databases) is refused before anything else, naming the folder
// and the cause. An interrupted commit that
// can be neither finished nor undone safely (pdbstore::recoverInterruptedCommit)
// is refused with SYNCERR_STORE_IO and a message naming the way out, or, with
// setInterruptedAside, set aside (pdbstore::setInterruptedCommitAside) and
// told in the log with what the handheld then holds. Returns 0, or non-zero
// with *error saying what failed and where: SYNCERR_HANDHELD_IN_USE
// ("handheld folder X is in use by another sync"), SYNCERR_SESSION_ACTIVE,
// SYNCERR_STORE_IO.
// REQUIRES: error != nullptr.
//
// With SessionMode::DryRun the session changes nothing in handheldDir: it
// takes no lock, makes no folder (a missing one is a handheld without
// databases), removes and finishes nothing, and refuses no read-only
// folder. It reads the databases that are current there at its start (those
// an interrupted commit made current included: a logPlain entry tells of
// it), keeps what the closes save in memory, and endSession makes none of
// it current; an interrupted commit it cannot finish is told, not set aside.
enum class SessionMode { Commit, DryRun };
SYNCMGR_EXPORT int32_t beginSession(const std::string& handheldDir, std::string* error,
                                    SessionMode mode = SessionMode::Commit,
                                    bool setInterruptedAside = false);

// Whether beginSession succeeded and endSession has not run since.
SYNCMGR_EXPORT bool sessionActive();

// Fault plan: makes chosen Sync Manager calls return a chosen code without
// touching the handheld. The text is a list of entries separated by ',':
//
//   operation[:database][#n]=code
//
//   operation  register, unregister, open, create, purge, write or close
//   database   only calls on that database (its name, 1 to 31 bytes, without
//              ',', '=' or '#'); without it, calls on any database
//   #n         only the n-th such call of the session (1-based), counting every
//              call of that operation (on that database, when one is named)
//              whose arguments were valid, failed ones included; without it,
//              every such call
//   code       the non-zero result, decimal (may be negative) or 0x-hex
//
// e.g. "open:Orvend-Th03=16388,write:Orvend-Th02#3=1,register=5". Blanks around
// an entry are ignored. Several calls add to the plan; when several entries
// match a call, the first added wins. A faulted close leaves the database as
// it was on the handheld and still closes the handle; a faulted unregister
// still ends the registration; a faulted open or create gives no handle.
// The plan may be installed before beginSession; endSession drops it.
// Returns 0, or SYNCERR_BAD_FAULT_PLAN with *error naming the bad entry (and
// then adds nothing of that text).
// REQUIRES: error != nullptr.
SYNCMGR_EXPORT int32_t installFaultPlan(const std::string& planText, std::string* error);
// The entries of the plan, as written, that no call has matched yet: at the
// end of a session, those that never fired (a database name of the wrong
// case, a call the conduit never makes). endSession drops them with the plan.
SYNCMGR_EXPORT std::vector<std::string> unfiredFaults();

// Called after each database open or create, each record written and each
// close. Stays until replaced (an empty function removes it).
SYNCMGR_EXPORT void setProgressObserver(ProgressObserver observer);
// The same for each log entry kept: what the host wants to know of the
// moment an entry was written. An empty function removes it.
SYNCMGR_EXPORT void setLogObserver(LogObserver observer);

// Every log entry of the session, in order. Kept after endSession until the
// next beginSession.
SYNCMGR_EXPORT const std::vector<LogEntry>& sessionLog();

// What failed and where, for the latest Sync Manager call that did not
// return 0 in this session (e.g. the damaged file's path and its fault);
// empty when none failed.
SYNCMGR_EXPORT const std::string& lastSyncFailure();

// A call on a database that failed: any open, create, purge, write or close
// that did not return 0, but an open that finds no database
// (SYNCERR_FILE_NOT_FOUND), which is how a conduit learns to create it.
struct FailedCall {
  std::string call;      // "closeHandheldDatabase", ...
  std::string database;  // its name; empty when the call did not get that far
  int32_t code = 0;      // what the call returned
  std::string detail;    // what failed and where, as lastSyncFailure() said it
  bool damaged = false;  // the database's file is damaged (an open only)
};
// The first kMostFailedCallsKept failed database calls of the session, in
// order, and how many failed in all. A session with any is no complete sync:
// what the conduit wrote may be short of what it meant to write, even when
// it went on and returned 0. Kept after endSession until the next
// beginSession.
constexpr size_t kMostFailedCallsKept = 16;
SYNCMGR_EXPORT const std::vector<FailedCall>& failedCalls();
SYNCMGR_EXPORT size_t failedCallCount();

// For the rest of the session a database whose file is damaged (not a
// database file, or one of another name) opens as one that does not exist,
// so that the conduit creates it anew. When the session commits, the
// damaged file is kept beside the new one as "<file>.damaged" (or
// ".damaged-2", ...), and a logPlain entry tells it; otherwise nothing of it
// changes. REQUIRES: sessionActive().
SYNCMGR_EXPORT void setAsideDamagedDatabases();

// The creator ID of the conduit that runs now (0: none): a database of the
// handheld it opens whose header names another creator counts as damaged,
// since the application on the handheld finds its databases by creator.
// REQUIRES: sessionActive().
SYNCMGR_EXPORT void expectCreator(uint32_t creator);

// The databases whose closes saved a new content in this session, in name
// order. Empty without a session.
SYNCMGR_EXPORT std::vector<std::string> savedDatabaseNames();

// Which content of a database readSessionDatabase reads.
enum class DatabaseState {
  OnHandheld,   // as the handheld holds it now, whatever the session saved
  AfterSession  // as the session would leave it: what it saved, else the handheld's
};
// Reads the database name. Returns 0 with *db (its records its own);
// SYNCERR_FILE_NOT_FOUND when there is no such database;
// SYNCERR_FILE_NOT_OPEN with *error when its file cannot be read or is
// damaged; SYNCERR_COMM_NOT_INIT without a session.
// REQUIRES: db and error non-null.
SYNCMGR_EXPORT int32_t readSessionDatabase(const std::string& name, DatabaseState state,
                                           pdbstore::PdbDatabase* db, std::string* error);

// The databases a conduit has open now, in handle order.
SYNCMGR_EXPORT std::vector<std::string> openDatabaseNames();

// Ends the session: drops whatever the conduits left open (those databases
// stay as they were), makes every database a close wrote current together,
// ends every registration, drops the fault plan and the cancel request and
// releases the lock. Returns 0 (also without a session), or with *error
// (when given) saying what failed and what the handheld holds:
// SYNCERR_COMMIT_FAILED (every database is as it was before the session),
// SYNCERR_COMMIT_UNFINISHED (the new set is current; the next session
// finishes putting it in place). A dry run's session makes nothing current
// and returns 0.
SYNCMGR_EXPORT int32_t endSession(std::string* error = nullptr);

// Ends the session like endSession but makes nothing current: every
// database stays as it was before the session.
SYNCMGR_EXPORT void cancelSession();

// Asks the running session to stop: from now on every Sync Manager call
// fails with SYNCERR_CANCELLED ("HotSync cancelled") until the session ends.
// Async-signal-safe.
SYNCMGR_EXPORT void requestCancel() noexcept;
SYNCMGR_EXPORT bool cancelRequested() noexcept;

}  // namespace syncmgr
