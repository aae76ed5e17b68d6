/*
 * Lets a test make a chosen system call fail or stop, and lets an observer follow the calls. One
 * process-wide state holds the armed point, its match count and the observer. A FaultCheck is
 * built per call: its constructor counts the call against the point and keeps a copy if it is hit,
 * then fails, run and after act on that copy.
 */
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "FaultSeam.h"

namespace posixio {
namespace {

struct Armed {
  std::mutex mutex;
  std::atomic<bool> on{false};
  std::atomic<CallObserver> observer{nullptr};
  FaultPoint point;
  int matches = 0;
};

Armed& armed() {
  static Armed state;
  return state;
}

// The path fd is open under, or "" when the system does not say.
std::string pathOfDescriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the returned length.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The armed point when call on one of the paths is the nth that matches.
std::optional<FaultPoint> reach(Call call, const std::string& path, const std::string& other) {
  Armed& state = armed();
  if (!state.on.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard<std::mutex> lock(state.mutex);
  // Checked again under the mutex, since another thread may have reached or disarmed the point
  // since the unlocked look.
  if (!state.on || state.point.call != call) return std::nullopt;
  const std::string& part = state.point.path;
  const bool named = part.empty() || path.find(part) != std::string::npos ||
                     (!other.empty() && other.find(part) != std::string::npos);
  // With nth 2, the first matching call raises matches to 1 and passes; the second makes it 2 and
  // is the hit.
  if (!named || ++state.matches != state.point.nth) return std::nullopt;
  state.on = false;  // reached once
  // A copy, so stop runs after the mutex is released and may itself arm another point.
  return state.point;
}

}  // namespace

void armFaultPoint(const FaultPoint& point) {
  Armed& state = armed();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.point = point;
  state.matches = 0;
  state.on = true;
}

void disarmFaultPoint() {
  Armed& state = armed();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.on = false;
}

int faultPointMatches() {
  Armed& state = armed();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.matches;
}

void setCallObserver(CallObserver observer) { armed().observer = observer; }

// The observer is loaded once, so Before and After reach the same one even if it is replaced in
// between.
FaultCheck::FaultCheck(Call call, const std::string& path, const std::string& otherPath)
    : call_(call), observer_(armed().observer.load(std::memory_order_relaxed)) {
  if (observer_ != nullptr) {
    path_ = path;
    otherPath_ = otherPath;
  }
  hit_ = reach(call, path, otherPath);
}

FaultCheck::FaultCheck(Call call, int fd)
    : call_(call), observer_(armed().observer.load(std::memory_order_relaxed)) {
  // The descriptor's path is looked up only while a point or an observer
  // waits for calls.
  Armed& state = armed();
  if (observer_ == nullptr && !state.on.load(std::memory_order_relaxed)) return;
  path_ = pathOfDescriptor(fd);
  hit_ = reach(call, path_, "");
}

// The observer's error wins over the point's, yet the constructor has already used up the point.
bool FaultCheck::fails(Status* status) const {
  if (observer_ != nullptr) {
    if (const int injected = observer_(call_, Moment::Before, path_, otherPath_)) {
      *status = Status::error(injected);
      return true;
    }
  }
  if (!is(FaultAction::Fail)) return false;
  *status = Status::error(hit_->error);
  return true;
}

void FaultCheck::after() const {
  if (observer_ != nullptr) observer_(call_, Moment::After, path_, otherPath_);
  run(FaultAction::StopAfter);
}

void FaultCheck::run(FaultAction action) const {
  if (is(action) && hit_->stop != nullptr) hit_->stop();
}

}  // namespace posixio
