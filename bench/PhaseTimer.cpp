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
// The database phase runs from the first database opened to the end of the
// session's commit. After the transfer it also measures two floors of it,
// with the same five files in a scratch folder beside HANDHELD (holding
// their previous content when HANDHELD held databases before the sync, as
// a re-sync's folder does):
// - the durable-write floor: each file written whole, flushed and renamed
//   into place, then the folder flushed: the least any writer must do that
//   keeps each file whole on a crash;
// - the commit floor: the least a commit must do that keeps the five files
//   one set on a crash (every one old or every one new), counted at
//   commitFloor below.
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

// Writes bytes to a new file path and flushes it.
bool writeFlushed(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool flushFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

using Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// The durable-write floor of files written into dir.
bool durableWriteFloor(const std::string& dir, const Files& files) {
  bool ok = true;
  for (const auto& [name, bytes] : files) {
    const std::string temp = dir + "/" + name + ".tmp";
    ok = writeFlushed(temp, bytes) && ::rename(temp.c_str(), (dir + "/" + name).c_str()) == 0 &&
         ok;
  }
  return flushFolder(dir) && ok;
}

// The commit floor of files written into dir. A commit that leaves every
// file old or every one new after a crash at any moment needs each of these:
// - each new file written and flushed under a name of its own (5 writes, 5
//   flushes): its bytes must be on disk before anything makes it current;
// - the folder flushed (1): the new files' names must last before a journal
//   that names them does, or a crash could leave a journal naming files
//   that are not there, a commit that can be neither finished nor undone;
// - a journal naming them written and flushed (1 write, 1 flush), then
//   renamed into place (1 rename) so that it appears whole or not at all,
//   and the folder flushed (1): the commit point, before which a crash
//   leaves the old set;
// - each new file renamed over its old one (5 renames);
// - the folder flushed (1): the renames must last before the journal goes,
//   or a crash could keep its removal and only some of the renames: a mix;
// - the journal removed (1) and the folder flushed (1): a removal that did
//   not last brings the journal back after a crash, and the handheld of a
//   sync that said it was done would read as an interrupted HotSync.
// 6 file flushes, 4 folder flushes, 6 renames, 1 removal.
bool commitFloor(const std::string& dir, const Files& files) {
  bool ok = true;
  std::string journal = "commit 1\n";
  for (const auto& [name, bytes] : files) {
    ok = writeFlushed(dir + "/." + name + ".new", bytes) && ok;
    journal += "." + name + ".new " + name + " " + std::to_string(bytes.size()) + "\n";
  }
  ok = flushFolder(dir) && ok;
  ok = writeFlushed(dir + "/.journal.tmp", journal) &&
       ::rename((dir + "/.journal.tmp").c_str(), (dir + "/.journal").c_str()) == 0 && ok;
  ok = flushFolder(dir) && ok;
  for (const auto& file : files) {
    const std::string& name = file.first;
    ok = ::rename((dir + "/." + name + ".new").c_str(), (dir + "/" + name).c_str()) == 0 && ok;
  }
  ok = flushFolder(dir) && ok;
  ok = ::unlink((dir + "/.journal").c_str()) == 0 && ok;
  return flushFolder(dir) && ok;
}

// The .pdb files of dir, or none when it cannot be read.
Files databaseFiles(const std::string& dir) {
  Files files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdb") == 0) {
      files.emplace_back(name, std::string());
      if (!readFileBytes(dir + "/" + name, &files.back().second)) files.pop_back();
    }
  }
  ::closedir(d);
  return files;
}

// How long floor takes over files in a scratch folder beside handheld, in
// ms; the folder holds old (the databases before the sync) first. A
// negative value when anything failed.
double measureFloor(bool (*floor)(const std::string&, const Files&), const std::string& handheld,
                    const Files& files, const Files& old) {
  const std::string dir = handheld + "-floor";
  ::mkdir(dir.c_str(), 0755);
  bool ok = true;
  for (const auto& [name, bytes] : old) ok = writeFlushed(dir + "/" + name, bytes) && ok;
  ok = flushFolder(dir) && ok;
  Clock::time_point start = Clock::now();
  ok = floor(dir, files) && ok;
  Clock::time_point end = Clock::now();
  for (const auto& file : files) ::unlink((dir + "/" + file.first).c_str());
  for (const auto& file : old) ::unlink((dir + "/" + file.first).c_str());
  ::rmdir(dir.c_str());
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
  // What the handheld held before, for the floors to replace as the sync does.
  const Files before = databaseFiles(argv[2]);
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
  // The commit ends the database phase.
  const int32_t committed = syncmgr::endSession(&error);
  Clock::time_point end = Clock::now();

  std::fflush(nullptr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(trace);
  syncmgr::setProgressObserver(nullptr);
  size_t errors = 0;
  for (const syncmgr::LogEntry& entry : syncmgr::sessionLog()) errors += entry.type == 22;
  if (committed != 0) {
    std::fprintf(stderr, "orvend_phase_timer: the commit failed: %s\n", error.c_str());
    return 1;
  }

  Clock::time_point split = firstOpen.value_or(end);
  const Files written = databaseFiles(argv[2]);
  const double floorMs = measureFloor(durableWriteFloor, argv[2], written, before);
  const double commitFloorMs = measureFloor(commitFloor, argv[2], written, before);
  std::printf(
      "{\"result\": %d, \"load_ms\": %.3f, \"database_ms\": %.3f, \"total_ms\": %.3f, "
      "\"floor_ms\": %.3f, \"commit_floor_ms\": %.3f, \"records\": %llu, "
      "\"log_errors\": %zu}\n",
      result, msBetween(start, split), msBetween(split, end), msBetween(start, end), floorMs,
      commitFloorMs, static_cast<unsigned long long>(records), errors);
  return result == 0 ? 0 : 1;
}
