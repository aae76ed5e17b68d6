#include "HandheldStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "syncmgr/SyncResults.h"

namespace syncmgr {
namespace {

// Leading dot: never a database file name.
constexpr char kLockFileName[] = ".orvend-sync.lock";

std::string withoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

int32_t HandheldStore::attach(const std::string& dirText, std::unique_ptr<HandheldStore>* store,
                              std::string* error) {
  if (dirText.empty()) {
    *error = "no handheld folder was given";
    return SYNCERR_REMOTE_BAD_ARG;
  }
  const std::string dir = withoutTrailingSlashes(dirText);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    *error = "handheld folder " + dir +
             " cannot be used: " + (ec ? ec.message() : std::string("it is not a folder"));
    return SYNCERR_STORE_IO;
  }
  const std::string lockPath = dir + "/" + kLockFileName;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *error = lockPath + ": cannot open the handheld folder's lock file: " + strerror(errno);
    return SYNCERR_STORE_IO;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) {
      *error = "handheld folder " + dir + " is in use by another sync";
      return SYNCERR_HANDHELD_IN_USE;
    }
    *error = lockPath + ": cannot lock the handheld folder: " + strerror(cause);
    return SYNCERR_STORE_IO;
  }
  std::unique_ptr<HandheldStore> attached(new HandheldStore(dir, fd));
  // Holding the lock, no write of ours can be running: every temporary left
  // in the folder belongs to a sync that was stopped.
  if (const pdbstore::Result removed = pdbstore::removeStaleTemporaries(dir); !removed.ok()) {
    *error = removed.message();
    return SYNCERR_STORE_IO;
  }
  *store = std::move(attached);
  return 0;
}

HandheldStore::~HandheldStore() { ::close(lockFd_); }

std::string HandheldStore::pathOf(const std::string& name) const {
  return dir_ + "/" + pdbstore::databaseFileName(name);
}

int32_t HandheldStore::load(const std::string& name, pdbstore::PdbDatabase* db,
                            std::string* error) const {
  const std::string path = pathOf(name);
  pdbstore::PdbDatabase read;
  if (const pdbstore::Result loaded = pdbstore::readPdbFile(path, &read); !loaded.ok()) {
    *error = loaded.message();
    return loaded.isNotFound() ? SYNCERR_FILE_NOT_FOUND : SYNCERR_FILE_NOT_OPEN;
  }
  if (read.name != name) {
    *error = path + ": holds the database \"" + read.name + "\", not \"" + name + "\"";
    return SYNCERR_FILE_NOT_OPEN;
  }
  *db = std::move(read);
  return 0;
}

int32_t HandheldStore::checkAbsent(const std::string& name, std::string* error) const {
  const std::string path = pathOf(name);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    *error = path + ": a database of that name exists already";
    return SYNCERR_DATABASE_EXISTS;
  }
  if (errno == ENOENT) return 0;
  *error = path + ": cannot examine: " + strerror(errno);
  return SYNCERR_STORE_IO;
}

int32_t HandheldStore::save(const pdbstore::PdbDatabase& db, std::string* error) const {
  const pdbstore::Result saved = pdbstore::writePdbFileAtomic(pathOf(db.name), db);
  if (saved.ok()) return 0;
  *error = saved.message();
  return SYNCERR_STORE_IO;
}

}  // namespace syncmgr
