// The HotSync log calls a conduit makes. Neither result is used.
#pragma once

#include <cstdint>

extern "C" {

typedef int32_t LogEntryType;
enum : int32_t {
  logPlain = -1,
  logSyncStart = 19,
  logSyncEnd = 20,
  logSyncFailed = 21,
  logError = 22,
};

// REQUIRES: text NUL-terminated; flag 0.
int32_t addLogEntry(const char* text, LogEntryType type, int32_t flag);
// printf conventions; the formatted text is cut, never overrun, when too long.
int32_t LogAddFormattedEntry(LogEntryType type, int32_t flag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // extern "C"
