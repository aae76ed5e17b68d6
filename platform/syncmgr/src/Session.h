// The stand-in's process-wide state: the attached handheld, its open
// databases, the registrations, the fault plan and the log.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "FaultPlan.h"
#include "HandheldStore.h"
#include "syncmgr/HostSession.h"
#include "hotsync/SyncManager.h"
#include "pdbstore/PdbFile.h"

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
  std::unordered_map<uint32_t, size_t> indexById;

  // Takes db as read (or made) and indexes its records.
  void adopt(pdbstore::PdbDatabase database);
  // A unique ID no record holds, non-zero and below 2^24.
  uint32_t allocateId();
  void removeAllRecords();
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
void notifyProgress(ProgressEvent::Kind kind, const OpenDatabase& database);

}  // namespace syncmgr
