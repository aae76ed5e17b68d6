// The wrappers' side of FaultPoint.h.
#pragma once

#include <optional>
#include <string>

#include "posixio/FaultPoint.h"
#include "posixio/PosixIo.h"

namespace posixio {

// The armed point, when this call (call on path, or on a second path) is the
// one it waits for.
class FaultCheck {
 public:
  FaultCheck(Call call, const std::string& path, const std::string& otherPath = "");
  FaultCheck(Call call, int fd);

  // True with *status when the call is to fail without being made.
  bool fails(Status* status) const;
  void before() const { run(FaultAction::StopBefore); }
  void after() const;
  // True when a write is to stop halfway (the caller writes half, then
  // calls halfway()).
  bool stopsHalfway() const { return is(FaultAction::StopHalfway); }
  void halfway() const { run(FaultAction::StopHalfway); }

 private:
  bool is(FaultAction action) const { return hit_ && hit_->action == action; }
  void run(FaultAction action) const;
  Call call_;
  CallObserver observer_ = nullptr;
  std::string path_, otherPath_;  // only while an observer looks
  std::optional<FaultPoint> hit_;
};

}  // namespace posixio
