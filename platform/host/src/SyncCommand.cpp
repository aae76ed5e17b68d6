// hotsync sync: one HotSync of every registered conduit against a handheld
// folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "Commands.h"
#include "SyncLog.h"
#include "codepage/CodePage.h"
#include "hotsync/HotSyncLog.h"
#include "syncmgr/HostSession.h"

namespace host {
namespace {

// A file descriptor owned for a scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Sends the process's standard output and error to fd for a scope; a
// negative fd leaves them alone. Both streams are flushed before each switch
// so that nothing written lands on the wrong side.
//
// Within the scope the C library's stderr is stdout's stream: what a conduit
// prints to either lands in one buffer, in the order printed, and needs no
// flush to keep that order in the trace.
class OutputRedirect {
 public:
  explicit OutputRedirect(int fd) {
    if (fd < 0) return;
    flushAll();
    savedOut_ = ::dup(STDOUT_FILENO);
    savedErr_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    // The trace is large: write it in big blocks, not a line (on a terminal)
    // or 4 KiB at a time.
    // The buffer stays stdout's for the rest of the process (the C library
    // keeps a buffer once given), so it is static.
    std::setvbuf(stdout, traceBuffer, _IOFBF, sizeof traceBuffer);
    savedStderr_ = stderr;
    stderr = stdout;  // glibc's stderr is a variable of its own, meant to be set
  }
  ~OutputRedirect() {
    if (savedOut_ < 0 && savedErr_ < 0) return;
    flushAll();
    if (savedStderr_ != nullptr) stderr = savedStderr_;
    if (savedOut_ >= 0) ::dup2(savedOut_, STDOUT_FILENO), ::close(savedOut_);
    if (savedErr_ >= 0) ::dup2(savedErr_, STDERR_FILENO), ::close(savedErr_);
    if (::isatty(STDOUT_FILENO)) std::setvbuf(stdout, traceBuffer, _IOLBF, sizeof traceBuffer);
  }
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

 private:
  static void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }
  static inline char traceBuffer[1 << 18];
  int savedOut_ = -1;
  int savedErr_ = -1;
  FILE* savedStderr_ = nullptr;
};

// The trace file of one sync, replacing the previous one without truncating
// it in place: freeing a large trace's pages (often still being written
// back) costs milliseconds the sync would wait for. The old file is renamed
// aside and removed on a thread of its own while the sync runs.
class FreshTrace {
 public:
  explicit FreshTrace(const std::string& path) {
    const std::string aside = path + ".old";
    if (::rename(path.c_str(), aside.c_str()) == 0) {
      remover_ = std::thread([aside] { ::unlink(aside.c_str()); });
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    error_ = errno;
  }
  ~FreshTrace() {
    if (fd_ >= 0) ::close(fd_);
    if (remover_.joinable()) remover_.join();
  }
  FreshTrace(const FreshTrace&) = delete;
  FreshTrace& operator=(const FreshTrace&) = delete;

  int get() const { return fd_; }
  int error() const { return error_; }  // errno of the open, when get() < 0

 private:
  std::thread remover_;
  int fd_ = -1;
  int error_ = 0;
};

// A log text for people. The conduit's own words are ASCII; what else a log
// text holds is a path, which carries the file system's bytes (UTF-8 here)
// and reads best as it is. Any other text is Windows-1252.
std::string logTextForDisplay(const std::string& text) { return codepage::ansiToDisplay(text); }

// Ends the sync session on every way out.
class SessionGuard {
 public:
  ~SessionGuard() {
    syncmgr::setProgressObserver(nullptr);
    syncmgr::endSession();
  }
};

// The live line on the terminal: which conduit runs, which database is being
// written and how many records it holds so far. Writes to its own copy of
// the terminal, so that it shows while the conduit's output goes elsewhere.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled)
      : fd_(enabled && ::isatty(STDERR_FILENO) ? ::dup(STDERR_FILENO) : -1) {}
  ~ProgressLine() { clear(); }

  void startConduit(const std::string& label) {
    conduit_ = label;
    show(conduit_ + ": running");
  }
  void update(const syncmgr::ProgressEvent& event) {
    if (fd_.get() < 0) return;
    // A terminal needs no more than a few updates a second.
    const auto now = std::chrono::steady_clock::now();
    if (event.kind == syncmgr::ProgressEvent::RecordWritten && now - lastShown_ < kInterval) return;
    lastShown_ = now;
    std::string database = codepage::ansiToUtf8(event.database);
    std::string records =
        std::to_string(event.records) + " record" + (event.records == 1 ? "" : "s");
    switch (event.kind) {
      case syncmgr::ProgressEvent::DatabaseOpened:
        show(conduit_ + ": writing " + database);
        break;
      case syncmgr::ProgressEvent::RecordWritten:
        show(conduit_ + ": writing " + database + ", " + records);
        break;
      case syncmgr::ProgressEvent::DatabaseClosed:
        show(conduit_ + ": " + database + " done, " + records);
        break;
    }
  }
  void clear() {
    if (fd_.get() >= 0) write("\r\x1b[K");
  }

 private:
  void show(const std::string& text) {
    if (fd_.get() >= 0) write("\r\x1b[K" + text);
  }
  void write(const std::string& text) {
    if (::write(fd_.get(), text.data(), text.size()) < 0) {
      // A progress line that cannot be shown is not worth failing the sync.
    }
  }
  static constexpr std::chrono::milliseconds kInterval{100};
  Fd fd_;
  std::string conduit_;
  std::chrono::steady_clock::time_point lastShown_{};
};

void logHostError(const std::string& utf8) { addLogEntry(toAnsi(utf8).c_str(), logError, 0); }

struct ConduitOutcome {
  bool ran = false;  // OpenConduit was called
  int32_t result = 0;
};

ConduitOutcome syncConduit(const HostContext& context, const condmgr::ConduitEntry& entry,
                           const SyncOptions& options, ConduitPreference* preference, int traceFd,
                           ProgressLine* progress) {
  ConduitOutcome outcome;
  std::string label = "conduit " + entry.creator;
  std::string folder, error;
  if (!prepareConduitFolder(context, entry, &folder, &error)) {
    logHostError(error);
    return outcome;
  }
  OutputRedirect redirect(traceFd);
  ConduitLibrary library;
  if (!library.open(entry.libraryPath, &error)) {
    logHostError(label + " (" + entry.name + "): cannot load its library: " + error);
    return outcome;
  }
  progress->startConduit(entry.creator + " " + codepage::ansiToUtf8(library.name()));
  int32_t syncType = 0;
  bool usedNextSync = false;
  if (options.syncType) {
    syncType = *options.syncType;
  } else {
    std::string source;
    std::optional<int32_t> chosen = chooseSyncType(*preference, library, &source, &error);
    if (!chosen) {
      logHostError(label + ": " + error);
      return outcome;
    }
    syncType = *chosen;
    usedNextSync = preference->nextSync.has_value();
  }
  SyncRunProperties props{};
  props.syncType = syncType;
  std::memcpy(props.folderPath, folder.c_str(), folder.size() + 1);
  outcome.result = library.openConduit(&props);
  outcome.ran = true;
  if (usedNextSync) preference->nextSync.reset();
  return outcome;
}

}  // namespace

int runSync(const GlobalOptions& global, const SyncOptions& options) {
  HostContext context;
  std::vector<condmgr::ConduitEntry> conduits;
  if (int rc = openHome(global, &context, &conduits); rc != kExitOk) return rc;
  if (conduits.empty()) {
    std::cout << "No conduits are registered in " << context.home << "; nothing to sync.\n";
    return kExitOk;
  }
  Preferences preferences;
  std::string error;
  if (!preferences.load(context.preferencesPath(), &error)) {
    printError(error);
    return kExitUsage;
  }
  std::string handheld = options.handheld.empty() ? context.defaultHandheldDir() : options.handheld;
  // The conduits' own output goes to the trace file, replaced at each sync.
  std::optional<FreshTrace> trace;
  if (!options.trace) {
    trace.emplace(context.tracePath());
    if (trace->get() < 0) {
      printError("cannot write " + context.tracePath() + ": " + std::strerror(trace->error()));
      return kExitUsage;
    }
  }
  if (syncmgr::beginSession(handheld, &error) != 0) {
    printError("cannot start the HotSync: " + error);
    return kExitUsage;
  }
  std::optional<SessionGuard> session(std::in_place);
  for (const std::string& plan : options.faults) {
    if (syncmgr::installFaultPlan(plan, &error) != 0) {
      printError("bad --fail \"" + plan + "\": " + error);
      return kExitUsage;
    }
  }

  SyncRecord record;
  record.started = localTimeNow();
  record.handheld = handheld;
  std::vector<std::string> failures;
  {
    ProgressLine progress(!options.trace);
    syncmgr::setProgressObserver(
        [&progress](const syncmgr::ProgressEvent& event) { progress.update(event); });
    for (const condmgr::ConduitEntry& entry : conduits) {
      const std::string failureBefore = syncmgr::lastSyncFailure();
      ConduitOutcome outcome = syncConduit(context, entry, options, &preferences.of(entry.creator),
                                           trace ? trace->get() : -1, &progress);
      if (!outcome.ran) {
        failures.push_back("conduit " + entry.creator + " did not run");
      } else if (outcome.result != 0) {
        std::string failure =
            "conduit " + entry.creator + " returned " + std::to_string(outcome.result);
        // Say what the Sync Manager refused and where, when one of its calls failed.
        const std::string& detail = syncmgr::lastSyncFailure();
        if (!detail.empty() && detail != failureBefore) failure += " (" + detail + ")";
        failures.push_back(failure);
      }
    }
    syncmgr::setProgressObserver(nullptr);
  }
  for (const syncmgr::LogEntry& entry : syncmgr::sessionLog()) {
    record.entries.push_back({entry.type, logTextForDisplay(entry.text)});
  }
  session.reset();
  record.finished = localTimeNow();
  record.succeeded = failures.empty();

  for (const ShownEntry& entry : record.entries) std::cout << formatEntry(entry) << "\n";
  std::cout.flush();
  int exitCode = failures.empty() ? kExitOk : kExitFailed;
  for (const std::string& failure : failures) printError(failure);
  if (!preferences.save(&error) || !keepSyncRecord(context, record, &error)) {
    printError(error);
    exitCode = kExitFailed;
  }
  return exitCode;
}

}  // namespace host
