// The stand-in's process-wide state: the attached handheld, its open
// databases, the registrations, the fault plan and the log.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FaultPlan.h"
#include "HandheldStore.h"
#include "palm/SyncManager.h"
#include "pdbstore/PdbFile.h"
#include "syncmgr/HostSession.h"

namespace syncmgr {

// Bytes copied into large blocks and handed out as views that stay valid
// until clear(): a record costs no allocation of its own, and all of them
// are freed at once.
class ByteBlocks {
 public:
  static constexpr size_t kBlockBytes = 256 * 1024;
  // REQUIRES: length <= kBlockBytes.
  std::string_view copy(const uint8_t* bytes, size_t length);
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlockBytes;  // of the last block
};

// A database between open (or create) and close, held in memory whole so
// that n writes cost O(n) and the file is written once, at close.
struct OpenDatabase {
  std::string name;
  pdbstore::PdbDatabase db;  // header, appInfo and sortInfo; no records of its own
  // The records in order; their bytes are in image (the file as read at the
  // open) or in writtenBytes.
  std::vector<pdbstore::PdbRecordView> records;
  std::unique_ptr<std::string> image;
  ByteBlocks writtenBytes;
  bool writable = false;
  bool changed = false;    // write it at close
  uint32_t written = 0;    // records written since the open
  uint64_t fileBytes = 0;  // size of the file db would make
  uint32_t nextId = 1;     // the next unique ID to try
  // The record writes counted for the fault plan, found once at the open.
  FaultPlan::Counter writes;
  // The open read only the file's front (which image holds, and fileBytes
  // is the file's size): a sync purges what it opens, and the records'
  // bytes would only be read to be dropped. Anything but a purge reads them
  // first (readUnreadRecords in SyncManager.cpp).
  bool recordsUnread = false;

  // Takes the database as read (or made: no image, no records) and indexes
  // its records. REQUIRES: db has no records; records view into image.
  void adopt(pdbstore::PdbDatabase database, std::unique_ptr<std::string> fileImage,
             std::vector<pdbstore::PdbRecordView> fileRecords);
  // Takes the database as its front was read from a file of fileSize bytes
  // (recordsUnread). REQUIRES: front is the file's first bytes.
  void adoptFront(pdbstore::PdbDatabase database, std::unique_ptr<std::string> front,
                  uint64_t fileSize);
  // Adds a record with unique ID id at the end (REQUIRES: no record holds
  // id), or replaces the bytes of the record at index.
  void append(uint8_t attributes, uint32_t id, const uint8_t* bytes, size_t length);
  void replace(size_t index, uint8_t attributes, const uint8_t* bytes, size_t length);
  // A unique ID no record holds, non-zero and below 2^24.
  uint32_t allocateId();
  void removeAllRecords();
  // The position of the record with unique ID id, or -1.
  ptrdiff_t find(uint32_t id) const;

 private:
  // Records that the record at index carries id. REQUIRES: no record holds id.
  void index(uint32_t id, size_t index);

  // Records added after the open or the last purge carry consecutive IDs
  // (allocateId hands them out in order) and need no index entry of their
  // own: a run of runLength records from runStart on, with IDs from
  // runFirstId. Every other record (read from the file, or given an ID after
  // the IDs wrapped) is in otherIds (the file's from the first look-up on).
  uint32_t runFirstId_ = 0;
  size_t runStart_ = 0;
  size_t runLength_ = 0;
  // The records read from the file, from index 0 on, that are not in
  // otherIds_ yet (find indexes them).
  mutable size_t unindexedFileRecords_ = 0;
  mutable std::unordered_map<uint32_t, size_t> otherIds_;
};

struct Session {
  std::unique_ptr<HandheldStore> store;
  std::map<DatabaseHandle, OpenDatabase> open;
  std::set<ConduitHandle> registrations;
  ConduitHandle nextConduit = 1;
};

struct ServiceState {
  std::unique_ptr<Session> session;
  FaultPlan faults;
  ProgressObserver observer;
  LogObserver logObserver;
  std::vector<LogEntry> log;
  std::string lastFailure;
  std::vector<FailedCall> failedCalls;
  size_t failedCallCount = 0;
  // What the database call now running has found out, for its FailedCall.
  std::string callDatabase;
  bool callDamaged = false;
};

ServiceState& serviceState();

// Tells the observer, if any; an observer that throws is not our caller's
// problem, so the exception stops here.
// kept: for DatabaseClosed, whether the close succeeded.
void notifyProgress(ProgressEvent::Kind kind, const OpenDatabase& database, bool kept = true);

}  // namespace syncmgr
