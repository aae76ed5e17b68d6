// The end of a program's standard output. A program whose output goes to a
// full disk or a closed pipe must not exit 0: the script that reads the
// output would take a cut file for the whole. The error of a buffered write
// shows only when the buffer is flushed, and that of a delayed write only
// when the descriptor is closed, so both are checked once, at the end.
#pragma once

#include "posixio/Export.h"
#include "posixio/PosixIo.h"

namespace posixio {

// A reader that has gone (`program | head -1`) makes a write fail with EPIPE
// instead of ending the process by SIGPIPE at its first line: the program
// does its work, and exitStatusAfterOutput tells the lost report after it.
// REQUIRES: called first thing in main.
POSIXIO_EXPORT void ignoreBrokenPipes();

// Flushes std::cout and stdout and closes stdout. What the last flush or the
// close failed with; else, when an earlier write failed, EIO with
// *causeUnknown set (its errno is no longer known). A standard output that
// was never open and never written to is not an error.
// REQUIRES: called once, after the program's last write to standard output.
POSIXIO_EXPORT Status closeStandardOutput(bool* causeUnknown);

// The exit status of a program that is about to return status: status when
// its standard output was written and closed without error; otherwise, after
// "PROGRAM: cannot write standard output: WHY" on standard error,
// failureStatus when status is 0, else status (a failure already told stays
// the one told).
// REQUIRES: as for closeStandardOutput.
POSIXIO_EXPORT int exitStatusAfterOutput(const char* program, int status, int failureStatus);

}  // namespace posixio
