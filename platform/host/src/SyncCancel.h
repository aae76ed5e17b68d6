// Ctrl-C and SIGTERM during a sync: they do not end the process, they cancel
// the sync. The Sync Manager's next call fails ("HotSync cancelled"), the
// conduit stops at it, and the host commits nothing.
#pragma once

#include <signal.h>

namespace host {

// Catches SIGINT and SIGTERM for its lifetime and turns each into a cancel
// request of the sync session; the earlier handlers come back at its end
// unless a signal was caught or the session ended (then they stay caught
// until the process exits). A second signal changes nothing: the first one
// counts. One at a time per process.
class CancelOnSignals {
 public:
  CancelOnSignals();
  ~CancelOnSignals();
  CancelOnSignals(const CancelOnSignals&) = delete;
  CancelOnSignals& operator=(const CancelOnSignals&) = delete;

  // The session has ended, its outcome settled: a signal from now on until
  // the process exits cancels nothing and changes no exit status; it writes
  // told (a whole line, static) to standard error. REQUIRES: told outlives
  // the process.
  void sessionEnded(const char* told);
  // The first signal caught, or 0.
  int caught() const;
  // The exit status of a process ended by that signal: 130 for SIGINT, 143
  // for SIGTERM. REQUIRES: caught() != 0.
  int exitStatus() const { return 128 + caught(); }

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

// What a cancelled sync says on the terminal.
constexpr char kCancelledMessage[] = "HotSync cancelled: the handheld is as it was";
// And in the logs.
constexpr char kCancelledLogText[] = "HotSync cancelled";
// What a signal after the commit point says: the sync goes on to its end.
constexpr char kLateSignalKept[] = "hotsync: the HotSync had finished: the new set is kept\n";
// And after a session that kept nothing.
constexpr char kLateSignalNothingKept[] =
    "hotsync: the HotSync had finished: the handheld is as it was\n";

}  // namespace host
