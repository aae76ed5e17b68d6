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
//
// After the transfer it also measures the durable-write floor of the
// database phase: the same five files, each written whole into a scratch
// folder beside HANDHELD, flushed and renamed into place, then the folder
// flushed, which is the least any writer that keeps a handheld whole on a
// crash must do.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "syncmgr/HostSession.h"
#include "palm/SyncManager.h"
#include "palm/ConduitApi.h"
#include "transfer/TransferDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

bool readFileBytes(const std::string& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes->append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

bool writeDurably(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

// The durable-write floor of the handheld folder's .pdb files, in ms; a
// negative value when they could not be read or written.
double durableWriteFloor(const std::string& handheld) {
  std::vector<std::pair<std::string, std::string>> files;
  DIR* dir = ::opendir(handheld.c_str());
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdb") == 0) {
      files.emplace_back(name, std::string());
      if (!readFileBytes(handheld + "/" + name, &files.back().second)) files.pop_back();
    }
  }
  ::closedir(dir);
  std::string floorDir = handheld + "-floor";
  ::mkdir(floorDir.c_str(), 0755);
  Clock::time_point start = Clock::now();
  bool ok = true;
  for (const auto& [name, bytes] : files) ok = writeDurably(floorDir + "/" + name, bytes) && ok;
  int fd = ::open(floorDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = fd >= 0 && ::fsync(fd) == 0 && ok;
  if (fd >= 0) ::close(fd);
  Clock::time_point end = Clock::now();
  for (const auto& file : files) ::unlink((floorDir + "/" + file.first).c_str());
  ::rmdir(floorDir.c_str());
  return ok && !files.empty() ? msBetween(start, end) : -1;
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
  double floorMs = durableWriteFloor(argv[2]);
  std::printf(
      "{\"result\": %d, \"load_ms\": %.3f, \"database_ms\": %.3f, \"total_ms\": %.3f, "
      "\"floor_ms\": %.3f, \"records\": %llu, \"log_errors\": %zu}\n",
      result, msBetween(start, split), msBetween(split, end), msBetween(start, end), floorMs,
      static_cast<unsigned long long>(records), errors);
  return result == 0 ? 0 : 1;
}
