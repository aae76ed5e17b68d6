/*
 * Replaces the records of one handheld database with those of its packed table.
 * copyTableToHandheld opens the database, or creates it when it is not found, purges it, writes
 * the table's records one at a time and closes it. The handle obtained by the open or the creation
 * is passed through all later steps. Failures are logged where they occur, most of them with a
 * text formatted in the shared transfer buffer, so each text must be logged before the next one is
 * formatted.
 */
#include "handheld/DatabaseTransfer.h"

#include <cstring>
#include <string_view>

#include "handheld/TransferBuffer.h"
#include "palm/HotSyncLog.h"
#include "palm/SyncManager.h"

namespace orvend {

namespace {

struct OpenFailureText {
  int32_t code;
  const char* format;
};

// Each format must take exactly one %s, the database name, because logOpenFailure passes no other
// argument. A code without an entry gets the numeric text there.
constexpr OpenFailureText kOpenFailureTexts[] = {
    {SYNCERR_FILE_NOT_OPEN, "<Delete> SyncDBOpen %s failed : SYNCERR_FILE_NOT_OPEN"},
    {SYNCERR_COMM_NOT_INIT, "<Delete> SyncDBOpen %s failed : SYNCERR_COMM_NOT_INIT"},
    {SYNCERR_FILE_ALREADY_OPEN, "<Delete> SyncDBOpen %s failed : SYNCERR_FILE_ALREADY_OPEN"},
    {SYNCERR_REMOTE_BAD_ARG, "<Delete> SyncDBOpen %s failed : SYNCERR_REMOTE_BAD_ARG"},
    {SYNCERR_REMOTE_MEM, "<Delete> SyncDBOpen %s failed : SYNCERR_REMOTE_MEM"},
    {SYNCERR_REMOTE_SYS, "<Delete> SyncDBOpen %s failed : SYNCERR_REMOTE_SYS"},
    {SYNCERR_TOO_MANY_OPEN_FILES, "<Delete> SyncDBOpen %s failed : SYNCERR_TOO_MANY_OPEN_FILES"},
    {SYNCERR_LOST_CONNECTION, "<Delete> SyncDBOpen %s failed : SYNCERR_LOST_CONNECTION"},
};

void logErrorText(const char* text) { addLogEntry(text, logError, 0); }

// Creates the missing database; on success *handle is its handle.
int32_t createDatabase(const HandheldDatabase& db, DatabaseHandle* handle) {
  DatabaseCreationInfo info;
  std::memset(&info, 0, sizeof info);
  info.creator = kOrvendCreator;
  info.flags = 0;
  info.cardNumber = kHandheldCard;
  // The memset above has zeroed the last byte, which this copy never reaches, so a name that is
  // too long is cut but still terminated.
  std::strncpy(info.name, db.name, sizeof info.name - 1);
  info.type = db.type;
  const int32_t rc = createHandheldDatabase(&info);
  if (rc != SYNCERR_NONE) {
    logErrorText(formatInTransferBuffer("<Delete> SyncDBCreate %s failed", db.name));
    return rc;
  }
  *handle = info.handle;
  return SYNCERR_NONE;
}

// Opens the database, creating it when it does not exist.
int32_t openOrCreate(const HandheldDatabase& db, DatabaseHandle* handle) {
  const int32_t rc = openHandheldDatabase(db.name, kHandheldCard, handle, kOpenModeReadWrite);
  // A missing database is not logged as an open failure; createDatabase logs only if the creation
  // fails too.
  if (rc == SYNCERR_FILE_NOT_FOUND) return createDatabase(db, handle);
  if (rc != SYNCERR_NONE) logOpenFailure(rc, db.name);
  return rc;
}

// Writes one packed record, logging a failure. index counts from 0 in the
// table.
void writeRecord(const HandheldDatabase& db, size_t index, std::string_view record,
                 DatabaseHandle handle) {
  // A record of exactly 66000 bytes still passes; one of 66001 is logged and skipped.
  if (record.size() > kTransferBufferSize) {
    // Files with such an entry are refused before the database phase; this
    // only keeps the bound records have always had.
    logErrorText(formatInTransferBuffer(
        "<Copy> %s record %zu not written: it would take more than the %u bytes of the "
        "transfer buffer",
        db.name, index + 1, kTransferBufferSize));
    return;
  }
  RecordWriteInfo info;
  std::memset(&info, 0, sizeof info);
  info.handle = handle;
  info.recordId = 0;
  info.attributes = 0;
  info.category = 0;
  info.length = static_cast<uint32_t>(record.size());
  // The Sync Manager copies the bytes: the record is handed over where it
  // lies in its table.
  info.bytes = reinterpret_cast<const uint8_t*>(record.data());
  if (writeHandheldRecord(&info) != SYNCERR_NONE) logErrorText(db.writeFailureText);
}

}  // namespace

void logOpenFailure(int32_t code, const char* databaseName) {
  for (const OpenFailureText& entry : kOpenFailureTexts) {
    if (entry.code == code) {
      logErrorText(formatInTransferBuffer(entry.format, databaseName));
      return;
    }
  }
  // The cast shows a negative code's bit pattern: -1 appears as "error -1 (0xFFFFFFFF)".
  logErrorText(formatInTransferBuffer("<Delete> SyncDBOpen %s failed : error %d (0x%X)",
                                      databaseName, code, static_cast<uint32_t>(code)));
}

int32_t copyTableToHandheld(const TargetDatabase& target, ModelTables& tables) {
  const HandheldDatabase& db = *target.database;
  DatabaseHandle handle = 0;
  int32_t rc = openOrCreate(db, &handle);
  if (rc != SYNCERR_NONE) return rc;

  // Without a successful purge nothing is written, so new records never join old ones; the
  // database is still closed below.
  if (purgeHandheldDatabase(handle) != SYNCERR_NONE) {
    logErrorText(formatInTransferBuffer("<Delete> SyncPurgeAllRecs %s failed", db.name));
  } else {
    PackedTable& table = tables.*target.table;
    size_t index = 0;
    // The index advances even when a record is skipped or its write fails, so a logged number
    // remains the record's place in the table.
    const auto write = [&](std::string_view record) {
      writeRecord(db, index++, record, handle);
    };
    while (table.takeOldestBlock(write)) {
    }
  }

  // From here rc is the close's result alone; purge and write failures appear only in the log.
  rc = closeHandheldDatabase(handle);
  if (rc != SYNCERR_NONE) logErrorText(db.closeFailureText);
  return rc;
}

}  // namespace orvend
