#include "HandheldStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <system_error>
#include <vector>

#include "posixio/FailureText.h"
#include "syncmgr/SyncResults.h"

namespace syncmgr {
namespace {

// flock without waiting, but again for a moment when it is held: a reader
// probing whether a session holds the folder holds it for microseconds.
posixio::Status lockSoon(int fd) {
  return posixio::lockFileWithin(fd, LOCK_EX, std::chrono::milliseconds(200),
                                 std::chrono::milliseconds(10));
}

// Lets paths be built as dir + "/" + name. "/hh//" becomes "/hh", while "/" alone is kept.
std::string withoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string kindOfFile(mode_t mode);


// A handheld folder in a shape no sync can use: a link that leads nowhere
// or round in a loop, or anything but a folder. Nothing there is fine (the
// sync makes it). False with *error.
bool checkFolderLink(const std::string& dir, std::string* error) {
  struct stat own, led;
  if (!posixio::statLink(dir, &own).ok()) return true;
  const posixio::Status followed = posixio::statFile(dir, &led);
  std::string why;
  if (followed.notFound()) {
    why = "it is a symbolic link to nothing (its target is missing); make the folder it leads to, "
          "or give another";
  } else if (followed.code() == ELOOP) {
    why = "it is a symbolic link that leads round in a loop; give another folder";
  } else if (followed.ok() && !S_ISDIR(led.st_mode)) {
    why = std::string(S_ISLNK(own.st_mode) ? "it is a symbolic link to " : "it is ") +
          kindOfFile(led.st_mode) + ", not a folder; give another folder";
  } else {
    return true;
  }
  *error = "handheld folder " + dir + " cannot be used: " + why;
  return false;
}

// Something else under the journal's name would make a sync's commit fail at
// its end, after all the transfer's work: said at the start. False with
// *error.
bool checkJournalName(const std::string& dir, std::string* error) {
  const std::string journalPath = dir + "/" + pdbstore::kCommitJournalName;
  struct stat st;
  if (const posixio::Status examined = posixio::statLink(journalPath, &st);
      examined.ok() && !S_ISREG(st.st_mode)) {
    *error = journalPath +
             ": is not a file, and a HotSync needs that name for its commit journal (move it out "
             "of the handheld folder)";
    return false;
  }
  return true;
}

// Why the interrupted HotSync on dir cannot be finished, with the way out.
std::string unfinishableText(const std::string& dir, const std::string& why,
                             bool damaged) {
  return "the interrupted HotSync on " + dir + " cannot be finished: " + why + "; " +
         (damaged ? pdbstore::kSetAsideAdvice
                  : "what it left stays for the next HotSync to settle: mend the cause and sync "
                    "again");
}

// Makes dir and its missing parents. Each folder made is flushed into the
// one that holds it: a handheld that this sync makes must last as long as
// the databases the sync commits into it. False with *error.
bool makeHandheldFolder(const std::string& dir, std::string* error) {
  if (!checkFolderLink(dir, error)) return false;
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

// Five new databases and the commit's journal, each at least one block of
// the file system: the least room any sync needs.
constexpr uint64_t kLeastNewFiles = 6;

std::string sizeText(uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// A folder no sync can write to is told now, before any conduit runs, rather
// than at the first database the conduit closes. False with *error.
bool checkWritableFolder(const std::string& dir, std::string* error) {
  posixio::FileSystemRoom room;
  if (const posixio::Status examined = posixio::fileSystemRoom(dir, &room); !examined.ok()) {
    *error = "handheld folder " + dir + " cannot be examined: " + examined.text();
    return false;
  }
  if (room.readOnly) {
    *error = "handheld folder " + dir +
             " is on a read-only file system: no database can be written there (mount it for "
             "writing, or use another folder)";
    return false;
  }
  if (const posixio::Status writable = posixio::checkFolderWritable(dir); !writable.ok()) {
    *error = "handheld folder " + dir + " cannot be written: " + writable.text() +
             " (make it writable for this user, or use another folder)";
    return false;
  }
  if (room.freeBytes < kLeastNewFiles * room.blockSize) {
    *error = "handheld folder " + dir + " is full: its file system has " +
             sizeText(room.freeBytes) +
             " free, too little for the new databases (free some space on it, or use another "
             "folder)";
    return false;
  }
  if (room.freeFiles < kLeastNewFiles) {
    *error = "handheld folder " + dir +
             " is full: its file system can make no more files (free some on it, or use another "
             "folder)";
    return false;
  }
  return true;
}

// A staging failure, "<staged file>: <what>: <cause>", told of the database
// file: the staged file's name means nothing to a user.
std::string stagingFailure(const std::string& dir, const std::string& databasePath,
                           const std::string& message) {
  const size_t colon = message.find(": ");
  if (message.rfind(dir + "/.", 0) != 0 || colon == std::string::npos) return message;
  return databasePath + ": writing its new content: " + message.substr(colon + 2);
}

// A commit failure, told of the folder where it names the commit journal
// ("<journal or its temporary>: <what>: <cause>..."): the journal's name
// means nothing to a user.
std::string commitFailure(const std::string& dir, const std::string& message) {
  const std::string journal = dir + "/" + pdbstore::kCommitJournalName;
  const size_t colon = message.find(": ");
  if (message.rfind(journal, 0) != 0 || colon == std::string::npos) return message;
  return "handheld folder " + dir + ": cannot record the new set of databases (in " + journal +
         "): " + message.substr(colon + 2);
}

std::string kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

std::string tooLargeText(const std::string& path) {
  return path + ": is larger than any handheld's database (" +
         std::to_string(pdbstore::kMostDatabaseBytes >> 20) + " MiB)";
}

// What path is when it is there but is no database file a sync can read or
// replace: a folder, a named pipe, a device, a file larger than any
// database, or a link that leads nowhere, round in a loop or to one of
// those. Empty for a regular file (or a link to one), for nothing there, and
// when it cannot be examined (the read that follows then says why).
std::string notADatabaseFile(const std::string& path) {
  struct stat own;
  if (!posixio::statLink(path, &own).ok()) return "";
  if (S_ISREG(own.st_mode)) {
    return uint64_t(own.st_size) > pdbstore::kMostDatabaseBytes ? tooLargeText(path) : "";
  }
  if (!S_ISLNK(own.st_mode)) {
    return path + ": is " + kindOfFile(own.st_mode) + ", not a database file";
  }
  struct stat led;
  const posixio::Status followed = posixio::statFile(path, &led);
  if (followed.notFound()) return path + ": is a symbolic link to nothing (its target is missing)";
  if (followed.code() == ELOOP) return path + ": is a symbolic link that leads round in a loop";
  if (!followed.ok()) return "";
  if (S_ISREG(led.st_mode)) {
    return uint64_t(led.st_size) > pdbstore::kMostDatabaseBytes ? tooLargeText(path) : "";
  }
  return path + ": is a symbolic link to " + kindOfFile(led.st_mode) + ", not to a database file";
}

// Whether the two regular files hold the same bytes (false when either
// cannot be read).
bool sameBytes(const std::string& a, const std::string& b) {
  std::string first, second;
  return posixio::readFile(a, &first, pdbstore::kMostDatabaseBytes).ok() &&
         posixio::readFile(b, &second, pdbstore::kMostDatabaseBytes).ok() && first == second;
}

// A name beside fileName in dir that nothing holds: "<file>.damaged", else
// "<file>.damaged-2" and on. *kept: a regular file of one of those names is
// the very file or holds the same bytes (an earlier set-aside that was cut
// short), and *aside is that name. False with *error when dir cannot be
// examined.
bool freeAsideName(const std::string& dir, const std::string& fileName, bool regular,
                   std::string* aside, bool* kept, std::string* error) {
  *kept = false;
  struct stat damaged;
  const bool examinedDamaged = regular && posixio::statFile(dir + "/" + fileName, &damaged).ok();
  for (int n = 1;; ++n) {
    *aside = fileName + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    struct stat st;
    const posixio::Status examined = posixio::statLink(dir + "/" + *aside, &st);
    if (examined.notFound()) return true;
    if (!examined.ok()) {
      *error = dir + "/" + *aside + ": cannot examine: " + examined.text();
      return false;
    }
    if (examinedDamaged && S_ISREG(st.st_mode) &&
        ((st.st_dev == damaged.st_dev && st.st_ino == damaged.st_ino) ||
         (st.st_size == damaged.st_size &&
          sameBytes(dir + "/" + *aside, dir + "/" + fileName)))) {
      *kept = true;
      return true;
    }
  }
}

// Keeps the damaged regular file at path as aside: a second name of the
// same file where the file system has them (the commit then replaces only
// the first), else a copy.
posixio::Status keepAside(const std::string& path, const std::string& aside) {
  const posixio::Status linked = posixio::linkFile(path, aside);
  if (linked.ok() || linked.code() == EEXIST) return linked;
  std::string bytes;
  posixio::Status status = posixio::readFile(path, &bytes, pdbstore::kMostDatabaseBytes);
  if (status.ok()) status = posixio::writeFileAtomic(aside, bytes);
  return status;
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
  if (!checkWritableFolder(dir, error)) return SYNCERR_STORE_IO;
  const std::string lockPath = dir + "/" + pdbstore::kFolderLockName;
  posixio::UniqueFd lock;
  if (const posixio::Status opened =
          posixio::openFile(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0666, &lock);
      !opened.ok()) {
    *error = posixio::failureText(lockPath, "cannot open the handheld folder's lock file", opened);
    return SYNCERR_STORE_IO;
  }
  if (const posixio::Status locked = lockSoon(lock.get()); !locked.ok()) {
    if (locked.code() == EWOULDBLOCK) {
      *error = "handheld folder " + dir + " is in use by another sync";
      return SYNCERR_HANDHELD_IN_USE;
    }
    *error = posixio::failureText(lockPath, "cannot lock the handheld folder", locked);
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
    // A damaged commit needs setting aside; one that met an I/O error stays
    // as it was left, which the next attempt takes up again.
    *error = unfinishableText(dir, recovered.message(), recovered.isDamaged());
    return SYNCERR_STORE_IO;
  }
  if (!checkJournalName(dir, error)) return SYNCERR_STORE_IO;
  *store = std::move(attached);
  return 0;
}

std::string HandheldStore::pathOf(const std::string& name) const {
  return dir_ + "/" + pdbstore::databaseFileName(name);
}

int32_t HandheldStore::attachForDryRun(const std::string& dirText, bool setInterruptedAside,
                                       std::unique_ptr<HandheldStore>* store,
                                       std::string* error) {
  if (dirText.empty()) {
    *error = "no handheld folder was given";
    return SYNCERR_REMOTE_BAD_ARG;
  }
  const std::string dir = withoutTrailingSlashes(dirText);
  std::unique_ptr<HandheldStore> attached(new HandheldStore(dir, posixio::UniqueFd()));
  attached->dryRun_ = true;
  // The checks a sync makes before it writes anything, made alike: a dry
  // run ends as the sync would.
  if (!checkFolderLink(dir, error)) return SYNCERR_STORE_IO;
  struct stat st;
  if (const posixio::Status examined = posixio::statFile(dir, &st); examined.notFound()) {
    *store = std::move(attached);  // a handheld no sync has written to yet
    return 0;
  } else if (!examined.ok()) {
    *error = "handheld folder " + dir + " cannot be examined: " + examined.text();
    return SYNCERR_STORE_IO;
  }
  if (!checkWritableFolder(dir, error) || !checkJournalName(dir, error)) return SYNCERR_STORE_IO;
  // Read as readers read it: without the lock, as one set, so that a
  // commit running meanwhile gives the set before or after it, never both.
  std::vector<pdbstore::SetFile> files;
  if (const pdbstore::Result read = pdbstore::readAsOneSet(dir, {}, &files, &attached->interrupted_,
                                                           &attached->interruptedNotice_);
      !read.ok()) {
    *error = "handheld folder " + dir + " cannot be read: " + read.message();
    return SYNCERR_STORE_IO;
  }
  // A sync refuses an interrupted HotSync it cannot finish, unless told to
  // set it aside (the dry run then reads the files as they are).
  const std::string refused = "a HotSync was interrupted and cannot be finished: ";
  if (attached->interrupted_ && !setInterruptedAside &&
      attached->interruptedNotice_.rfind(refused, 0) == 0) {
    std::string why = attached->interruptedNotice_.substr(refused.size());
    why.resize(why.size() - std::min(why.size(), std::strlen(pdbstore::kSetAsideAdvice) + 2));
    *error = unfinishableText(dir, why, true);
    return SYNCERR_STORE_IO;
  }
  for (pdbstore::SetFile& file : files) {
    std::string name = file.fileName;
    attached->handheldFiles_.emplace(std::move(name), std::move(file));
  }
  *store = std::move(attached);
  return 0;
}

int32_t HandheldStore::load(const std::string& name, std::string* image, pdbstore::PdbDatabase* db,
                            std::vector<pdbstore::PdbRecordView>* records, std::string* error,
                            bool* damaged, DatabaseFront* front) {
  if (damaged != nullptr) *damaged = false;
  bool isDamaged = false;  // what this session saved is never the handheld's damaged file
  if (dryRun_) {
    if (const auto saved = savedImages_.find(name); saved != savedImages_.end()) {
      return loadImage(name, pathOf(name), &saved->second, image, db, records, error, &isDamaged);
    }
  } else if (const auto staged = staged_.find(name); staged != staged_.end()) {
    return loadImage(name, dir_ + "/" + staged->second.stagedName, nullptr, image, db, records,
                     error, &isDamaged);
  }
  if (damaged_.count(name) != 0) return SYNCERR_FILE_NOT_FOUND;
  const int32_t rc = loadFromHandheld(name, image, db, records, error, &isDamaged, front);
  // A damaged file of the handheld's is either set aside or told as damaged.
  if (isDamaged && setAsideDamaged_) {
    damaged_[name] = std::move(*error);
    error->clear();
    return SYNCERR_FILE_NOT_FOUND;
  }
  if (damaged != nullptr) *damaged = isDamaged;
  return rc;
}

int32_t HandheldStore::loadFromHandheld(const std::string& name, std::string* image,
                                        pdbstore::PdbDatabase* db,
                                        std::vector<pdbstore::PdbRecordView>* records,
                                        std::string* error, bool* damaged,
                                        DatabaseFront* front) {
  bool isDamaged = false;
  int32_t rc = 0;
  if (!dryRun_) {
    rc = loadImage(name, pathOf(name), nullptr, image, db, records, error, &isDamaged, front);
  } else if (std::string odd = notADatabaseFile(pathOf(name)); !odd.empty()) {
    *error = std::move(odd);
    isDamaged = true;
    rc = SYNCERR_FILE_NOT_OPEN;
  } else if (const auto file = handheldFiles_.find(pdbstore::databaseFileName(name));
             file == handheldFiles_.end() || !file->second.present) {
    *error = pathOf(name) + ": no such database";
    rc = SYNCERR_FILE_NOT_FOUND;
  } else if (!file->second.error.empty()) {
    *error = file->second.error;
    rc = SYNCERR_FILE_NOT_OPEN;
  } else {
    rc = loadImage(name, file->second.path, &file->second.bytes, image, db, records, error,
                   &isDamaged);
  }
  if (rc == 0 && expectedCreator_ != 0 && db->creator != expectedCreator_) {
    *error = pathOf(name) + ": its header names the creator '" +
             pdbstore::fourCharText(db->creator) + "', not '" +
             pdbstore::fourCharText(expectedCreator_) +
             "' of the conduit that writes it: the application on the handheld will not find it";
    isDamaged = true;
    rc = SYNCERR_FILE_NOT_OPEN;
  }
  if (damaged != nullptr) *damaged = isDamaged;
  return rc;
}

int32_t HandheldStore::loadImage(const std::string& name, const std::string& path,
                                 const std::string* saved, std::string* image,
                                 pdbstore::PdbDatabase* db,
                                 std::vector<pdbstore::PdbRecordView>* records,
                                 std::string* error, bool* damaged, DatabaseFront* front) {
  const auto damagedFile = [&](std::string what) {
    *error = std::move(what);
    if (damaged != nullptr) *damaged = true;
    return SYNCERR_FILE_NOT_OPEN;
  };
  pdbstore::PdbDatabase read;
  std::vector<pdbstore::PdbRecordView> views;
  if (saved != nullptr) {
    *image = *saved;
    if (const pdbstore::Result parsed = pdbstore::parsePdb(*image, path, &read, &views);
        !parsed.ok()) {
      return damagedFile(parsed.message());
    }
  } else if (std::string odd = notADatabaseFile(path); !odd.empty()) {
    return damagedFile(std::move(odd));
  } else if (const pdbstore::Result loaded =
                 front != nullptr
                     ? pdbstore::readPdbFileFront(path, image, &front->fileSize, &read, &views,
                                                  &front->sizes)
                     : pdbstore::readPdbFile(path, image, &read, &views);
             !loaded.ok()) {
    if (loaded.isDamaged()) return damagedFile(loaded.message());
    *error = loaded.message();
    return loaded.isNotFound() ? SYNCERR_FILE_NOT_FOUND : SYNCERR_FILE_NOT_OPEN;
  }
  if (read.name != name) {
    return damagedFile(path + ": holds the database " + pdbstore::shownDatabaseName(read.name) +
                       ", not \"" + name + "\"");
  }
  *db = std::move(read);
  *records = std::move(views);
  if (front != nullptr && saved == nullptr) front->taken = true;
  return 0;
}

std::vector<std::string> HandheldStore::savedNames() const {
  std::vector<std::string> names;
  for (const auto& [name, image] : savedImages_) names.push_back(name);
  for (const auto& [name, staged] : staged_) names.push_back(name);
  return names;
}

int32_t HandheldStore::checkAbsent(const std::string& name, std::string* error) const {
  const std::string path = pathOf(name);
  if (staged_.count(name) != 0) {
    *error = path + ": a database of that name was written in this session";
    return SYNCERR_DATABASE_EXISTS;
  }
  if (damaged_.count(name) != 0) return 0;  // set aside: made anew
  if (dryRun_) {
    if (savedImages_.count(name) != 0) {
      *error = path + ": a database of that name was written in this session";
      return SYNCERR_DATABASE_EXISTS;
    }
    const auto file = handheldFiles_.find(pdbstore::databaseFileName(name));
    if (file == handheldFiles_.end() || !file->second.present) return 0;
    *error = path + ": a database of that name exists already";
    return SYNCERR_DATABASE_EXISTS;
  }
  struct stat st;
  const posixio::Status examined = posixio::statLink(path, &st);
  if (examined.ok()) {
    *error = path + ": a database of that name exists already";
    return SYNCERR_DATABASE_EXISTS;
  }
  if (examined.notFound()) return 0;
  *error = posixio::failureText(path, "cannot examine", examined);
  return SYNCERR_STORE_IO;
}

int32_t HandheldStore::save(const pdbstore::PdbDatabase& db,
                            std::span<const pdbstore::PdbRecordView> records, std::string* error) {
  if (const pdbstore::Result writable = pdbstore::checkWritable(db, records); !writable.ok()) {
    *error = posixio::failureText(pathOf(db.name), "cannot write the database", writable.message());
    return SYNCERR_STORE_IO;
  }
  if (dryRun_) {
    savedImages_[db.name] = pdbstore::serializePdb(db, records);
    return 0;
  }
  pdbstore::StagedFile staged;
  if (const pdbstore::Result written = pdbstore::stageDatabase(dir_, db, records, &staged);
      !written.ok()) {
    *error = stagingFailure(dir_, pathOf(db.name), written.message());
    return SYNCERR_STORE_IO;
  }
  const auto [it, added] = staged_.try_emplace(db.name, staged);
  if (!added) {
    pdbstore::discardStaged(dir_, {it->second});
    it->second = std::move(staged);
  }
  return 0;
}

int32_t HandheldStore::commit(std::string* error, std::vector<std::string>* setAside) {
  if (dryRun_) {  // a dry run makes nothing current
    discard();
    return 0;
  }
  std::vector<pdbstore::StagedFile> all;
  for (auto& [name, staged] : staged_) all.push_back(std::move(staged));
  std::vector<std::string> asideNames, notes;
  // Each damaged file the new set replaces is copied aside first, so that
  // the commit loses none of the handheld's bytes.
  // What is no database file at all (a folder, a pipe, a link) holds no
  // database to lose, and a folder could not be replaced: it is moved aside
  // by its name, and moved back should the commit keep the old set.
  std::vector<std::pair<std::string, std::string>> moved;  // from, to
  const auto undoAside = [&]() {
    for (const std::string& made : asideNames) posixio::removeFile(dir_ + "/" + made);
    for (const auto& [from, to] : moved) posixio::renameNoReplace(to, from);
  };
  for (const auto& [name, what] : damaged_) {
    if (staged_.count(name) == 0) continue;
    const std::string fileName = pdbstore::databaseFileName(name);
    const bool special = !notADatabaseFile(pathOf(name)).empty();
    std::string aside, cause;
    bool kept = false;
    posixio::Status status;
    if (!freeAsideName(dir_, fileName, !special, &aside, &kept, &cause)) {
      status = posixio::Status::error(EIO);
    } else if (special) {
      status = posixio::renameNoReplace(pathOf(name), dir_ + "/" + aside);
      if (status.ok()) moved.emplace_back(pathOf(name), dir_ + "/" + aside);
    } else if (!kept) {
      status = keepAside(pathOf(name), dir_ + "/" + aside);
      if (status.ok()) asideNames.push_back(aside);
    }
    if (!status.ok()) {
      if (cause.empty()) cause = pathOf(name) + ": cannot be set aside: " + status.text();
      undoAside();
      staged_.clear();
      pdbstore::discardStaged(dir_, all);
      *error = cause + "; the handheld keeps the databases it had";
      return SYNCERR_COMMIT_FAILED;
    }
    notes.push_back(pathOf(name) + " was damaged (" + what + "): it is kept as " + dir_ + "/" +
                    aside + ", and this HotSync made the database anew");
  }
  staged_.clear();
  int32_t rc = SYNCERR_COMMIT_UNFINISHED;
  switch (pdbstore::commitStaged(dir_, all, error)) {
    case pdbstore::CommitOutcome::Committed:
      rc = 0;
      break;
    case pdbstore::CommitOutcome::KeptOld:
      undoAside();
      *error = commitFailure(dir_, *error);
      return SYNCERR_COMMIT_FAILED;
    case pdbstore::CommitOutcome::Unfinished:
      break;
  }
  if (setAside != nullptr) *setAside = std::move(notes);
  return rc;
}

void HandheldStore::discard() {
  savedImages_.clear();
  std::vector<pdbstore::StagedFile> all;
  for (auto& [name, staged] : staged_) all.push_back(std::move(staged));
  staged_.clear();
  pdbstore::discardStaged(dir_, all);
}

}  // namespace syncmgr
