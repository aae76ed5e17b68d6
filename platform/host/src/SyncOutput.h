// Where a sync's output goes: the trace file of one sync, and the switch of
// the process's standard output and error to it for the conduits' runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "TraceSink.h"
#include "posixio/PosixIo.h"

namespace host {

// Sends the process's standard output and error to fd for a scope; a
// negative fd leaves them alone. Both streams are flushed before each switch
// so that nothing written lands on the wrong side.
//
// Within the scope the C library's stdout is a TraceSink's stream and stderr
// is the same stream: what a conduit prints to either lands in one buffer,
// in the order printed, and needs no flush to keep that order in the trace.
// What is written to the descriptors themselves (or through std::cout, which
// keeps the C library's first stdout) still reaches the trace, unbuffered.
// *traceError (when given) gets the errno of the first write to fd that
// failed, if one did: what came after it is not in the trace. Where the
// descriptors cannot be switched (no descriptor left for the copies), the
// output stays where it went: on the terminal rather than in the trace.
class OutputRedirect {
 public:
  explicit OutputRedirect(int fd, int* traceError = nullptr) : traceError_(traceError) {
    if (fd < 0) return;
    flushAll();
    if (!out_.start(STDOUT_FILENO, fd).ok()) return;
    if (!err_.start(STDERR_FILENO, fd).ok()) {
      out_.restore();
      return;
    }
    savedStdout_ = stdout;
    savedStderr_ = stderr;
    sink_.emplace(STDOUT_FILENO);
    if (sink_->stream() != nullptr) {
      stdout = sink_->stream();  // glibc's stdout and stderr are variables, meant to be set
    } else {
      // No stream of our own: the C library's, in big blocks rather than a
      // line (on a terminal) or 4 KiB at a time. The buffer stays stdout's
      // for the rest of the process (the C library keeps a buffer once
      // given), so it is static.
      sink_.reset();
      std::setvbuf(stdout, traceBuffer, _IOFBF, sizeof traceBuffer);
    }
    stderr = stdout;
  }
  ~OutputRedirect() {
    if (!out_.active()) return;
    flushAll();
    if (savedStderr_ != nullptr) stderr = savedStderr_;
    if (savedStdout_ != nullptr) stdout = savedStdout_;
    if (sink_) {
      // Writes out what it holds, while the descriptors still lead to fd.
      const int failed = sink_->finish();
      if (failed != 0 && traceError_ != nullptr) *traceError_ = failed;
      sink_.reset();
    }
    out_.restore();
    err_.restore();
    if (posixio::isTerminal(STDOUT_FILENO)) std::setvbuf(stdout, traceBuffer, _IOLBF, sizeof traceBuffer);
  }
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

 private:
  static void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }
  static inline char traceBuffer[1 << 18];
  posixio::Redirection out_;
  posixio::Redirection err_;
  FILE* savedStdout_ = nullptr;
  FILE* savedStderr_ = nullptr;
  int* traceError_;
  std::optional<TraceSink> sink_;
};

// The trace file of one sync, replacing the previous one. The old file is
// removed rather than truncated in place, and so is the ".old" copy an
// earlier version set aside, should one be left.
class FreshTrace {
 public:
  explicit FreshTrace(const std::string& path) {
    posixio::removeFile(path + ".old");
    posixio::removeFile(path);
    opened_ = posixio::openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, &fd_);
  }
  FreshTrace(const FreshTrace&) = delete;
  FreshTrace& operator=(const FreshTrace&) = delete;

  int get() const { return fd_.get(); }
  const posixio::Status& opened() const { return opened_; }  // why get() < 0

 private:
  posixio::UniqueFd fd_;
  posixio::Status opened_;
};

}  // namespace host
