#include "posixio/StandardOutput.h"

#include <signal.h>
#include <stdio_ext.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace posixio {

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

Status closeStandardOutput(bool* causeUnknown) {
  *causeUnknown = false;
  // std::cout writes through stdout (the streams are synchronised), so its
  // failures also mark stdout; a failed flush of its own is checked as well.
  std::cout.flush();
  const bool streamFailed = std::cout.bad();
  const bool pending = __fpending(stdout) != 0;
  const bool failedBefore = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fclose(stdout) != 0) {
    const int code = errno != 0 ? errno : EIO;
    // A closed descriptor 1 only matters when something was to go there.
    if (code != EBADF || pending || failedBefore || streamFailed) return Status::error(code);
  }
  if (failedBefore || streamFailed) {
    *causeUnknown = true;
    return Status::error(EIO);
  }
  return Status();
}

int exitStatusAfterOutput(const char* program, int status, int failureStatus) {
  bool causeUnknown = false;
  const Status closed = closeStandardOutput(&causeUnknown);
  if (closed.ok()) return status;
  const std::string why = causeUnknown ? "a write to it failed, so the output is incomplete"
                                       : closed.text() + ", so the output is incomplete";
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, why.c_str());
  return status != 0 ? status : failureStatus;
}

}  // namespace posixio
