#include "SyncCancel.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "syncmgr/HostSession.h"

namespace host {
namespace {

// The first signal caught, or 0. The handler may run on any thread (the
// load-ahead workers' too) while the sync's thread reads it, and two signals
// may arrive at once on two threads: one compare-exchange decides which came
// first.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set once the session has ended: what a signal then says instead.
std::atomic<const char*> lateText{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

void onSignal(int signal) {
  const int savedErrno = errno;  // the interrupted code may be about to read it
  if (const char* told = lateText.load(); told != nullptr) {
    // write(2) is async-signal-safe; a failed write has nowhere to be told.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, told, std::strlen(told));
    errno = savedErrno;
    return;
  }
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  syncmgr::requestCancel();  // async-signal-safe
  errno = savedErrno;
}

}  // namespace

CancelOnSignals::CancelOnSignals() {
  firstSignal.store(0);
  lateText.store(nullptr);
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
  // After the session's end the process is past the point where a signal
  // could cancel anything: one that came now would end it by the default
  // action, with a status that says nothing was kept.
  if (caught() != 0 || lateText.load() != nullptr) return;
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

void CancelOnSignals::sessionEnded(const char* told) { lateText.store(told); }

int CancelOnSignals::caught() const { return firstSignal.load(); }

}  // namespace host
