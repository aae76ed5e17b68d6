// The stand-in's process-wide state: the attached handheld, its open
// databases, the registrations, the fault plan and the log.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "FaultPlan.h"
#include "HandheldStore.h"
#include "hotsync/SyncManager.h"
#include "pdbstore/PdbFile.h"
#include "syncmgr/HostSession.h"

namespace syncmgr {

// A database between open (or create) and close, held in memory whole so
// that n writes cost O(n) and the file is written once, at close.
struct OpenDatabase {
  std::string name;
  pdbstore::PdbDatabase db;
  bool writable = false;
  bool changed = false;    // write it at close
  uint32_t written = 0;    // records written since the open
  uint64_t fileBytes = 0;  // size of the file db would make
  uint32_t nextId = 1;     // the next unique ID to try
  // The record writes counted for the fault plan, found once at the open.
  FaultPlan::Counter writes;

  // Takes db as read (or made) and indexes its records.
  void adopt(pdbstore::PdbDatabase database);
  // A unique ID no record holds, non-zero and below 2^24.
  uint32_t allocateId();
  void removeAllRecords();
  // The position of the record with unique ID id, or -1.
  ptrdiff_t find(uint32_t id) const;
  // Records that the record at index carries id. REQUIRES: no record holds id.
  void index(uint32_t id, size_t index);

 private:
  // Records added after the open or the last purge carry consecutive IDs
  // (allocateId hands them out in order) and need no index entry of their
  // own: a run of runLength records from runStart on, with IDs from
  // runFirstId. Every other record (read from the file, or given an ID after
  // the IDs wrapped) is in otherIds.
  uint32_t runFirstId_ = 0;
  size_t runStart_ = 0;
  size_t runLength_ = 0;
  std::unordered_map<uint32_t, size_t> otherIds_;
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
  std::vector<LogEntry> log;
  std::string lastFailure;
};

ServiceState& serviceState();

// Tells the observer, if any; an observer that throws is not our caller's
// problem, so the exception stops here.
// kept: for DatabaseClosed, whether the close succeeded.
void notifyProgress(ProgressEvent::Kind kind, const OpenDatabase& database, bool kept = true);

}  // namespace syncmgr
