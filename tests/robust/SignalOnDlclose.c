/* Preloaded into hotsync: the first dlclose (the host lets go of a conduit's
 * library once its run has returned) raises SIGINT first, as a Ctrl-C typed
 * just after a conduit did its part and before the sync ends. With
 * ORVEND_SIGNAL_AT_EXIT set, SIGINT is raised once more as the process
 * exits (after main has returned), as a second Ctrl-C typed while a
 * cancelled sync is on its way out. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

__attribute__((destructor)) static void signalAgainAtExit(void) {
  if (getenv("ORVEND_SIGNAL_AT_EXIT") != 0) raise(SIGINT);
}

int dlclose(void* handle) {
  static int raised = 0;
  if (!raised) {
    raised = 1;
    raise(SIGINT);
  }
  int (*next)(void*) = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  return next != 0 ? next(handle) : -1;
}
