// Running a program the way a user types it, for tests of the installed
// programs end to end.
#pragma once

#include <string>

#include "support/TestBounds.h"

namespace testsupport {

// s in single quotes for sh, so that every byte of it reaches the program as
// it is.
std::string shellQuote(const std::string& s);

struct CommandResult {
  int status = -1;        // the exit status; -1 when it did not start or exit
  std::string out;        // standard output
  std::string err;        // standard error, when the call asked for it
  bool timedOut = false;  // it was killed for not ending in time
};

// Runs commandLine with sh to its end, collecting its standard output. With
// errFile, standard error goes to that file and comes back in err. A command
// still running after `seconds` is killed with everything it started, and
// says so on standard error (status -1, timedOut).
CommandResult runCommand(const std::string& commandLine, const std::string& errFile = "",
                         int seconds = childSeconds());

}  // namespace testsupport
