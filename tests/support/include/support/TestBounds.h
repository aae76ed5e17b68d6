// Bounds on how long a test waits, so that a wake-up that never comes (a
// load-ahead worker that never signals, a child that never exits) fails the
// test within seconds, with a message saying what it waited for, instead of
// stalling the run until ctest gives up on it.
//
// Two bounds: each test as a whole (the watchdog that the test binaries' main
// arms around every test, see TestMain.cpp), and each wait for a child
// process (waitChild), which is shorter so that a hung child is named by the
// wait that saw it.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// Seconds a whole test may take: ORVEND_TEST_SECONDS from the environment
// when it holds a positive number, else the build's default (longer in the
// sanitizer builds). 0 in the variable turns the watchdog off, for a test
// run under a debugger.
int testSeconds();

// Seconds one child process may take before waitChild kills it: half of
// testSeconds() (at least 1), so that it fires before the test's watchdog.
int childSeconds();

// Waits for the child pid to end, at most `seconds`, and stores its waitpid
// status in *status. True when it ended on its own. A child still running
// then is killed with SIGKILL (its process group too when it leads one),
// reaped, and false is returned after "<what> (pid N) did not end within S s;
// killed" went to standard error; *status then says SIGKILL.
// REQUIRES: pid is a child of this process that nobody else reaps.
bool waitChild(pid_t pid, int* status, const std::string& what, int seconds = childSeconds());

}  // namespace testsupport
