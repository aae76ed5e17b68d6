#include "HandheldStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "syncmgr/SyncResults.h"

namespace syncmgr {
namespace {

// flock without waiting, but again for a moment when it is held: a reader
// probing whether a session holds the folder holds it for microseconds.
posixio::Status lockSoon(int fd) {
  for (int attempt = 0;; ++attempt) {
    const posixio::Status status = posixio::lockFile(fd, LOCK_EX | LOCK_NB);
    if (status.code() != EWOULDBLOCK || attempt == 20) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string withoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Makes dir and its missing parents. Each folder made is flushed into the
// one that holds it: a handheld that this sync makes must last as long as
// the databases the sync commits into it. False with *error.
bool makeHandheldFolder(const std::string& dir, std::string* error) {
  std::vector<std::string> made;
  std::string failedAt;
  posixio::Status status = posixio::makeDirectories(dir, &failedAt, &made);
  for (size_t i = 0; status.ok() && i < made.size(); ++i) {
    failedAt = posixio::folderOf(made[i]);
    status = posixio::flushFolder(failedAt);
  }
  if (status.ok()) return true;
  *error = "handheld folder " + dir +
           " cannot be used: " + (failedAt.empty() || failedAt == dir ? "" : failedAt + ": ") +
           status.text();
  return false;
}

}  // namespace

int32_t HandheldStore::attach(const std::string& dirText, bool setInterruptedAside,
                              std::unique_ptr<HandheldStore>* store, std::string* error) {
  if (dirText.empty()) {
    *error = "no handheld folder was given";
    return SYNCERR_REMOTE_BAD_ARG;
  }
  const std::string dir = withoutTrailingSlashes(dirText);
  if (!makeHandheldFolder(dir, error)) return SYNCERR_STORE_IO;
  const std::string lockPath = dir + "/" + pdbstore::kFolderLockName;
  posixio::UniqueFd lock;
  if (const posixio::Status opened =
          posixio::openFile(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666, &lock);
      !opened.ok()) {
    *error = lockPath + ": cannot open the handheld folder's lock file: " + opened.text();
    return SYNCERR_STORE_IO;
  }
  if (const posixio::Status locked = lockSoon(lock.get()); !locked.ok()) {
    if (locked.code() == EWOULDBLOCK) {
      *error = "handheld folder " + dir + " is in use by another sync";
      return SYNCERR_HANDHELD_IN_USE;
    }
    *error = lockPath + ": cannot lock the handheld folder: " + locked.text();
    return SYNCERR_STORE_IO;
  }
  std::unique_ptr<HandheldStore> attached(new HandheldStore(dir, std::move(lock)));
  // Holding the lock, no write of ours can be running: every temporary left
  // in the folder belongs to a sync that was stopped.
  if (const pdbstore::Result removed = pdbstore::removeStaleTemporaries(dir); !removed.ok()) {
    *error = removed.message();
    return SYNCERR_STORE_IO;
  }
  pdbstore::Result recovered = pdbstore::recoverInterruptedCommit(dir, &attached->recovery_);
  if (recovered.isDamaged() && setInterruptedAside)
    recovered = pdbstore::setInterruptedCommitAside(dir, &attached->recovery_);
  if (!recovered.ok()) {
    *error = "the interrupted HotSync on " + dir + " cannot be finished: " + recovered.message() +
             (recovered.isDamaged() ? std::string("; ") + pdbstore::kSetAsideAdvice : "");
    return SYNCERR_STORE_IO;
  }
  *store = std::move(attached);
  return 0;
}

std::string HandheldStore::pathOf(const std::string& name) const {
  return dir_ + "/" + pdbstore::databaseFileName(name);
}

int32_t HandheldStore::load(const std::string& name, std::string* image, pdbstore::PdbDatabase* db,
                            std::vector<pdbstore::PdbRecordView>* records,
                            std::string* error) const {
  const auto staged = staged_.find(name);
  const std::string path =
      staged != staged_.end() ? dir_ + "/" + staged->second.stagedName : pathOf(name);
  pdbstore::PdbDatabase read;
  std::vector<pdbstore::PdbRecordView> views;
  if (const pdbstore::Result loaded = pdbstore::readPdbFile(path, image, &read, &views);
      !loaded.ok()) {
    *error = loaded.message();
    return loaded.isNotFound() ? SYNCERR_FILE_NOT_FOUND : SYNCERR_FILE_NOT_OPEN;
  }
  if (read.name != name) {
    *error = path + ": holds the database \"" + read.name + "\", not \"" + name + "\"";
    return SYNCERR_FILE_NOT_OPEN;
  }
  *db = std::move(read);
  *records = std::move(views);
  return 0;
}

int32_t HandheldStore::checkAbsent(const std::string& name, std::string* error) const {
  const std::string path = pathOf(name);
  if (staged_.count(name) != 0) {
    *error = path + ": a database of that name was written in this session";
    return SYNCERR_DATABASE_EXISTS;
  }
  struct stat st;
  const posixio::Status examined = posixio::statLink(path, &st);
  if (examined.ok()) {
    *error = path + ": a database of that name exists already";
    return SYNCERR_DATABASE_EXISTS;
  }
  if (examined.notFound()) return 0;
  *error = path + ": cannot examine: " + examined.text();
  return SYNCERR_STORE_IO;
}

int32_t HandheldStore::save(const pdbstore::PdbDatabase& db,
                            std::span<const pdbstore::PdbRecordView> records, std::string* error) {
  std::string cause;
  if (!pdbstore::checkWritable(db, records, &cause)) {
    *error = pathOf(db.name) + ": cannot write the database: " + cause;
    return SYNCERR_STORE_IO;
  }
  pdbstore::StagedFile staged;
  if (!pdbstore::stageDatabase(dir_, db, records, &staged, error)) return SYNCERR_STORE_IO;
  const auto [it, added] = staged_.try_emplace(db.name, staged);
  if (!added) {
    pdbstore::discardStaged(dir_, {it->second});
    it->second = std::move(staged);
  }
  return 0;
}

int32_t HandheldStore::commit(std::string* error) {
  std::vector<pdbstore::StagedFile> all;
  for (auto& [name, staged] : staged_) all.push_back(std::move(staged));
  staged_.clear();
  switch (pdbstore::commitStaged(dir_, all, error)) {
    case pdbstore::CommitOutcome::Committed:
      return 0;
    case pdbstore::CommitOutcome::KeptOld:
      return SYNCERR_COMMIT_FAILED;
    case pdbstore::CommitOutcome::Unfinished:
      break;
  }
  return SYNCERR_COMMIT_UNFINISHED;
}

void HandheldStore::discard() {
  std::vector<pdbstore::StagedFile> all;
  for (auto& [name, staged] : staged_) all.push_back(std::move(staged));
  staged_.clear();
  pdbstore::discardStaged(dir_, all);
}

}  // namespace syncmgr
