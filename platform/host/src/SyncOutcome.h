// What one conduit's run came to, said in one line for people and as JSON:
// the action and where it came from, the result, the error entries, for a
// transfer what became of the model files, and the records written to each
// database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModelFileReport.h"
#include "ModelFindings.h"
#include "ParseResults.h"
#include "SyncActions.h"
#include "SyncLog.h"

namespace host {

// A database a conduit opened during its run.
struct DatabaseWrite {
  std::string name;  // UTF-8
  uint32_t records = 0;
  bool written = false;  // closed and kept on the handheld
};

// What the host saw of one conduit's run.
struct ConduitRun {
  std::string creator;
  std::string name;  // the conduit's own name, UTF-8; the registered one when it did not load
  bool ran = false;  // OpenConduit was called
  int32_t result = 0;
  std::string failure;  // why it did not run, or what the Sync Manager refused
  std::optional<int32_t> syncType;
  ActionSource source = ActionSource::ConduitDefault;
  std::vector<DatabaseWrite> databases;
  // Why nothing this run wrote became the handheld's, when the sync kept
  // nothing: the cause the outcome line gives after "the handheld is as it
  // was". Empty when what it wrote was kept (or it wrote nothing).
  std::string discarded;
  // The HotSync was cancelled while or after it ran: its line says so, not
  // "succeeded", whatever its result.
  bool cancelled = false;
  // The errno of the first write of its output to the trace file that
  // failed: the trace is cut there. 0 when all of it is in the trace.
  int traceError = 0;
  // A dry run: what it wrote was never to be kept.
  bool dryRun = false;
  // What the model author's checks found in the model files it loaded.
  RunFindings findings;
  // Why each file it logged as unreadable could not be opened, then.
  UnopenableAtEntry unopenable;

  // Keeps track of a database event of this run.
  void databaseOpened(const std::string& database);
  void databaseClosed(const std::string& database, uint32_t records, bool kept);
};

// The report of a run whose log entries are (*entries)[first, first + count)
// and whose texts as the conduit wrote them are rawTexts (count of them).
// Sets the reasons of those entries that the host can explain.
ConduitReport reportConduit(const ConduitRun& run, size_t first,
                            const std::vector<std::string>& rawTexts,
                            std::vector<ShownEntry>* entries);

}  // namespace host
