// orvend_phase_timer: runs one transfer the way the host runs the conduit
// (the real Sync Manager stand-in over a handheld folder) and tells how long
// its two phases took: loading the model files, until the first database is
// opened, and then the database phase. The host has no timing report of its
// own, so the benchmark measures the phases here, with the conduit's own
// static libraries.
//
//   orvend_phase_timer FOLDER HANDHELD [TRACE]
//
// FOLDER holds XMLFiles.txt (and ends with '/'); the model files are found
// from the current directory, as the conduit finds them. The reader's trace
// goes to TRACE (default /dev/null). Prints one line of JSON.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "syncmgr/HostSession.h"
#include "hotsync/SyncManager.h"
#include "palm/ConduitApi.h"
#include "transfer/TransferDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: orvend_phase_timer FOLDER HANDHELD [TRACE]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (folder.size() >= sizeof(SyncRunProperties{}.folderPath)) {
    std::fprintf(stderr, "orvend_phase_timer: folder path too long: %s\n", folder.c_str());
    return 2;
  }
  std::string error;
  if (syncmgr::beginSession(argv[2], &error) != 0) {
    std::fprintf(stderr, "orvend_phase_timer: %s\n", error.c_str());
    return 2;
  }
  std::optional<Clock::time_point> firstOpen;
  uint64_t records = 0;
  syncmgr::setProgressObserver([&](const syncmgr::ProgressEvent& e) {
    if (e.kind == syncmgr::ProgressEvent::DatabaseOpened && !firstOpen) firstOpen = Clock::now();
    if (e.kind == syncmgr::ProgressEvent::DatabaseClosed) records += e.records;
  });

  int trace = ::open(argc == 4 ? argv[3] : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
  if (trace < 0 || savedOut < 0 || savedErr < 0) {
    std::perror("orvend_phase_timer: trace");
    return 2;
  }
  std::fflush(nullptr);
  ::dup2(trace, STDOUT_FILENO);
  ::dup2(trace, STDERR_FILENO);

  SyncRunProperties props{};
  props.syncType = 3;
  std::memcpy(props.folderPath, folder.c_str(), folder.size() + 1);
  // As OpenConduit does around the transfer.
  ConduitHandle conduit = 0;
  Clock::time_point start = Clock::now();
  int32_t result = registerWithSyncManager(&conduit);
  if (result == 0) {
    result = orvend::runTransfer(props);
    unregisterFromSyncManager(conduit);
  }
  Clock::time_point end = Clock::now();

  std::fflush(nullptr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(trace);
  syncmgr::setProgressObserver(nullptr);
  size_t errors = 0;
  for (const syncmgr::LogEntry& entry : syncmgr::sessionLog()) errors += entry.type == 22;
  syncmgr::endSession();

  Clock::time_point split = firstOpen.value_or(end);
  std::printf(
      "{\"result\": %d, \"load_ms\": %.3f, \"database_ms\": %.3f, \"total_ms\": %.3f, "
      "\"records\": %llu, \"log_errors\": %zu}\n",
      result, msBetween(start, split), msBetween(split, end), msBetween(start, end),
      static_cast<unsigned long long>(records), errors);
  return result == 0 ? 0 : 1;
}
