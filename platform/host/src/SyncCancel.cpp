#include "SyncCancel.h"

#include "syncmgr/HostSession.h"

namespace host {
namespace {

volatile sig_atomic_t firstSignal = 0;

void onSignal(int signal) {
  if (firstSignal == 0) firstSignal = signal;
  syncmgr::requestCancel();  // async-signal-safe
}

}  // namespace

CancelOnSignals::CancelOnSignals() {
  firstSignal = 0;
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

int CancelOnSignals::caught() const { return firstSignal; }

}  // namespace host
