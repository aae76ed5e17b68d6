#include "SyncCancel.h"

#include <atomic>
#include <cerrno>

#include "syncmgr/HostSession.h"

namespace host {
namespace {

// The first signal caught, or 0. The handler may run on any thread (the
// load-ahead workers' too) while the sync's thread reads it, and two signals
// may arrive at once on two threads: one compare-exchange decides which came
// first.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal) {
  const int savedErrno = errno;  // the interrupted code may be about to read it
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  syncmgr::requestCancel();  // async-signal-safe
  errno = savedErrno;
}

}  // namespace

CancelOnSignals::CancelOnSignals() {
  firstSignal.store(0);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // The conduit's own reads and writes go on where they were; the cancel
  // reaches it at its next Sync Manager call.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

CancelOnSignals::~CancelOnSignals() {
  // After a cancel the process is on its way out with the cancel's status: a
  // second Ctrl-C meanwhile only notes a cancel again, and must not end it
  // by the default action before it has exited as the first one asked.
  if (caught() != 0) return;
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

int CancelOnSignals::caught() const { return firstSignal.load(); }

}  // namespace host
