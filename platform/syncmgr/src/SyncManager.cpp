// The Sync Manager calls over the attached handheld folder.
#include "palm/SyncManager.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "Session.h"
#include "syncmgr/Export.h"
#include "syncmgr/HostSession.h"
#include "syncmgr/SyncResults.h"

namespace syncmgr {
namespace {

// Whether a call of that result is a failed database call of the session.
bool isFailedDatabaseCall(const char* call, int32_t rc) {
  // These must match the literals each call hands to guarded(); a call missing here fails without
  // being counted or kept. The two registration calls are not listed, so their failures reach the
  // host only through lastFailure.
  static constexpr std::string_view kDatabaseCalls[] = {
      "openHandheldDatabase", "createHandheldDatabase", "purgeHandheldDatabase",
      "writeHandheldRecord", "closeHandheldDatabase"};
  if (rc == 0) return false;
  // Asking for a database that does not exist is an ordinary answer, not a failure. The exemption
  // holds for the open call alone: the same code from createHandheldDatabase would count.
  if (rc == SYNCERR_FILE_NOT_FOUND && std::string_view(call) == "openHandheldDatabase")
    return false;
  for (std::string_view name : kDatabaseCalls)
    if (name == call) return true;
  return false;
}

// Keeps the failure of a database call for the host (failedCalls()).
void noteFailedCall(const char* call, int32_t rc) noexcept {
  ServiceState& s = serviceState();
  if (!isFailedDatabaseCall(call, rc)) return;
  // The count goes on after the list is full, so it can exceed failedCalls.size(). It is raised
  // before push_back, so running out of memory there loses the entry but not the count.
  ++s.failedCallCount;
  if (s.failedCalls.size() >= kMostFailedCallsKept) return;
  try {
    s.failedCalls.push_back({call, s.callDatabase, rc, s.lastFailure, s.callDamaged});
  } catch (...) {
  }
}

// The conduit is built without exceptions: none may leave these calls.
template <typename Call>
int32_t guarded(const char* call, Call body) noexcept {
  // These defaults describe std::bad_alloc, whose handler is therefore empty. It must stand before
  // the std::exception handler, its base class, which would otherwise catch it and report
  // SYNCERR_STORE_IO.
  const char* cause = "out of memory";
  int32_t rc = SYNCERR_REMOTE_MEM;
  // The body fills these two in as it learns them, and noteFailedCall() copies them. Without the
  // reset, a call that fails before its database is known would be reported under the previous
  // call's database.
  serviceState().callDatabase.clear();
  serviceState().callDamaged = false;
  try {
    // A cancelled sync stops at its next call; nothing it does is kept.
    if (cancelRequested()) {
      // This return skips both the body and noteFailedCall(), so a cancelled call changes no
      // database and does not appear among the failed calls.
      serviceState().lastFailure = "HotSync cancelled";
      return SYNCERR_CANCELLED;
    }
    rc = body();
    noteFailedCall(call, rc);
    return rc;
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& e) {
    cause = e.what();
    rc = SYNCERR_STORE_IO;
  }
  try {
    // Building the text can itself run out of memory. Then lastFailure keeps its earlier text, and
    // the caller still gets rc.
    serviceState().lastFailure = std::string(call) + ": " + cause;
  } catch (...) {
  }
  noteFailedCall(call, rc);
  return rc;
}

// Returns rc unchanged so that a caller can set the text and leave in one statement. The text has
// to be set before the body returns, because noteFailedCall() copies lastFailure right after it.
int32_t fail(int32_t rc, const std::string& what) {
  serviceState().lastFailure = what;
  return rc;
}

int32_t faulted(int32_t rc, SyncOp op, const std::string& database) {
  std::string what = std::string("fault plan: ") + syncOpName(op);
  if (!database.empty()) what += " of " + database;
  return fail(rc, what + " made to fail with " + std::to_string(rc));
}

// 0, or SYNCERR_COMM_NOT_INIT when no session is attached or nobody
// registered.
int32_t requireRegistration(const char* call) {
  const ServiceState& s = serviceState();
  if (!s.session)
    return fail(SYNCERR_COMM_NOT_INIT, std::string(call) + ": no handheld is attached");
  // One registration of any conduit is enough, since the database calls carry no conduit handle.
  // Once the last one is erased, they fail here even while databases are still open.
  if (s.session->registrations.empty()) {
    return fail(SYNCERR_COMM_NOT_INIT,
                std::string(call) + ": the caller has not registered with the Sync Manager");
  }
  return 0;
}

// A name from a field of at most 32 bytes: 0 with *name, or
// SYNCERR_REMOTE_BAD_ARG.
int32_t takeName(const char* call, const char* text, std::string* name) {
  if (text == nullptr)
    return fail(SYNCERR_REMOTE_BAD_ARG, std::string(call) + ": no database name");
  // Looking one byte past the limit tells a full name from an unterminated one: 31 bytes and a NUL
  // give 31 and pass, while 32 bytes without a NUL give 32 and are refused. Nothing beyond that
  // byte is read.
  const size_t length = strnlen(text, pdbstore::kMaxNameBytes + 1);
  if (length == 0 || length > pdbstore::kMaxNameBytes) {
    return fail(SYNCERR_REMOTE_BAD_ARG,
                std::string(call) + ": a database name must be 1 to 31 bytes long");
  }
  name->assign(text, length);
  serviceState().callDatabase = *name;
  return 0;
}

// Dereferences the session, so requireRegistration() must have succeeded first. Besides finding
// the entry, it records the database's name for a failure later in the call; an unknown handle
// gives null and leaves that name empty.
OpenDatabase* findOpen(DatabaseHandle handle) {
  auto& open = serviceState().session->open;
  const auto it = open.find(handle);
  if (it == open.end()) return nullptr;
  serviceState().callDatabase = it->second.name;
  return &it->second;
}

bool isOpen(const std::string& name) {
  for (const auto& [handle, database] : serviceState().session->open) {
    if (database.name == name) return true;
  }
  return false;
}

// 0 when one more database may be opened under that name.
int32_t checkOpenable(const char* call, const std::string& name) {
  if (isOpen(name)) {
    return fail(SYNCERR_FILE_ALREADY_OPEN, std::string(call) + ": " + name + " is open already");
  }
  // This limit is what lets addOpen() find a handle: with fewer than kMaxOpenDatabases open, one
  // of the numbers from 1 to kMaxOpenDatabases is free.
  if (serviceState().session->open.size() >= size_t(kMaxOpenDatabases)) {
    return fail(SYNCERR_TOO_MANY_OPEN_FILES, std::string(call) + ": " +
                                                 std::to_string(kMaxOpenDatabases) +
                                                 " databases are open already");
  }
  return 0;
}

// The lowest free handle; the caller has checked that one is free.
DatabaseHandle addOpen(OpenDatabase database) {
  // With 1, 2 and 4 open, the new database gets 3. Handle 0 is never given out, and the number of
  // a closed database is used again, so a conduit must drop a handle once it has closed it.
  auto& open = serviceState().session->open;
  DatabaseHandle handle = 1;
  while (open.count(handle) != 0) ++handle;
  // Fetched while database still has its name, before the move below. Each write then counts on
  // this counter directly, without giving the name again.
  database.writes = serviceState().faults.counterFor(SyncOp::Write, database.name);
  const auto it = open.emplace(handle, std::move(database)).first;
  notifyProgress(ProgressEvent::DatabaseOpened, it->second);
  return handle;
}

// Reads the records of a database whose open read only its front, so that
// a call may use them: 0, or a failure (the file changed or went since).
int32_t readUnreadRecords(const char* call, OpenDatabase* open) {
  // The code below dereferences open->image, which an open from the front supplies but
  // createHandheldDatabase passes as null. Only a database with unread records may go past this
  // line.
  if (!open->recordsUnread) return 0;
  HandheldStore& store = *serviceState().session->store;
  auto image = std::make_unique<std::string>();
  pdbstore::PdbDatabase db;
  std::vector<pdbstore::PdbRecordView> records;
  std::string error;
  if (const int32_t rc = store.load(open->name, image.get(), &db, &records, &error)) {
    // To the caller this database is open already, so a file that has gone is reported as no
    // longer open rather than as not found.
    return fail(rc == SYNCERR_FILE_NOT_FOUND ? SYNCERR_FILE_NOT_OPEN : rc,
                std::string(call) + ": " + error);
  }
  const std::string& front = *open->image;
  // The file must still have the size noted at the open and begin with the same bytes as the front
  // read then. Otherwise the header data held here could belong to another state of the file than
  // the records just read.
  if (image->size() != open->fileBytes || image->compare(0, front.size(), front) != 0) {
    return fail(SYNCERR_FILE_NOT_OPEN, std::string(call) + ": " + store.pathOf(open->name) +
                                           ": changed while the database was open");
  }
  // Reached only after every check, so a failure above leaves the open database as it was.
  open->adopt(std::move(db), std::move(image), std::move(records));
  return 0;
}

// What a write with the record ID of info does to db, or a failure.
int32_t storeRecord(const RecordWriteInfo& info, OpenDatabase* open) {
  const size_t length = info.length;
  if (length > pdbstore::kMaxRecordBytes) {
    return fail(SYNCERR_RECORD_TOO_LARGE,
                "writeHandheldRecord: " + open->name + ": a record of " + std::to_string(length) +
                    " bytes is more than a handheld record holds (65535)");
  }
  // The upper four bits come from the attributes and the lower four from the category: attributes
  // 0x5C with category 3 give 0x53. The caller has refused categories above 15, so the mask cuts
  // nothing off.
  const uint8_t attributes = uint8_t((info.attributes & 0xF0) | (info.category & 0x0F));
  const auto* bytes = static_cast<const uint8_t*>(info.bytes);

  const uint32_t recordId = info.recordId;  // a packed field: copy before binding
  if (recordId != 0) {
    // A nonzero ID can only replace a record that exists; it never adds one under an ID the caller
    // picked. New records come with ID 0 and get theirs from allocateId() below.
    const ptrdiff_t at = open->find(recordId);
    if (at < 0) {
      return fail(SYNCERR_RECORD_NOT_FOUND, "writeHandheldRecord: " + open->name +
                                                " has no record with ID " +
                                                std::to_string(recordId));
    }
    open->replace(static_cast<size_t>(at), attributes, bytes, length);
    return 0;
  }
  // A new record costs its table entry as well as its bytes, and the whole file must stay within a
  // 32-bit size. Checking before allocateId() means a refused record uses up no ID.
  if (open->records.size() >= pdbstore::kMaxRecords ||
      open->fileBytes + pdbstore::kRecordEntrySize + length > UINT32_MAX) {
    return fail(SYNCERR_DATABASE_FULL,
                "writeHandheldRecord: " + open->name + " cannot hold another record");
  }
  open->append(attributes, open->allocateId(), bytes, length);
  return 0;
}

}  // namespace
}  // namespace syncmgr

using namespace syncmgr;

// The calls a conduit makes, declared in palm/SyncManager.h:
// this library's exports.
extern "C" {

SYNCMGR_EXPORT int32_t registerWithSyncManager(ConduitHandle* handle) {
  return guarded("registerWithSyncManager", [&]() -> int32_t {
    ServiceState& s = serviceState();
    if (!s.session)
      return fail(SYNCERR_COMM_NOT_INIT, "registerWithSyncManager: no handheld is attached");
    if (handle == nullptr)
      return fail(SYNCERR_REMOTE_BAD_ARG, "registerWithSyncManager: no place for the handle");
    // Counted before anything is handed out: a faulted registration leaves *handle untouched and
    // adds nothing to the set.
    if (int32_t rc = s.faults.countCall(SyncOp::Register, ""))
      return faulted(rc, SyncOp::Register, "");
    Session& session = *s.session;
    // A counter standing at 0 is moved to 1 first, so no conduit is ever given handle 0.
    if (session.nextConduit == 0) session.nextConduit = 1;
    *handle = session.nextConduit++;
    session.registrations.insert(*handle);
    return 0;
  });
}

SYNCMGR_EXPORT int32_t unregisterFromSyncManager(ConduitHandle handle) {
  return guarded("unregisterFromSyncManager", [&]() -> int32_t {
    if (int32_t rc = requireRegistration("unregisterFromSyncManager")) return rc;
    ServiceState& s = serviceState();
    // Unregistering a handle twice ends here with SYNCERR_REMOTE_BAD_ARG if another registration
    // remains; if it was the last, requireRegistration() already answers SYNCERR_COMM_NOT_INIT.
    // Open databases are not closed by this call.
    if (s.session->registrations.erase(handle) == 0) {
      return fail(SYNCERR_REMOTE_BAD_ARG, "unregisterFromSyncManager: " + std::to_string(handle) +
                                              " is not a registration");
    }
    // A faulted unregister still ends the registration: nobody retries it.
    if (int32_t rc = s.faults.countCall(SyncOp::Unregister, ""))
      return faulted(rc, SyncOp::Unregister, "");
    return 0;
  });
}

SYNCMGR_EXPORT int32_t openHandheldDatabase(const char* name, uint8_t cardNumber,
                                            DatabaseHandle* handle, uint8_t openMode) {
  return guarded("openHandheldDatabase", [&]() -> int32_t {
    constexpr const char* kCall = "openHandheldDatabase";
    std::string dbName;
    int32_t rc = requireRegistration(kCall);
    if (rc == 0) rc = takeName(kCall, name, &dbName);
    if (rc != 0) return rc;
    if (handle == nullptr || cardNumber != 0 ||
        (openMode & (kOpenModeRead | kOpenModeWrite)) == 0) {
      return fail(SYNCERR_REMOTE_BAD_ARG,
                  "openHandheldDatabase: " + dbName +
                      ": needs a handle place, card 0 and a read or write mode");
    }
    ServiceState& s = serviceState();
    // Calls with bad arguments return above and do not advance the fault plan's count, but an open
    // refused below as a duplicate or over the limit does.
    if ((rc = s.faults.countCall(SyncOp::Open, dbName))) return faulted(rc, SyncOp::Open, dbName);
    if ((rc = checkOpenable(kCall, dbName))) return rc;
    auto image = std::make_unique<std::string>();
    pdbstore::PdbDatabase db;
    std::vector<pdbstore::PdbRecordView> records;
    std::string error;
    DatabaseFront front;
    // s.callDamaged is passed so that noteFailedCall() can keep what load finds about damage.
    // front says whether only the beginning was read; in that case records is left unused and the
    // first write reads them.
    rc = s.session->store->load(dbName, image.get(), &db, &records, &error, &s.callDamaged,
                                &front);
    if (rc == SYNCERR_FILE_NOT_FOUND)
      return fail(rc, "openHandheldDatabase: no database " + dbName);
    if (rc != 0) return fail(rc, "openHandheldDatabase: " + error);
    OpenDatabase open;
    open.name = dbName;
    open.writable = (openMode & kOpenModeWrite) != 0;
    if (front.taken)
      open.adoptFront(std::move(db), std::move(image), front.fileSize);
    else
      open.adopt(std::move(db), std::move(image), std::move(records));
    *handle = addOpen(std::move(open));
    return 0;
  });
}

SYNCMGR_EXPORT int32_t createHandheldDatabase(DatabaseCreationInfo* info) {
  return guarded("createHandheldDatabase", [&]() -> int32_t {
    constexpr const char* kCall = "createHandheldDatabase";
    std::string dbName;
    int32_t rc = requireRegistration(kCall);
    if (rc == 0 && info == nullptr)
      rc = fail(SYNCERR_REMOTE_BAD_ARG, "createHandheldDatabase: no creation record");
    if (rc == 0) rc = takeName(kCall, info->name, &dbName);
    if (rc != 0) return rc;
    // The flags become the database's attributes; a resource database or
    // one marked open cannot be made here.
    if (info->cardNumber != 0 || info->flags > 0xFFFF ||
        (info->flags & (pdbstore::kAttrResourceDb | pdbstore::kAttrOpen)) != 0) {
      return fail(SYNCERR_REMOTE_BAD_ARG,
                  "createHandheldDatabase: " + dbName + ": needs card 0 and record-database flags");
    }
    ServiceState& s = serviceState();
    if ((rc = s.faults.countCall(SyncOp::Create, dbName)))
      return faulted(rc, SyncOp::Create, dbName);
    // Both checks are needed. A database created but not yet closed exists only among the open
    // ones, which checkOpenable() searches, while checkAbsent() asks the store. Nothing is saved
    // before the close.
    if ((rc = checkOpenable(kCall, dbName))) return rc;
    std::string error;
    if ((rc = s.session->store->checkAbsent(dbName, &error)))
      return fail(rc, "createHandheldDatabase: " + error);
    pdbstore::PdbDatabase db;
    db.name = dbName;
    db.attributes = uint16_t(info->flags);
    db.creationDate = db.modificationDate = pdbstore::palmNow();
    db.type = info->type;
    db.creator = info->creator;
    db.uniqueIdSeed = 1;
    OpenDatabase open;
    open.name = dbName;
    open.writable = true;
    open.changed = true;  // a new database is written at close even when empty
    open.adopt(std::move(db), nullptr, {});
    info->handle = addOpen(std::move(open));
    return 0;
  });
}

SYNCMGR_EXPORT int32_t purgeHandheldDatabase(DatabaseHandle handle) {
  return guarded("purgeHandheldDatabase", [&]() -> int32_t {
    if (int32_t rc = requireRegistration("purgeHandheldDatabase")) return rc;
    OpenDatabase* open = findOpen(handle);
    if (open == nullptr) {
      return fail(SYNCERR_REMOTE_BAD_ARG,
                  "purgeHandheldDatabase: handle " + std::to_string(handle) + " is not open");
    }
    // Counted before the read-only check, so a purge refused as read-only still advances the plan.
    if (int32_t rc = serviceState().faults.countCall(SyncOp::Purge, open->name)) {
      return faulted(rc, SyncOp::Purge, open->name);
    }
    if (!open->writable) {
      return fail(SYNCERR_READ_ONLY, "purgeHandheldDatabase: " + open->name + " is open read-only");
    }
    open->removeAllRecords();
    return 0;
  });
}

SYNCMGR_EXPORT int32_t writeHandheldRecord(const RecordWriteInfo* info) {
  return guarded("writeHandheldRecord", [&]() -> int32_t {
    if (int32_t rc = requireRegistration("writeHandheldRecord")) return rc;
    if (info == nullptr)
      return fail(SYNCERR_REMOTE_BAD_ARG, "writeHandheldRecord: no write record");
    OpenDatabase* open = findOpen(info->handle);
    if (open == nullptr) {
      return fail(SYNCERR_REMOTE_BAD_ARG,
                  "writeHandheldRecord: handle " + std::to_string(info->handle) + " is not open");
    }
    // Null bytes are fine for a record of length 0. A category above 15 must be stopped here,
    // because storeRecord() keeps four bits and would turn 17 into 1.
    if ((info->length > 0 && info->bytes == nullptr) || info->category > 15) {
      return fail(SYNCERR_REMOTE_BAD_ARG, "writeHandheldRecord: " + open->name +
                                              ": needs the record's bytes and a category below 16");
    }
    if (int32_t rc = serviceState().faults.countCall(&open->writes)) {
      return faulted(rc, SyncOp::Write, open->name);
    }
    if (!open->writable) {
      return fail(SYNCERR_READ_ONLY, "writeHandheldRecord: " + open->name + " is open read-only");
    }
    // storeRecord() looks the ID up among the records, so they must be in memory first. If either
    // step fails, changed and written stay as they were and no progress is told.
    if (int32_t rc = readUnreadRecords("writeHandheldRecord", open)) return rc;
    if (int32_t rc = storeRecord(*info, open)) return rc;
    open->changed = true;
    ++open->written;
    notifyProgress(ProgressEvent::RecordWritten, *open);
    return 0;
  });
}

SYNCMGR_EXPORT int32_t closeHandheldDatabase(DatabaseHandle handle) {
  return guarded("closeHandheldDatabase", [&]() -> int32_t {
    if (int32_t rc = requireRegistration("closeHandheldDatabase")) return rc;
    ServiceState& s = serviceState();
    const auto it = s.session->open.find(handle);
    if (it == s.session->open.end()) {
      return fail(SYNCERR_REMOTE_BAD_ARG,
                  "closeHandheldDatabase: handle " + std::to_string(handle) + " is not open");
    }
    // The handle is closed whatever happens: nobody retries a close.
    OpenDatabase open = std::move(it->second);
    // The entry was moved into a local first because erase destroys it. After this line the handle
    // is unknown, so closing it again is refused even if the save below fails.
    s.session->open.erase(it);
    s.callDatabase = open.name;
    int32_t rc = s.faults.countCall(SyncOp::Close, open.name);
    // One of these ways is taken: a planned fault saves nothing, a changed database has any unread
    // records fetched and is then saved, and an unchanged one leaves the store alone with rc 0.
    if (rc != 0) {
      rc = faulted(rc, SyncOp::Close, open.name);
    } else if (open.changed && (rc = readUnreadRecords("closeHandheldDatabase", &open))) {
      // nothing of it is saved
    } else if (open.changed) {
      open.db.modificationNumber += 1;
      open.db.modificationDate = pdbstore::palmNow();
      // Stores where ID allocation stopped, so that IDs given out since the open are not lost with
      // the local copy.
      open.db.uniqueIdSeed = open.nextId;
      std::string error;
      if ((rc = s.session->store->save(open.db, open.records, &error)))
        rc = fail(rc, "closeHandheldDatabase: " + error);
    }
    // Told after a failed close too, with false as the last argument, since the handle is gone
    // either way.
    notifyProgress(ProgressEvent::DatabaseClosed, open, rc == 0);
    return rc;
  });
}

// Any thread, any moment: it reads the cancel flag alone, none of the
// session's state.
SYNCMGR_EXPORT int32_t syncCancelRequested(void) {
  // Does not go through guarded(), which clears and writes the shared service state and so would
  // not suit a call from another thread.
  return cancelRequested() ? SYNCERR_CANCELLED : 0;
}

SYNCMGR_EXPORT uint16_t SyncHostToHHWord(uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    // 0x1234 becomes 0x3412: the shift left works on an int and gives 0x123400, and the cast drops
    // what lies above 16 bits. The handheld's order is big-endian, so a big-endian host returns
    // the value as it is.
    return uint16_t((value >> 8) | (value << 8));
  }
  return value;
}

}  // extern "C"
