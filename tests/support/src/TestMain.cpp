// The main of every gtest binary: gtest's own, with a watchdog around each
// test. A test still running testSeconds() after it began is ended there, on
// the spot: the watchdog names the test, shows where its thread waits, kills
// the children it started and exits with status 1. A wake-up that never comes
// then costs seconds, not ctest's timeout, and says where it was awaited.
//
// The watchdog is SIGALRM, not a thread: it reaches a test asleep in a
// condition variable or a waitpid, and adds no thread to the processes the
// tests fork.
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/TestBounds.h"

namespace {

// What the handler needs, set before any alarm can come.
char gTestName[512];
int gSeconds = 0;
int gStderr = 2;  // standard error as the binary found it: a test may capture fd 2
pid_t gTestThread = 0;

void put(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(gStderr, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// n in decimal, in digits (no printf in a signal handler).
const char* decimal(long n, char (&digits)[24]) {
  int at = sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = char('0' + n % 10);
    n /= 10;
  } while (n > 0 && at > 0);
  return digits + at;
}

// Kills the children of the test's thread (and the group of each that leads
// one: a shell and what it runs, a program on a pseudo-terminal), so that
// none is left running once the test is gone. The list comes from /proc,
// read without allocating.
void killChildren() {
  char path[64] = "/proc/self/task/";
  char digits[24];
  std::strcat(path, decimal(gTestThread, digits));
  std::strcat(path, "/children");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char list[8192];
  const ssize_t n = ::read(fd, list, sizeof list - 1);
  ::close(fd);
  if (n <= 0) return;
  long pid = 0;
  for (ssize_t i = 0; i <= n; ++i) {
    if (i < n && list[i] >= '0' && list[i] <= '9') {
      pid = pid * 10 + (list[i] - '0');
    } else if (pid > 0) {
      ::kill(-pid_t(pid), SIGKILL);
      ::kill(pid_t(pid), SIGKILL);
      pid = 0;
    }
  }
}

void onAlarm(int) {
  // The alarm goes to the process; the stack worth showing is the test's.
  if (::gettid() != gTestThread) {
    ::tgkill(::getpid(), gTestThread, SIGALRM);
    return;
  }
  put("\n[watchdog] ");
  put(gTestName);
  put(" did not finish within ");
  char digits[24];
  put(decimal(gSeconds, digits));
  put(" s: something it waits for (a thread, a child process) never woke it.\n"
      "[watchdog] Where the test's thread was waiting:\n");
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, depth, gStderr);
  put("[watchdog] Its children are killed and the test ends here "
      "(ORVEND_TEST_SECONDS sets the bound; 0 turns the watchdog off; addr2line -Cfe with\n"
      "the binary and an offset above names a frame).\n");
  killChildren();
  ::_exit(1);
}

class Watchdog : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    std::snprintf(gTestName, sizeof gTestName, "%s.%s", test.test_suite_name(), test.name());
    ::alarm(unsigned(gSeconds));
  }
  void OnTestEnd(const testing::TestInfo&) override { ::alarm(0); }
};

void armWatchdog() {
  gSeconds = testsupport::testSeconds();
  if (gSeconds == 0) return;
  const int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved >= 0) gStderr = saved;
  gTestThread = ::gettid();
  // backtrace loads its unwinder on first use, which allocates: not in the
  // handler.
  void* frame[1];
  ::backtrace(frame, 1);
  struct sigaction action {};
  action.sa_handler = onAlarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  armWatchdog();
  return RUN_ALL_TESTS();
}
