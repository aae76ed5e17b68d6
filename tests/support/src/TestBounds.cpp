#include "support/TestBounds.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef ORVEND_TEST_SECONDS_DEFAULT
#define ORVEND_TEST_SECONDS_DEFAULT 30
#endif

namespace testsupport {

int testSeconds() {
  const char* text = std::getenv("ORVEND_TEST_SECONDS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end == '\0' && seconds >= 0 && seconds <= 24 * 3600) return int(seconds);
  }
  return ORVEND_TEST_SECONDS_DEFAULT;
}

int childSeconds() {
  const int test = testSeconds();
  if (test == 0) return 24 * 3600;  // the watchdog is off: wait as long as it takes
  return test / 2 > 0 ? test / 2 : 1;
}

bool waitChild(pid_t pid, int* status, const std::string& what, int seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // Most children end within milliseconds: look again soon at first, then
  // less and less often.
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    const pid_t got = ::waitpid(pid, status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) {
      std::fprintf(stderr, "%s (pid %d) cannot be waited for: %s\n", what.c_str(), int(pid),
                   std::strerror(errno));
      *status = 0;
      return false;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
  std::fprintf(stderr, "%s (pid %d) did not end within %d s; killed\n", what.c_str(), int(pid),
               seconds);
  ::kill(-pid, SIGKILL);  // its group, when it leads one (a shell and its programs)
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace testsupport
