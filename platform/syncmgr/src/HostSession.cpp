// The host's side of a session, and the bookkeeping of open databases.
#include "syncmgr/HostSession.h"

#include <atomic>
#include <cstring>

#include "Session.h"
#include "palm/HotSyncLog.h"

namespace syncmgr {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> cancelFlag{false};
// A platform whose atomic bool needs a lock fails to build here, since a handler that interrupts
// the lock's holder could wait for it forever.
static_assert(std::atomic<bool>::is_always_lock_free);

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Where an interrupted commit went and what the handheld holds now.
std::string setAsideText(const std::string& dir, const pdbstore::Recovery& recovery) {
  // With A and B in holdingNew and C in holdingOld this becomes "A, B from the interrupted one; C
  // from the one before it"; with both empty the text below leaves out the parentheses.
  std::string holds;
  if (!recovery.holdingNew.empty()) holds = joined(recovery.holdingNew) + " from the interrupted one";
  if (!recovery.holdingOld.empty()) {
    holds += (holds.empty() ? "" : "; ") + joined(recovery.holdingOld) + " from the one before it";
  }
  return "The interrupted HotSync was set aside in " + dir + "/" + recovery.setAsideIn +
         ": the handheld keeps its database files as they are" +
         (holds.empty() ? "" : " (" + holds + ")") +
         ", which may be a mix of two HotSyncs, until this HotSync rewrites them";
}

// What the start of a session did about an interrupted commit, for the log.
void logRecovery(const std::string& dir, const pdbstore::Recovery& recovery) {
  switch (recovery.kind) {
    case pdbstore::Recovery::Nothing:
      return;
    case pdbstore::Recovery::RolledForward:
      serviceState().log.push_back(
          {logPlain, "The interrupted HotSync was finished: its databases are in place"});
      return;
    case pdbstore::Recovery::RolledBack:
      serviceState().log.push_back(
          {logPlain,
           "The interrupted HotSync was undone: the handheld keeps the databases it had"});
      return;
    case pdbstore::Recovery::SetAside:
      serviceState().log.push_back({logPlain, setAsideText(dir, recovery)});
      return;
  }
}

}  // namespace

ServiceState& serviceState() {
  // Built at the first call, so it doesn't depend on the order in which other files' globals are
  // set up. It outlives every session, which lets the host still read the log and the failures
  // after endSession.
  static ServiceState state;
  return state;
}

void notifyProgress(ProgressEvent::Kind kind, const OpenDatabase& database, bool kept) {
  const ProgressObserver& observer = serviceState().observer;
  if (!observer) return;
  try {
    observer(ProgressEvent{kind, database.name, database.written, kept});
  } catch (...) {
  }
}

std::string_view ByteBlocks::copy(const uint8_t* bytes, size_t length) {
  if (length == 0) return {};
  // A block's tail too short for the record is left unused: at used_ = 262000 only 144 of the
  // 262144 bytes remain, so 200 bytes open a new block. Growing blocks_ moves the pointers and not
  // the blocks, so views handed out earlier stay valid. A length above kBlockBytes would overrun
  // even a new block.
  if (kBlockBytes - used_ < length) {
    blocks_.emplace_back(new char[kBlockBytes]);
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, bytes, length);
  used_ += length;
  return {at, length};
}

void ByteBlocks::clear() {
  blocks_.clear();
  // Marks the last block as full, so the next copy allocates one instead of calling back() on an
  // empty vector.
  used_ = kBlockBytes;
}

void OpenDatabase::adopt(pdbstore::PdbDatabase database, std::unique_ptr<std::string> fileImage,
                         std::vector<pdbstore::PdbRecordView> fileRecords) {
  db = std::move(database);
  // The string moves by pointer, so its bytes keep their address and the views in records still
  // point at them. Moving the string itself could relocate a short one's bytes.
  image = std::move(fileImage);
  records = std::move(fileRecords);
  recordsUnread = false;
  writtenBytes.clear();
  otherIds_.clear();
  runLength_ = 0;
  fileBytes = pdbstore::fileSizeWithoutRecords(db);
  for (const pdbstore::PdbRecordView& record : records)
    fileBytes += pdbstore::kRecordEntrySize + record.bytes.size();
  // Indexed at the first look-up: a sync that purges what it opened (every
  // sync of ours does) never needs the file's IDs.
  unindexedFileRecords_ = records.size();
  // The seed comes from the file and may be 0, out of range or already held by a record;
  // allocateId sorts that out when an ID is needed.
  nextId = db.uniqueIdSeed;
}

void OpenDatabase::adoptFront(pdbstore::PdbDatabase database, std::unique_ptr<std::string> front,
                              uint64_t fileSize) {
  // adopt sets recordsUnread to false and counts fileBytes without the records, so both are set
  // after it.
  adopt(std::move(database), std::move(front), {});
  recordsUnread = true;
  fileBytes = fileSize;
}

void OpenDatabase::append(uint8_t attributes, uint32_t id, const uint8_t* bytes, size_t length) {
  // Before the push_back, records.size() is the position the new record is about to take.
  index(id, records.size());
  records.push_back({attributes, id, writtenBytes.copy(bytes, length)});
  fileBytes += pdbstore::kRecordEntrySize + length;
}

void OpenDatabase::replace(size_t at, uint8_t attributes, const uint8_t* bytes, size_t length) {
  pdbstore::PdbRecordView& record = records[at];
  // The old size must come off before bytes is overwritten. The record's entry stays, so going
  // from 100 bytes to 40 lowers fileBytes by 60. The old bytes keep their place in image or
  // writtenBytes until those are released.
  fileBytes -= record.bytes.size();
  record.attributes = attributes;
  record.bytes = writtenBytes.copy(bytes, length);
  fileBytes += length;
}

uint32_t OpenDatabase::allocateId() {
  // Fewer than 2^24 - 1 records are ever held, so a free ID exists.
  for (;;) {
    // Keeps IDs in 1 to kMaxUniqueId, wrapping to 1 past the end. With a seed of 5 and IDs 5 and 6
    // taken, the loop returns 7 and leaves nextId at 8.
    if (nextId == 0 || nextId > pdbstore::kMaxUniqueId) nextId = 1;
    const uint32_t id = nextId++;
    if (find(id) < 0) return id;
  }
}

void OpenDatabase::removeAllRecords() {
  recordsUnread = false;
  // The views go before the image and blocks they point into. nextId is kept, so records added
  // after a purge carry on from the earlier IDs.
  records.clear();
  image.reset();
  writtenBytes.clear();
  otherIds_.clear();
  unindexedFileRecords_ = 0;
  runLength_ = 0;
  fileBytes = pdbstore::fileSizeWithoutRecords(db);
  changed = true;
}

ptrdiff_t OpenDatabase::find(uint32_t id) const {
  if (unindexedFileRecords_ != 0) {
    // The file's records come first, and no record was added before this
    // look-up (an addition looks up its ID first).
    otherIds_.reserve(otherIds_.size() + unindexedFileRecords_);
    for (size_t i = 0; i < unindexedFileRecords_; ++i)
      otherIds_.emplace(records[i].uniqueId, i);  // the first of duplicates wins
    unindexedFileRecords_ = 0;
  }
  // The lower bound is tested first because the subtraction is unsigned and would wrap for a
  // smaller id. With runFirstId_ 100, runStart_ 3 and runLength_ 5, id 102 is at position 5.
  if (runLength_ != 0 && id >= runFirstId_ && id - runFirstId_ < runLength_) {
    return static_cast<ptrdiff_t>(runStart_ + (id - runFirstId_));
  }
  const auto it = otherIds_.find(id);
  return it == otherIds_.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

// The run grows only while position and ID both advance by one. After IDs 100, 101 and 103, the
// run stays at two records and 103 goes into otherIds_; so does 104, because its position no
// longer adjoins the run. Later additions then stay in the map until adopt or removeAllRecords
// resets the run.
void OpenDatabase::index(uint32_t id, size_t index) {
  if (runLength_ == 0) {
    runFirstId_ = id;
    runStart_ = index;
    runLength_ = 1;
  } else if (index == runStart_ + runLength_ && id == runFirstId_ + runLength_) {
    ++runLength_;
  } else {
    otherIds_.emplace(id, index);
  }
}

int32_t beginSession(const std::string& handheldDir, std::string* error, SessionMode mode,
                     bool setInterruptedAside) {
  ServiceState& s = serviceState();
  if (s.session) {
    *error = "a sync is already running in this process on " + s.session->store->dir();
    return SYNCERR_SESSION_ACTIVE;
  }
  // The store is attached before any state changes: when that fails, the previous session's log
  // and failures are still there to read.
  std::unique_ptr<HandheldStore> store;
  if (int32_t rc = mode == SessionMode::DryRun
                       ? HandheldStore::attachForDryRun(handheldDir, setInterruptedAside, &store, error)
                       : HandheldStore::attach(handheldDir, setInterruptedAside, &store, error)) {
    return rc;
  }
  s.session = std::make_unique<Session>();
  s.session->store = std::move(store);
  // Cleared before logRecovery, whose entry opens the new log. The fault plan is left alone, so
  // one installed before the session applies to it.
  s.log.clear();
  s.lastFailure.clear();
  s.failedCalls.clear();
  s.failedCallCount = 0;
  // This entry and those below go straight into the log; logObserver isn't called for them.
  logRecovery(s.session->store->dir(), s.session->store->recovery());
  if (!s.session->store->interruptedCommit()) return 0;
  if (s.session->store->interruptedNotice() == pdbstore::kInterruptedCommitNotice) {
    s.log.push_back({logPlain, std::string("The handheld folder holds an interrupted HotSync: "
                                           "this dry run reads the databases it made current, "
                                           "and the next HotSync finishes it")});
  } else {
    s.log.push_back({logPlain, "This dry run reads the database files as they are: " +
                                   s.session->store->interruptedNotice()});
  }
  return 0;
}

bool sessionActive() { return serviceState().session != nullptr; }

int32_t installFaultPlan(const std::string& planText, std::string* error) {
  // Parsed into a local list first, so a plan with an error adds none of its entries.
  std::vector<FaultEntry> entries;
  if (!parseFaultPlan(planText, &entries, error)) return SYNCERR_BAD_FAULT_PLAN;
  serviceState().faults.add(std::move(entries));
  return 0;
}

std::vector<std::string> unfiredFaults() { return serviceState().faults.unfired(); }

void setProgressObserver(ProgressObserver observer) {
  serviceState().observer = std::move(observer);
}

void setLogObserver(LogObserver observer) { serviceState().logObserver = std::move(observer); }

// The live log, not a copy: it grows with later entries and is emptied by the next beginSession
// that succeeds.
const std::vector<LogEntry>& sessionLog() { return serviceState().log; }

const std::string& lastSyncFailure() { return serviceState().lastFailure; }

const std::vector<FailedCall>& failedCalls() { return serviceState().failedCalls; }

size_t failedCallCount() { return serviceState().failedCallCount; }

void setAsideDamagedDatabases() {
  // Without a session this does nothing, and the setting goes away with the session's store.
  if (Session* session = serviceState().session.get()) session->store->setAsideDamaged();
}

void expectCreator(uint32_t creator) {
  if (Session* session = serviceState().session.get()) session->store->expectCreator(creator);
}

std::vector<std::string> savedDatabaseNames() {
  const Session* session = serviceState().session.get();
  return session != nullptr ? session->store->savedNames() : std::vector<std::string>{};
}

int32_t readSessionDatabase(const std::string& name, DatabaseState state,
                            pdbstore::PdbDatabase* db, std::string* error) {
  Session* session = serviceState().session.get();
  if (session == nullptr) {
    *error = "no HotSync is running";
    return SYNCERR_COMM_NOT_INIT;
  }
  std::string image;
  pdbstore::PdbDatabase read;
  std::vector<pdbstore::PdbRecordView> views;
  const int32_t rc =
      state == DatabaseState::OnHandheld
          ? session->store->loadFromHandheld(name, &image, &read, &views, error)
          : session->store->load(name, &image, &read, &views, error);
  if (rc != 0) return rc;
  // The views point into the local image, which is gone after the return, so the caller gets
  // records with bytes of their own. *db is assigned only once the read has succeeded.
  read.records = pdbstore::recordCopies(views);
  *db = std::move(read);
  return 0;
}

std::vector<std::string> openDatabaseNames() {
  std::vector<std::string> names;
  if (const Session* session = serviceState().session.get()) {
    // Names follow the order of the handles, and a database open under two handles is listed
    // twice.
    for (const auto& [handle, database] : session->open) names.push_back(database.name);
  }
  return names;
}

int32_t endSession(std::string* error) {
  ServiceState& s = serviceState();
  int32_t rc = 0;
  if (s.session) {
    std::string cause;
    std::vector<std::string> setAside;
    // Commits while the store still exists and holds the folder's lock. Whatever the result, the
    // session ends below, so a failed commit can't be retried through it. Without a session the
    // result is 0.
    rc = s.session->store->commit(&cause, &setAside);
    if (rc != 0 && error != nullptr) *error = cause;
    for (std::string& note : setAside) s.log.push_back({logPlain, std::move(note)});
  }
  // Dropping the session drops every open database unwritten and releases
  // the folder's lock.
  s.session.reset();
  // Done even when no session was running, so neither a leftover fault plan nor an old cancel
  // request reaches the next session.
  s.faults.clear();
  cancelFlag = false;
  return rc;
}

void cancelSession() {
  ServiceState& s = serviceState();
  // Drops the staged images before the store goes, so the folder keeps its files as they were.
  if (s.session) s.session->store->discard();
  s.session.reset();
  s.faults.clear();
  cancelFlag = false;
}

// Only sets the flag, which is all a signal handler may safely do here; the sync stops when code
// that polls cancelRequested acts on it.
void requestCancel() noexcept { cancelFlag = true; }

// Reading doesn't reset the flag: it stays set until endSession or cancelSession.
bool cancelRequested() noexcept { return cancelFlag; }


}  // namespace syncmgr
