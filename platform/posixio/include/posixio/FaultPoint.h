// Crash and fault points for tests, in one place: the system-call layer.
// "Fail the 2nd fsync of a file named like X.staged with EIO", "stop after
// the rename onto the journal", "stop halfway through the write of the
// temporary": a test arms one point, and the wrapper of that call in
// PosixIo.h honours it. Nothing else in the stand-ins knows of tests.
//
// When no point is armed and no observer set, each wrapper pays two relaxed
// atomic loads.
#pragma once

#include <cerrno>
#include <string>

#include "posixio/Export.h"

namespace posixio {

// The calls a point can be put on (the wrappers of PosixIo.h).
enum class Call {
  Create,       // openFile with O_CREAT, createUniqueFile
  Write,        // writeAll
  Flush,        // flush (fsync of a file)
  FlushFolder,  // flushFolder
  Rename,       // renameFile
  Remove,       // removeFile
  MakeFolder,   // makeFolder
};

enum class FaultAction {
  Fail,         // the call does nothing and fails with error
  StopBefore,   // stop() runs, then the call
  StopAfter,    // the call, then stop() when it succeeded
  StopHalfway,  // a write: the first half of its bytes are written, then stop() runs
};

struct FaultPoint {
  Call call = Call::Write;
  // A part of the path the call concerns ("" for any): the file's own path,
  // for a descriptor the path it is open under now (its folder resolved),
  // for a rename either name.
  std::string path;
  int nth = 1;  // the nth call that matches, counted from the arming, from 1
  FaultAction action = FaultAction::Fail;
  int error = EIO;  // for Fail
  // For the stops: most often ends the process (_exit, raise(SIGKILL)) for
  // a crash test; one that returns lets the call go on.
  void (*stop)() = nullptr;
};

// Arms point for the calls from now on, replacing any armed before; it is
// reached once. Not for production code.
POSIXIO_EXPORT void armFaultPoint(const FaultPoint& point);
POSIXIO_EXPORT void disarmFaultPoint();
// How many calls matched the armed point (or the last one) so far.
POSIXIO_EXPORT int faultPointMatches();

// For a test that follows a sequence of calls (a protocol's steps): told of
// each call above before it is made, when a non-zero result makes it fail
// with that errno unmade, and after each that succeeded (the result is then
// ignored). path and otherPath (a rename's target, else "") are as for a
// point. One at a time; nullptr removes it.
enum class Moment { Before, After };
using CallObserver = int (*)(Call call, Moment moment, const std::string& path,
                             const std::string& otherPath);
POSIXIO_EXPORT void setCallObserver(CallObserver observer);

}  // namespace posixio
