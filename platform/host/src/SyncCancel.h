// Ctrl-C and SIGTERM during a sync: they do not end the process, they cancel
// the sync. The Sync Manager's next call fails ("HotSync cancelled"), the
// conduit stops at it, and the host commits nothing.
#pragma once

#include <signal.h>

namespace host {

// Catches SIGINT and SIGTERM for its lifetime and turns each into a cancel
// request of the sync session; the earlier handlers come back at its end
// unless a signal was caught (then they stay caught until the process
// exits). A second signal changes nothing: the first one counts.
// One at a time per process.
class CancelOnSignals {
 public:
  CancelOnSignals();
  ~CancelOnSignals();
  CancelOnSignals(const CancelOnSignals&) = delete;
  CancelOnSignals& operator=(const CancelOnSignals&) = delete;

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

}  // namespace host
