/*
 * Runs a command line under sh in a process group of its own and collects what it prints.
 * runCommand first reads the pipe until it closes or the deadline passes, and only then waits for
 * the child, so a full pipe cannot block the command while the parent waits for its end.
 */
#include "support/ShellCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "support/TestBounds.h"
#include "support/TestFiles.h"

namespace testsupport {

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one and
  // opens them again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

namespace {

// Reads the command's output until it closes it or the deadline passes;
// false on the deadline.
bool readUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string* out) {
  char buffer[4096];
  for (;;) {
    // Worked out anew on each pass, so that steady output or signals cannot push the deadline
    // back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the timeout. A poll error counts as closed, leaving the child to waitChild.
    if (ready <= 0) return ready == 0 ? false : true;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out->append(buffer, size_t(n));
  }
}

}  // namespace

CommandResult runCommand(const std::string& commandLine, const std::string& errFile, int seconds) {
  const std::string line =
      errFile.empty() ? commandLine : commandLine + " 2>" + shellQuote(errFile);
  CommandResult r;
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the command; the copy that dup2 makes on standard
  // output does not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return r;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return r;
  }
  if (child == 0) {
    // A group of its own, so that a command that hangs is killed with every
    // program it started.
    ::setpgid(0, 0);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(child, child);  // also here, so that the group exists before any kill
  ::close(pipeEnds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Waits for every holder of the pipe: a background program that keeps standard output open holds
  // this up even after sh has ended.
  const bool closed = readUntilClosed(pipeEnds[0], deadline, &r.out);
  ::close(pipeEnds[0]);
  // The negative number addresses the whole group.
  if (!closed) ::kill(-child, SIGKILL);
  const auto left =
      std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  int status = 0;
  // The cast drops fractions, so one second is added: 3.4 s left waits up to 4 s. After a kill,
  // one second is enough to reap.
  const bool ended =
      waitChild(child, &status, line, closed ? std::max(1, int(left.count()) + 1) : 1);
  if (!closed) {
    std::fprintf(stderr, "%s did not end within %d s; killed\n", line.c_str(), seconds);
  } else if (ended) {
    // A command ended by a signal of its own gives -1 without timedOut.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.timedOut = !closed || !ended;
  if (!errFile.empty()) r.err = readFile(errFile);
  return r;
}

}  // namespace testsupport
