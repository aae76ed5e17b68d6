// The HotSync log: every entry of the session, in order, kept for the host.
#include "palm/HotSyncLog.h"

#include <cstdarg>
#include <cstdio>

#include "Session.h"
#include "syncmgr/Export.h"
#include "syncmgr/SyncResults.h"

namespace {

int32_t keepEntry(LogEntryType type, const char* text) noexcept {
  try {
    syncmgr::ServiceState& state = syncmgr::serviceState();
    state.log.push_back({type, text != nullptr ? text : ""});
    if (state.logObserver) state.logObserver(state.log.back());
    return 0;
  } catch (...) {
    return SYNCERR_REMOTE_MEM;
  }
}

}  // namespace

extern "C" {

SYNCMGR_EXPORT int32_t addLogEntry(const char* text, LogEntryType type, int32_t /*flag*/) {
  return keepEntry(type, text);
}

SYNCMGR_EXPORT int32_t LogAddFormattedEntry(LogEntryType type, int32_t /*flag*/, const char* format,
                                            ...) {
  char text[kMaxFormattedLogBytes + 1] = "";
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer text at the buffer's end and terminates it.
    if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
  }
  return keepEntry(type, text);
}

}  // extern "C"
