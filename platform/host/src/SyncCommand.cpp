// hotsync sync: one HotSync of every registered conduit against a handheld
// folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Commands.h"
#include "DryRunReview.h"
#include "ModelFindings.h"
#include "ProgressLine.h"
#include "SyncCancel.h"
#include "SyncOutput.h"
#include "SyncLog.h"
#include "SyncOutcome.h"
#include "TraceSink.h"
#include "codepage/CodePage.h"
#include "palm/HotSyncLog.h"
#include "posixio/PosixIo.h"
#include "syncmgr/HostSession.h"

namespace host {
namespace {

using Fd = posixio::UniqueFd;

// A log text for people. The conduit's own words are ASCII; what else a log
// text holds is a path, which carries the file system's bytes (UTF-8 here)
// and reads best as it is. Any other text is Windows-1252.
std::string logTextForDisplay(const std::string& text) { return codepage::ansiToDisplay(text); }

// Ends the sync session on every way out; one that did not reach its end
// keeps nothing of what it wrote.
class SessionGuard {
 public:
  ~SessionGuard() {
    syncmgr::setProgressObserver(nullptr);
    syncmgr::cancelSession();
  }
};

void logHostError(const std::string& utf8) { addLogEntry(toAnsi(utf8).c_str(), logError, 0); }

// A failed database call as the cause of a sync that kept nothing: which
// call, on which database, its code, and with withDetail what the Sync
// Manager said of it (the file and the file system's error).
std::string failedCallText(const syncmgr::FailedCall& call, bool withDetail) {
  std::string text = call.call + (call.database.empty() ? "" : " of " + call.database) +
                     " returned " + std::to_string(call.code);
  std::string detail = call.detail;
  const std::string prefix = call.call + ": ";
  if (detail.rfind(prefix, 0) == 0) detail.erase(0, prefix.size());
  if (withDetail && !detail.empty()) text += " (" + detail + ")";
  return text;
}

// How a sync session ended.
struct SessionEnd {
  bool cancelled = false;
  // Why nothing the conduits wrote became the handheld's, in full and in
  // short (for the outcome lines); empty when it did.
  std::string discarded;
  std::string discardedShort;
  // What standard error and the log say of the end, when it went wrong.
  std::string failure;
  bool kept = false;  // the new set is the handheld's (a dry run's never is)
};

// Under --strict, why a warning in a model file keeps the session from the
// handheld, naming the first findings; "" when there is none.
std::string strictCause(const std::vector<ConduitRun>& runs, std::string* shortCause) {
  unsigned warnings = 0;
  unsigned files = 0;
  std::vector<check::Finding> all;
  for (const ConduitRun& run : runs) {
    warnings += run.findings.warnings;
    files += run.findings.files;
    all.insert(all.end(), run.findings.findings.begin(), run.findings.findings.end());
  }
  if (warnings == 0) return "";
  *shortCause = "--strict, and the model files hold " + std::to_string(warnings) +
                (warnings == 1 ? " warning" : " warnings");
  return *shortCause + " (" + findingsInShort(all) + ")";
}

// Why this session may not become the handheld's, or "" when it may. A
// session keeps its databases only when every conduit that ran returned 0
// and no call on a database failed: a conduit that goes on after a failed
// write or purge (as the model conduit does) would otherwise leave a
// database short of records beside the others, and one that stops at a
// failed open or close would leave new databases beside old ones. What a
// conduit logs is no part of this: a model file it skipped is told in its
// log, and the others still go to the handheld. A conduit that could not be
// run (its library did not load) wrote nothing and keeps nothing back.
// *damaged: the cause is a damaged database file; *shortCause: the cause
// without the Sync Manager's detail.
std::string whyNothingIsKept(const std::vector<ConduitRun>& runs, bool strict, bool* damaged,
                             std::string* shortCause) {
  const std::vector<syncmgr::FailedCall>& calls = syncmgr::failedCalls();
  if (!calls.empty()) {
    *damaged = calls.front().damaged;
    *shortCause = failedCallText(calls.front(), false);
    std::string cause = failedCallText(calls.front(), true);
    if (const size_t more = syncmgr::failedCallCount() - 1; more > 0) {
      const std::string after = ", and " + std::to_string(more) + " more call" +
                                (more == 1 ? "" : "s") + " failed after it";
      cause += after;
      *shortCause += after;
    }
    return cause;
  }
  for (const ConduitRun& run : runs) {
    if (run.ran && run.result != 0) {
      *shortCause = "conduit " + run.creator + " returned " + std::to_string(run.result);
      return *shortCause + (run.failure.empty() ? "" : " (" + run.failure + ")");
    }
  }
  return strict ? strictCause(runs, shortCause) : "";
}

// Ends the session. Cancelled, or failed (whyNothingIsKept), it keeps
// nothing and says so in the log; otherwise every database the conduits
// closed becomes the handheld's at once, or, when that cannot be done,
// nothing does. Where nothing was kept, no run's database counts as written.
// A signal that comes while the commit runs is too late: the commit goes on.
SessionEnd endSyncSession(CancelOnSignals& cancel, bool strict,
                          std::vector<ConduitRun>* runs) {
  SessionEnd end;
  end.cancelled = cancel.caught() != 0;
  bool damaged = false;
  std::string shortCause;
  const std::string cause =
      end.cancelled ? "" : whyNothingIsKept(*runs, strict, &damaged, &shortCause);
  const bool touched = std::any_of(runs->begin(), runs->end(),
                                   [](const ConduitRun& run) { return !run.databases.empty(); });
  bool kept = false;
  if (end.cancelled) {
    addLogEntry(kCancelledLogText, logError, 0);
    syncmgr::cancelSession();
  } else if (!cause.empty()) {
    syncmgr::cancelSession();
    // A run that failed before it touched the handheld has said so already;
    // a strict sync's warnings have not.
    std::string ignored;
    const bool strictRefusal = strict && !strictCause(*runs, &ignored).empty();
    if (touched || !syncmgr::failedCalls().empty() || strictRefusal) {
      end.discarded = cause;
      end.discardedShort = shortCause;
      end.failure = "the HotSync failed, so the handheld is as it was: " + cause;
      if (damaged) {
        end.failure +=
            "; the database's file on the handheld is damaged: \"hotsync sync "
            "--set-aside-damaged\" keeps it aside and makes the database anew";
      }
      logHostError(end.failure);
    }
  } else if (std::string error; const int32_t rc = syncmgr::endSession(&error)) {
    end.failure = "the HotSync could not be completed: " + error;
    logHostError(end.failure);
    if (rc == SYNCERR_COMMIT_FAILED) {
      end.discarded = error;
      // What failed, without what it means for the handheld (said already).
      end.discardedShort = "the HotSync could not be completed: " + error.substr(0, error.find("; "));
    }
    kept = rc == SYNCERR_COMMIT_UNFINISHED;  // the new set is the current one
  } else {
    kept = true;
  }
  end.kept = kept;
  if (!kept) {
    for (ConduitRun& run : *runs) {
      for (DatabaseWrite& db : run.databases) db.written = false;
      if (run.ran) run.discarded = end.cancelled ? kCancelledLogText : end.discardedShort;
      // A run that did its part before the signal came did not succeed.
      run.cancelled = run.ran && end.cancelled;
    }
  }
  return end;
}

// The action a sync runs a conduit under: --sync-type, else the user's
// choice, else the conduit's default.
bool chooseAction(const SyncOptions& options, const ConduitPreference& preference,
                  const ConduitLibrary& library, ConduitRun* run, std::string* error) {
  if (options.syncType) {
    run->syncType = options.syncType;
    run->source = ActionSource::CommandLine;
    return true;
  }
  run->syncType = chooseSyncType(preference, library, &run->source, error);
  return run->syncType.has_value();
}

// Runs one conduit; what the host saw of it lands in *run.
void syncConduit(const HostContext& context, const condmgr::ConduitEntry& entry,
                 const SyncOptions& options, ConduitPreference* preference, int traceFd,
                 ProgressLine* progress, ConduitRun* run) {
  run->creator = entry.creator;
  run->name = codepage::ansiToUtf8(entry.name);
  run->dryRun = options.dryRun;
  std::string label = "conduit " + entry.creator;
  std::string folder, error;
  if (!prepareConduitFolder(context, entry, &folder, &error)) {
    run->failure = error;
    logHostError(error);
    return;
  }
  OutputRedirect redirect(traceFd, &run->traceError);
  ConduitLibrary library;
  if (!library.open(entry.libraryPath, &error)) {
    run->failure = "cannot load its library: " + error;
    logHostError(label + " (" + entry.name + "): " + run->failure);
    return;
  }
  run->name = codepage::ansiToUtf8(library.name());
  progress->startConduit(entry.creator + " " + run->name);
  if (!chooseAction(options, *preference, library, run, &error)) {
    run->failure = error;
    logHostError(label + ": " + error);
    return;
  }
  SyncRunProperties props{};
  props.syncType = *run->syncType;
  std::memcpy(props.folderPath, folder.c_str(), folder.size() + 1);
  // The databases the conduit finds on the handheld must bear its creator ID
  // (four characters, checked when it was registered).
  uint32_t creator = 0;
  for (const char c : entry.creator) creator = creator << 8 | uint8_t(c);
  syncmgr::expectCreator(creator);
  {
    ModelFindings findings;
    // Why a file the conduit could not open failed is asked as it says so.
    syncmgr::setLogObserver(
        [run](const syncmgr::LogEntry& entry) { noteUnopenable(entry.text, &run->unopenable); });
    run->result = library.openConduit(&props);
    syncmgr::setLogObserver({});
    // Only a transfer reads the model list.
    run->findings = findings.take(props.syncType == kSyncTypeDesktopOverwritesHandheld ? folder : "");
  }
  syncmgr::expectCreator(0);
  run->ran = true;
  if (run->source == ActionSource::NextSync) preference->nextSync.reset();
}

// The texts of the session log's entries [first, end) as the conduits wrote them.
std::vector<std::string> rawTexts(size_t first, size_t end) {
  const std::vector<syncmgr::LogEntry>& log = syncmgr::sessionLog();
  std::vector<std::string> texts;
  for (size_t i = first; i < end && i < log.size(); ++i) texts.push_back(log[i].text);
  return texts;
}

// What standard error says of a conduit that did not succeed.
std::string conduitFailureLine(const ConduitRun& run, const ConduitReport& report) {
  const std::string label = "conduit " + run.creator;
  if (!run.ran) return label + " did not run";
  if (run.result != 0) {
    return label + " returned " + std::to_string(run.result) +
           (run.failure.empty() ? "" : " (" + run.failure + ")");
  }
  const unsigned errors = report.details.value("errorEntries", 0u);
  return label + " logged " + std::to_string(errors) +
         (errors == 1 ? " error entry" : " error entries");
}

// What a sync holds from its start to its report, released in the reverse
// order: the session, the signal handlers, the trace.
struct SyncState {
  HostContext context;
  std::vector<condmgr::ConduitEntry> conduits;
  Preferences preferences;
  std::string handheld;
  std::string tracePath;            // the HotSync's trace file, or the dry run's
  std::optional<FreshTrace> trace;  // none with --trace
  std::optional<CancelOnSignals> cancel;
  std::optional<PendingRecord> pendingRecord;  // none in a dry run
  std::optional<SessionGuard> session;
};

// The first steps: the home and its conduits, the preferences, the trace,
// the session on the handheld, the fault plans. kExitOk, or the exit status
// of a sync that cannot start (told on standard error).
int beginSync(const GlobalOptions& global, const SyncOptions& options, SyncState* state) {
  if (int rc = openHome(global, &state->context, &state->conduits, UserFolder::Make);
      rc != kExitOk)
    return rc;
  if (state->conduits.empty()) {
    // A sync of nothing is no success: most often the conduit was registered
    // in another home.
    printError("no conduit is registered in the HotSync home " + state->context.home +
               ", so nothing was synced (register one with orvendreg; --home or HOTSYNC_HOME "
               "chooses the home)");
    return kExitUsage;
  }
  if (int rc = loadPreferences(state->context, &state->preferences); rc != kExitOk) return rc;
  state->handheld =
      options.handheld.empty() ? state->context.defaultHandheldDir() : options.handheld;
  // The conduits' own output goes to the trace file, replaced at each sync.
  if (!options.trace) {
    state->tracePath =
        options.dryRun ? state->context.dryRunTracePath() : state->context.tracePath();
    state->trace.emplace(state->tracePath);
    if (state->trace->get() < 0) {
      printError("cannot write " + state->tracePath + ": " +
                 state->trace->opened().text());
      return kExitUsage;
    }
  }
  state->cancel.emplace();
  if (!options.dryRun) state->pendingRecord.emplace(state->context);
  std::string error;
  const syncmgr::SessionMode mode =
      options.dryRun ? syncmgr::SessionMode::DryRun : syncmgr::SessionMode::Commit;
  if (syncmgr::beginSession(state->handheld, &error, mode, options.discardInterrupted) != 0) {
    printError("cannot start the HotSync: " + error);
    return kExitUsage;
  }
  state->session.emplace();
  for (const std::string& plan : options.faults) {
    if (syncmgr::installFaultPlan(plan, &error) != 0) {
      printError("bad --fail \"" + plan + "\": " + error);
      return kExitUsage;
    }
  }
  if (options.setAsideDamaged) syncmgr::setAsideDamagedDatabases();
  return kExitOk;
}

// Runs every conduit in turn (none after a cancel), each into its run.
// Returns where each conduit's entries start in the session log and, last,
// where the conduits' entries end: what the host logs after them (the
// commit's failure, the cancellation) is no conduit's.
std::vector<size_t> runConduits(const SyncOptions& options, SyncState* state,
                                std::vector<ConduitRun>* runs) {
  std::vector<size_t> firstEntries;
  ProgressLine progress(!options.trace && !options.json);
  ConduitRun* current = nullptr;
  syncmgr::setProgressObserver([&progress, &current](const syncmgr::ProgressEvent& event) {
    progress.update(event);
    // A record written changes nothing of the run's report.
    if (current == nullptr || event.kind == syncmgr::ProgressEvent::RecordWritten) return;
    const std::string database = codepage::ansiToUtf8(event.database);
    if (event.kind == syncmgr::ProgressEvent::DatabaseOpened) current->databaseOpened(database);
    if (event.kind == syncmgr::ProgressEvent::DatabaseClosed) {
      current->databaseClosed(database, event.records, event.kept);
    }
  });
  for (size_t i = 0; i < state->conduits.size(); ++i) {
    const condmgr::ConduitEntry& entry = state->conduits[i];
    const std::string failureBefore = syncmgr::lastSyncFailure();
    firstEntries.push_back(syncmgr::sessionLog().size());
    ConduitRun& run = (*runs)[i];
    if (state->cancel->caught() != 0) {
      // The conduits after a cancel do not run; their outcome says whose
      // they are and why.
      run.creator = entry.creator;
      run.name = codepage::ansiToUtf8(entry.name);
      run.failure = "the HotSync was cancelled before it began";
      continue;
    }
    current = &run;
    syncConduit(state->context, entry, options, &state->preferences.of(entry.creator),
                state->trace ? state->trace->get() : -1, &progress, current);
    current = nullptr;
    // Say what the Sync Manager refused and where, when one of its calls failed.
    const std::string& detail = syncmgr::lastSyncFailure();
    if (run.ran && run.result != 0 && !detail.empty() && detail != failureBefore) {
      run.failure = detail;
    }
  }
  syncmgr::setProgressObserver(nullptr);
  firstEntries.push_back(syncmgr::sessionLog().size());
  return firstEntries;
}

// The session log and each conduit's report, into *record.
void recordSession(const std::vector<ConduitRun>& runs, const std::vector<size_t>& firstEntries,
                   SyncRecord* record) {
  for (const syncmgr::LogEntry& entry : syncmgr::sessionLog()) {
    record->entries.push_back({entry.type, logTextForDisplay(entry.text), "", ""});
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t end = firstEntries[i + 1];
    record->conduits.push_back(
        reportConduit(runs[i], firstEntries[i], rawTexts(firstEntries[i], end), &record->entries));
  }
}

// What standard error tells of a sync that did not succeed.
struct SyncFailures {
  std::vector<std::string> lines;
  // Whether a conduit ran and failed on its own account. One that did its
  // part has no failure to tell, even when its work was not kept: why is
  // told once, after the conduits.
  bool ranAndFailed = false;
};

SyncFailures failuresOf(const std::vector<ConduitRun>& runs, const SyncRecord& record,
                        const SessionEnd& end) {
  SyncFailures failures;
  for (size_t i = 0; i < runs.size(); ++i) {
    const bool didItsPart = runs[i].ran && runs[i].result == 0 &&
                            record.conduits[i].details.value("errorEntries", 0u) == 0;
    if (record.conduits[i].succeeded || didItsPart) continue;
    failures.lines.push_back(conduitFailureLine(runs[i], record.conduits[i]));
    failures.ranAndFailed = failures.ranAndFailed || runs[i].ran;
  }
  if (!end.failure.empty()) failures.lines.push_back(end.failure);
  return failures;
}

// Keeps the preferences and the record of the sync; the exit status, worse
// than record.exitStatus when either cannot be kept (each error in
// *keepErrors).
int keepSync(const SyncRecord& record, const SyncRecordTexts& texts, SyncState* state,
             std::vector<std::string>* keepErrors) {
  int exitCode = record.exitStatus;
  std::string error;
  // A choice for the next sync only is used up by a sync that kept what it
  // wrote; one that kept nothing leaves it for the next.
  if (!record.cancelled && record.discarded.empty() && !state->preferences.save(&error)) {
    keepErrors->push_back(error);
    exitCode = kExitFailed;
  }
  // Kept even when the preferences cannot be: HotSync.log must tell what
  // became of the handheld.
  bool recorded = false;
  if (!keepSyncRecord(state->context, record, texts, &error, &recorded)) {
    keepErrors->push_back(error);
    if (!record.cancelled) exitCode = kExitFailed;
  }
  if (recorded && state->pendingRecord) state->pendingRecord->kept();
  return exitCode;
}

// The report on standard output, then what went wrong on standard error.
// Without texts, only what goes to standard error (the caller has printed
// its own report).
// The report's log: what repeats collapsed (HotSync.log keeps each entry).
TextStyle terminalStyle(const SyncOptions& options) {
  TextStyle style;
  style.collapse = true;
  style.colour = options.colour;
  style.quiet = options.quiet;
  return style;
}

void printReport(const SyncOptions& options, const SyncState& state, const SyncRecord& record,
                 const std::vector<ConduitRun>& runs, const SyncFailures& failures,
                 const std::vector<std::string>& keepErrors, const SyncRecordTexts* texts) {
  if (texts != nullptr) {
    std::cout << (options.json ? texts->json : renderSyncText(record, terminalStyle(options)));
  }
  std::cout.flush();
  if (record.cancelled) {
    printError(kCancelledMessage);
    for (const std::string& keepError : keepErrors) printError(keepError);
    return;
  }
  for (const std::string& failure : failures.lines) printError(failure);
  // The trace helps with a conduit that ran and failed, not with a commit
  // that failed after every conduit succeeded.
  if (failures.ranAndFailed && !options.trace) {
    printError("what the conduits printed (the reader's trace and parse results) is in " +
               state.tracePath);
  }
  for (const ConduitRun& run : runs) {
    if (run.traceError == 0) continue;
    printError("the trace " + state.tracePath + " is cut short: " +
               std::strerror(run.traceError) + "; what conduit " + run.creator +
               " printed after that is lost");
  }
  for (const std::string& keepError : keepErrors) printError(keepError);
}

// A --fail entry that no call matched did not make the sync fail as the
// test that gave it meant: the databases written are real. Each is told,
// with the names of the databases the conduits used (a name of the wrong
// case is the usual cause).
void tellUnfiredFaults(const std::vector<std::string>& unfired,
                       const std::vector<ConduitRun>& runs) {
  if (unfired.empty()) return;
  std::string used;
  for (const ConduitRun& run : runs) {
    for (const DatabaseWrite& db : run.databases) used += (used.empty() ? "" : ", ") + db.name;
  }
  for (const std::string& entry : unfired) {
    printError("warning: the --fail entry \"" + entry +
               "\" never fired: no Sync Manager call of this HotSync matched it" +
               (used.empty() ? "" : " (the databases it used: " + used + ")"));
  }
}

// A dry run's report; nothing of it is kept: no record, no log, no
// preferences. Returns the exit status the HotSync would have had.
int reportDryRun(const SyncOptions& options, const SyncState& state, const SyncRecord& record,
                 const std::vector<ConduitRun>& runs, const DryRunChanges& changes,
                 const SyncFailures& failures) {
  if (options.json) {
    std::cout << dumpJson(dryRunJson(record, changes));
  } else {
    std::cout << renderSyncText(record, terminalStyle(options))
              << (record.cancelled ? "" : renderDryRunText(changes, record.discarded));
  }
  printReport(options, state, record, runs, failures, {}, nullptr);
  return record.exitStatus;
}

}  // namespace

int runSync(const GlobalOptions& global, const SyncOptions& options) {
  SyncState state;
  if (const int rc = beginSync(global, options, &state); rc != kExitOk) return rc;

  SyncRecord record;
  record.user = state.context.user;
  record.started = localTimeNow();
  record.handheld = state.handheld;
  std::vector<ConduitRun> runs(state.conduits.size());
  const std::vector<size_t> firstEntries = runConduits(options, &state, &runs);
  // Read before the session's end drops the plan.
  const std::vector<std::string> unfired = syncmgr::unfiredFaults();
  // What a dry run would change, read before its session drops it.
  DryRunChanges changes;
  if (options.dryRun && state.cancel->caught() == 0) changes = reviewSessionChanges(state.handheld);

  const bool strict = !options.noStrict && (options.strict || state.preferences.strict());
  const SessionEnd end = endSyncSession(*state.cancel, strict, &runs);
  if (!end.cancelled) {
    // Past this point a signal can change nothing: it is told, and the sync
    // goes on to keep its record and exit with its own status. One that came
    // while the commit ran is told now.
    const char* told = end.kept && !options.dryRun ? kLateSignalKept : kLateSignalNothingKept;
    state.cancel->sessionEnded(told);
    if (state.cancel->caught() != 0) std::cerr << told << std::flush;
  }
  recordSession(runs, firstEntries, &record);
  state.session.reset();
  record.finished = localTimeNow();

  const SyncFailures failures = failuresOf(runs, record, end);
  record.cancelled = end.cancelled;
  record.succeeded = failures.lines.empty() && !end.cancelled;
  record.discarded = end.discarded;
  record.exitStatus = end.cancelled           ? state.cancel->exitStatus()
                      : failures.lines.empty() ? kExitOk
                                               : kExitFailed;
  if (options.dryRun) {
    const int status = reportDryRun(options, state, record, runs, changes, failures);
    tellUnfiredFaults(unfired, runs);
    return status;
  }
  // The record is kept before anything is printed: the handheld has changed
  // (or has been left as it was) by now, and a report the terminal or a
  // pipe does not take must not cost the record of it.
  std::vector<std::string> keepErrors;
  const SyncRecordTexts texts = syncRecordTexts(record);
  const int exitCode = keepSync(record, texts, &state, &keepErrors);
  printReport(options, state, record, runs, failures, keepErrors, &texts);
  tellUnfiredFaults(unfired, runs);
  return exitCode;
}

}  // namespace host
