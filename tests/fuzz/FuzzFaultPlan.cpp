// The text of a fault plan (hotsync sync --fail PLAN): parsed into the
// session's plan or refused with a reason, never a crash.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "syncmgr/HostSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string handheld = fuzzsupport::scratchDir() + "/handheld";
  std::string error;
  if (syncmgr::beginSession(handheld, &error) != 0) {
    std::fprintf(stderr, "cannot begin a session: %s\n", error.c_str());
    std::abort();
  }
  // A plan is added to the session's, so each input gets a session of its own.
  if (syncmgr::installFaultPlan(std::string(fuzzsupport::asText(data, size)), &error) != 0 &&
      error.empty()) {
    std::fprintf(stderr, "a fault plan was refused without a reason\n");
    std::abort();
  }
  syncmgr::endSession();
  return 0;
}
