// Every result the Sync Manager stand-in and its host session give.
//
// The codes a conduit tells apart are the Sync Manager's own (SyncManager.h):
//   SYNCERR_FILE_NOT_FOUND       16387  no database of that name
//   SYNCERR_FILE_NOT_OPEN        16388  the database file exists but cannot be
//                                       read, or is damaged
//   SYNCERR_COMM_NOT_INIT        16394  no session attached, or the caller has
//                                       not registered
//   SYNCERR_FILE_ALREADY_OPEN    16396  the database is open already
//   SYNCERR_REMOTE_BAD_ARG       16399  a bad argument: a null pointer, a name
//                                       empty or longer than 31 bytes, a card
//                                       other than 0, a handle not open, ...
//   SYNCERR_TOO_MANY_OPEN_FILES  268452867  kMaxOpenDatabases are open already
//
// The rest are this stand-in's own, in a range the Sync Manager leaves free.
// A conduit sees them only as "not zero". lastSyncFailure() (HostSession.h)
// tells the host what failed and where.
#pragma once

#include <cstdint>

#include "palm/SyncManager.h"

extern "C" {

enum : int32_t {
  // The handheld folder could not be read or written (a database could not be
  // made durable at close, a file could not be examined, ...).
  SYNCERR_STORE_IO = 0x4101,
  // writeHandheldRecord: more than 65535 bytes, which no handheld record holds.
  SYNCERR_RECORD_TOO_LARGE = 0x4102,
  // writeHandheldRecord: the database holds 65535 records, or its file would
  // pass 4 GiB.
  SYNCERR_DATABASE_FULL = 0x4103,
  // createHandheldDatabase: a database of that name exists already.
  SYNCERR_DATABASE_EXISTS = 0x4104,
  // purgeHandheldDatabase, writeHandheldRecord: the database was opened
  // without write access (open mode lacks 0x40).
  SYNCERR_READ_ONLY = 0x4105,
  // writeHandheldRecord with a non-zero record ID that no record has.
  SYNCERR_RECORD_NOT_FOUND = 0x4106,
  // beginSession: another sync holds the handheld folder.
  SYNCERR_HANDHELD_IN_USE = 0x4107,
  // beginSession: this process runs a session already.
  SYNCERR_SESSION_ACTIVE = 0x4108,
  // installFaultPlan: the plan text is not valid.
  SYNCERR_BAD_FAULT_PLAN = 0x4109,
  // Every Sync Manager call after requestCancel: "HotSync cancelled".
  SYNCERR_CANCELLED = 0x410A,
  // endSession: the session's databases could not be made current; every
  // database stayed as it was.
  SYNCERR_COMMIT_FAILED = 0x410B,
  // endSession: the session's databases are the current ones, but putting
  // them in place was not finished; the next session finishes it.
  SYNCERR_COMMIT_UNFINISHED = 0x410C,
};

// Databases that may be open at once; one more gives
// SYNCERR_TOO_MANY_OPEN_FILES.
enum : int32_t { kMaxOpenDatabases = 8 };

// Open-mode bits of openHandheldDatabase; at least one must be given.
enum : uint8_t { kOpenModeRead = 0x80, kOpenModeWrite = 0x40 };

// The longest text one LogAddFormattedEntry keeps; longer ones are cut.
enum : int32_t { kMaxFormattedLogBytes = 4095 };

}  // extern "C"
