// Committing staged databases together through a journal, recovering an
// interrupted commit, and reading a folder as one set.
//
// The journal is text, one line a field set, the fields apart by one blank:
//
//   orvend-commit 1
//   staged <staged file> <database file> <size> <crc32, 8 hex digits>
//   ...
//   end <number of staged lines> <crc32 of every byte before "end">
//
// File names in it never hold blanks: database file names are escaped
// (databaseFileName) and staged names add only dots, a tag, a checksum and
// ".staged". Nothing of it is believed before its end check matches, and
// every field is checked after: numbers are plain decimal digits that fit,
// and each name is a staged or database file name of this folder.
//
// What recovery will do is settled first, from the folder as it is and
// without changing it (a plan); readers take the current set from the same
// plan, so what they show is what the next session leaves.
#include "pdbstore/HandheldCommit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "CommitJournal.h"
#include "Crc32.h"
#include "StoreNames.h"
#include "posixio/FailureText.h"
#include "posixio/PosixIo.h"

namespace pdbstore {
namespace {

// A set-aside folder bears it until everything is in it.
constexpr std::string_view kUnfinishedSuffix = ".unfinished";
using posixio::Status;
using posixio::UniqueFd;

// Opening what the folder holds never follows a link, and only a regular file
// is opened (a FIFO of its name must not hang the reader).
Status openHeldFile(const std::string& path, UniqueFd* fd, struct stat* st) {
  return posixio::openRegularFile(path, fd, st, posixio::Links::Refuse);
}
// Whether a failed openHeldFile found something that is no file of ours.
bool isNoFile(const Status& status) {
  return status.code() == ELOOP || status.isFolder() || status.isNotRegular();
}

std::string failure(const std::string& path, const char* what, const Status& status) {
  return posixio::failureText(path, what, status);
}

// Flushes the folder, so that the names made or changed in it last.
bool flushFolder(const std::string& dir, std::string* error) {
  const Status status = posixio::flushFolder(dir);
  if (status.ok()) return true;
  *error = failure(dir, "cannot flush the handheld folder", status);
  return false;
}

// A new file dir/<prefix><tag><suffix>, written but not flushed yet.
struct NewFile {
  UniqueFd fd;
  std::string name;
};

// Creates the file (with like's owner and mode when given) and writes the
// pieces to it; false with *error and nothing left behind.
bool createAndWrite(const std::string& dir, const std::string& prefix, std::string_view suffix,
                    mode_t mode, const struct stat* like, std::span<const std::string_view> pieces,
                    NewFile* file, std::string* error) {
  Status status = posixio::createUniqueFile(dir, prefix, suffix, mode, &file->fd, &file->name);
  const std::string path = dir + "/" + file->name;
  if (!status.ok()) {
    *error = failure(path, "cannot create", status);
    return false;
  }
  const char* what = "cannot give the database's owner and mode to";
  if (like != nullptr) status = posixio::keepOwnerAndMode(file->fd.get(), *like);
  if (status.ok()) {
    what = "cannot write";
    status = posixio::writeAll(file->fd.get(), pieces);
  }
  if (status.ok()) return true;
  *error = failure(path, what, status);
  file->fd.close();
  posixio::removeFile(path);
  return false;
}

// Flushes and closes the file; false with *error and the file removed.
bool flushAndClose(const std::string& dir, NewFile* file, std::string* error) {
  const char* what = "cannot flush";
  Status status = posixio::flush(file->fd.get());
  if (status.ok()) {
    what = "cannot close";
    status = file->fd.close();
  }
  if (status.ok()) return true;
  *error = failure(dir + "/" + file->name, what, status);
  file->fd.close();
  posixio::removeFile(dir + "/" + file->name);
  return false;
}

// Every entry name of dir but . and ..; false with *error.
bool listFolder(const std::string& dir, std::vector<std::string>* names, std::string* error) {
  const Status status = posixio::listFolder(dir, names);
  if (!status.ok()) *error = failure(dir, "cannot read the folder", status);
  return status.ok();
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return posixio::statLink(path, &st).ok() && S_ISREG(st.st_mode);
}

enum class JournalState { Absent, NotAFile, Damaged, Complete };

// What is under the journal's name; *staged for a complete one, *damage for
// a damaged one. False with *error when it cannot be read.
bool readJournal(const std::string& dir, JournalState* state, std::vector<StagedFile>* staged,
                 std::string* damage, std::string* error) {
  const std::string path = dir + "/" + kCommitJournalName;
  struct stat st;
  Status status = posixio::statLink(path, &st);
  *state = JournalState::Absent;
  if (status.notFound()) return true;
  *state = JournalState::NotAFile;
  if (status.ok() && !S_ISREG(st.st_mode)) return true;
  UniqueFd fd;
  if (status.ok()) status = openHeldFile(path, &fd, &st);
  if (status.notFound()) {
    *state = JournalState::Absent;
    return true;
  }
  if (isNoFile(status)) return true;  // became a link or another kind of file meanwhile
  *state = JournalState::Damaged;
  if (status.ok() && uint64_t(st.st_size) > kMostJournalBytes) {
    *damage = "it is larger than any journal";
    return true;
  }
  std::string text;
  if (status.ok()) status = posixio::readAll(fd.get(), &text);
  if (!status.ok()) {
    *error = failure(path, "cannot read the commit journal", status);
    return false;
  }
  if (parseJournal(text, staged, damage)) *state = JournalState::Complete;
  return true;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

enum class Match { Matches, Differs, Absent };

// Whether path is a regular file (a link is not followed) of size bytes
// (any size when none is given) whose CRC-32 is checksum; *id gets what it
// is. False with *error when it cannot be read. The file is read a piece at
// a time, to its end (with a size given, one that grew since it was
// examined differs).
bool checkFile(const std::string& path, std::optional<uint64_t> size, uint32_t checksum,
               Match* match, FileId* id, std::string* error) {
  UniqueFd fd;
  struct stat st;
  Status status = openHeldFile(path, &fd, &st);
  *match = Match::Absent;
  if (status.notFound()) return true;
  *match = Match::Differs;
  if (isNoFile(status)) return true;
  if (status.ok()) {
    if (size && uint64_t(st.st_size) != *size) return true;
    *id = {st.st_dev, st.st_ino};
    std::vector<char> buffer(1 << 20);
    uint32_t crc = 0;
    uint64_t total = 0;
    for (size_t got = 1; status.ok() && got > 0;) {
      status = posixio::readSome(fd.get(), buffer.data(), buffer.size(), &got);
      crc = crc32(std::string_view(buffer.data(), status.ok() ? got : 0), crc);
      total += status.ok() ? got : 0;
    }
    if (status.ok()) {
      if ((!size || total == *size) && crc == checksum) *match = Match::Matches;
      return true;
    }
  }
  *error = failure(path, "cannot read", status);
  return false;
}

// What recovery does with a folder, settled before anything changes.
struct Plan {
  enum Kind { Nothing, RollBack, RollForward, Refuse };
  Kind kind = Nothing;
  bool journal = false;              // a journal file is there, to be removed when finished
  std::vector<StagedFile> toRename;  // RollForward: checked staged files, in journal order
  std::vector<FileId> renameIds;     // what each of them was when checked
  std::vector<std::string> toDrop;   // staged files and journal temporaries of no commit
  std::string refusal;               // Refuse: what is wrong, and where
  std::vector<std::string> holdingNew, holdingOld;  // database files, as Recovery has them
  std::vector<std::string> leftovers;  // every staged file and journal temporary there
  std::string unfinishedSetAside;      // the folder of a set-aside stopped part way
};

// Refuses with the first cause found; what comes after is still looked at,
// for what each database file holds.
void refuse(Plan* plan, const std::string& why) {
  plan->kind = Plan::Refuse;
  if (plan->refusal.empty()) plan->refusal = why;
}

// Rolling forward from a complete journal: every staged file left must match
// its entry, and the database of every one gone must be the one it names.
bool planFromJournal(const std::string& dir, const std::vector<StagedFile>& entries,
                     const std::set<std::string>& staged, Plan* plan, std::string* error) {
  plan->kind = Plan::RollForward;
  std::set<std::string> named;
  for (const StagedFile& e : entries) {
    named.insert(e.stagedName);
    Match match = Match::Absent;
    FileId id;
    const std::string stagedPath = dir + "/" + e.stagedName;
    if (staged.count(e.stagedName) != 0 &&
        !checkFile(stagedPath, e.size, e.checksum, &match, &id, error)) {
      return false;
    }
    if (match != Match::Absent) {
      plan->holdingOld.push_back(e.fileName);
      if (match == Match::Differs) {
        refuse(plan, stagedPath +
                         ": the interrupted HotSync's staged database does not match its commit "
                         "journal (it is damaged)");
      }
      plan->toRename.push_back(e);
      plan->renameIds.push_back(id);
      continue;
    }
    const std::string filePath = dir + "/" + e.fileName;
    if (!checkFile(filePath, e.size, e.checksum, &match, &id, error)) return false;
    if (match == Match::Matches) {
      plan->holdingNew.push_back(e.fileName);
    } else {
      refuse(plan, filePath + ": the interrupted HotSync's staged file " + e.stagedName +
                       " is gone and the database is not the one its commit journal names");
    }
  }
  for (const std::string& name : staged)
    if (named.count(name) == 0) plan->toDrop.push_back(name);
  return true;
}

// Rolling forward past a damaged journal: every staged file left must carry
// its own checksum and match it, one a database.
bool planWithoutJournal(const std::string& dir, const std::string& damage,
                        const std::set<std::string>& staged, Plan* plan, std::string* error) {
  plan->kind = Plan::RollForward;
  const std::string cause = dir + "/" + kCommitJournalName +
                            ": the interrupted HotSync's commit journal is damaged (" + damage +
                            "), and ";
  std::set<std::string> files;
  for (const std::string& name : staged) {
    const StoreFileName parsed = classifyStoreFileName(name);
    if (!files.insert(parsed.databaseFile).second) {
      refuse(plan, cause + "two staged files replace " + parsed.databaseFile);
      continue;
    }
    plan->holdingOld.push_back(parsed.databaseFile);
    if (parsed.kind != StoreFileKind::Staged) {
      refuse(plan, cause + "its staged file " + name + " carries no checksum of its own");
      continue;
    }
    Match match = Match::Absent;
    FileId id;
    if (!checkFile(dir + "/" + name, std::nullopt, parsed.checksum, &match, &id, error))
      return false;
    if (match == Match::Differs)
      refuse(plan, cause + "its staged file " + name + " does not match its own checksum");
    if (match != Match::Matches) continue;
    StagedFile s;
    s.stagedName = name;
    s.fileName = parsed.databaseFile;
    s.checksum = parsed.checksum;
    plan->toRename.push_back(s);
    plan->renameIds.push_back(id);
  }
  return true;
}

// A set-aside folder whose moves have not all been made yet.
bool isUnfinishedSetAside(const std::string& dir, const std::string& name) {
  struct stat st;
  return classifyStoreFileName(name).kind == StoreFileKind::SetAside &&
         name.ends_with(kUnfinishedSuffix) && posixio::statLink(dir + "/" + name, &st).ok() &&
         S_ISDIR(st.st_mode);
}

bool planFromFolder(const std::string& dir, const std::vector<std::string>& names, Plan* plan,
                    std::string* error);

// Lists dir into *names and settles what recovery does with it; false with
// *error when the folder cannot be read. A set-aside that was stopped part
// way left some of the commit's files behind, which tell nothing on their
// own: only finishing the set-aside settles the folder.
bool planRecovery(const std::string& dir, std::vector<std::string>* names, Plan* plan,
                  std::string* error) {
  names->clear();
  if (!listFolder(dir, names, error) || !planFromFolder(dir, *names, plan, error)) return false;
  for (const std::string& name : *names) {
    if (!isUnfinishedSetAside(dir, name)) continue;
    plan->kind = Plan::Refuse;
    plan->refusal =
        dir + "/" + name + ": setting the interrupted HotSync aside was stopped before it ended";
    plan->unfinishedSetAside = name;
    break;
  }
  return true;
}

bool planFromFolder(const std::string& dir, const std::vector<std::string>& names, Plan* plan,
                    std::string* error) {
  *plan = Plan{};
  // Only plain files count: a folder or device named like one of ours is not ours.
  std::set<std::string> staged, temporaries;
  for (const std::string& name : names) {
    const StoreFileKind kind = classifyStoreFileName(name).kind;
    const bool isStaged = kind == StoreFileKind::Staged || kind == StoreFileKind::Staging;
    if (!isStaged && kind != StoreFileKind::JournalTemporary) continue;
    if (!isRegularFile(dir + "/" + name)) continue;
    (isStaged ? staged : temporaries).insert(name);
    plan->leftovers.push_back(name);
  }
  JournalState state;
  std::vector<StagedFile> entries;
  std::string damage;
  if (!readJournal(dir, &state, &entries, &damage, error)) return false;
  if (state == JournalState::NotAFile && !staged.empty()) {
    plan->kind = Plan::Refuse;
    plan->refusal = dir + "/" + kCommitJournalName +
                    ": is not a file, so whether the interrupted HotSync's databases were being "
                    "put in place cannot be told";
    return true;
  }
  if (state == JournalState::Absent || state == JournalState::NotAFile) {
    // Never past step 3: nothing of it is current.
    plan->toDrop.assign(staged.begin(), staged.end());
    plan->toDrop.insert(plan->toDrop.end(), temporaries.begin(), temporaries.end());
    plan->kind = plan->toDrop.empty() ? Plan::Nothing : Plan::RollBack;
    return true;
  }
  plan->journal = true;
  const bool planned = state == JournalState::Complete
                           ? planFromJournal(dir, entries, staged, plan, error)
                           : planWithoutJournal(dir, damage, staged, plan, error);
  if (!planned) return false;
  plan->toDrop.insert(plan->toDrop.end(), temporaries.begin(), temporaries.end());
  return true;
}

Status removeIfThere(const std::string& path) {
  const Status status = posixio::removeFile(path);
  return status.notFound() ? Status() : status;
}

bool removeJournal(const std::string& dir, std::string* error) {
  const std::string path = dir + "/" + kCommitJournalName;
  const Status status = removeIfThere(path);
  if (status.ok()) return true;
  *error = failure(path, "cannot remove the commit journal", status);
  return false;
}

// Renames each staged file over its database file; with ids, each name must
// still lead to the file that was checked. *replaced gets the files renamed.
bool putInPlace(const std::string& dir, const std::vector<StagedFile>& staged,
                const std::vector<FileId>* ids, std::vector<std::string>* replaced,
                std::string* error) {
  for (size_t i = 0; i < staged.size(); ++i) {
    const StagedFile& s = staged[i];
    const std::string stagedPath = dir + "/" + s.stagedName;
    const std::string filePath = dir + "/" + s.fileName;
    struct stat st;
    if (ids != nullptr && (!posixio::statLink(stagedPath, &st).ok() ||
                           st.st_dev != (*ids)[i].dev || st.st_ino != (*ids)[i].ino)) {
      *error = stagedPath + ": changed while the interrupted HotSync was being finished";
      return false;
    }
    const Status renamed = posixio::renameFile(stagedPath, filePath);
    if (!renamed.ok()) {
      *error = failure(filePath, "cannot replace the database", renamed);
      return false;
    }
    replaced->push_back(s.fileName);
  }
  return true;
}

// Steps 4 and 5: rename, flush, remove the journal, flush.
bool finishCommit(const std::string& dir, const std::vector<StagedFile>& staged,
                  const std::vector<FileId>* ids, std::vector<std::string>* replaced,
                  std::string* error) {
  if (!putInPlace(dir, staged, ids, replaced, error)) return false;
  if (!flushFolder(dir, error)) return false;
  if (!removeJournal(dir, error)) return false;
  // A journal that comes back after a crash here names files already in
  // place: finishing it again changes nothing.
  return flushFolder(dir, error);
}

// Removes the names (staged files and journal temporaries of no commit) and
// flushes the folder when any went; the count, or -1 with *error.
int dropAll(const std::string& dir, const std::vector<std::string>& names, std::string* error) {
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    const Status status = removeIfThere(path);
    if (!status.ok()) {
      *error = failure(path, "cannot remove", status);
      return -1;
    }
  }
  if (!names.empty() && !flushFolder(dir, error)) return -1;
  return int(names.size());
}

// Whether a session holds dir's lock now (probed without waiting).
bool sessionHoldsFolder(const std::string& dir) {
  const std::string path = dir + "/" + kFolderLockName;
  UniqueFd fd;
  if (!openHeldFile(path, &fd, nullptr).ok()) return false;
  if (const Status locked = posixio::lockFile(fd.get(), LOCK_SH | LOCK_NB); !locked.ok()) {
    return locked.code() == EWOULDBLOCK;
  }
  posixio::lockFile(fd.get(), LOCK_UN);
  return false;
}

// The folder's view, and the names of its entries; false with *error.
bool viewFolder(const std::string& dir, FolderView* view, std::vector<std::string>* names,
                std::string* error) {
  Plan plan;
  if (!planRecovery(dir, names, &plan, error)) return false;
  *view = FolderView{};
  if (plan.kind == Plan::RollForward) {
    for (const StagedFile& s : plan.toRename) view->stagedInPlaceOf[s.fileName] = s.stagedName;
  }
  view->interrupted = plan.kind != Plan::Nothing && !sessionHoldsFolder(dir);
  view->notice = plan.kind == Plan::Refuse
                     ? "a HotSync was interrupted and cannot be finished: " + plan.refusal + "; " +
                           kSetAsideAdvice
                     : kInterruptedCommitNotice;
  return true;
}

// The database files a reader takes from a view: fileNames, or every name
// ending in ".pdb" and every database the view adds.
std::set<std::string> filesToRead(const std::vector<std::string>& fileNames,
                                  const std::vector<std::string>& names, const FolderView& view) {
  if (!fileNames.empty()) return {fileNames.begin(), fileNames.end()};
  std::set<std::string> files;
  for (const std::string& name : names)
    if (name.ends_with(".pdb")) files.insert(name);
  for (const auto& [file, staged] : view.stagedInPlaceOf) files.insert(file);
  return files;
}

// Reads one file through fd, kept open; fills *file.
void readHeld(const std::string& path, UniqueFd* fd, struct stat* st, SetFile* file) {
  file->path = path;
  // Only a regular file: a FIFO of that name must not hang the reader.
  Status status = posixio::openRegularFile(path, fd, st);
  if (status.notFound()) return;
  file->present = true;
  if (status.isFolder() || status.isNotRegular()) {
    file->error = path + ": is not a regular file";
  } else if (!status.ok()) {
    file->error = failure(path, "cannot open", status);
  } else if (uint64_t(st->st_size) > kMostDatabaseBytes) {
    file->error = path + ": is larger than any handheld's database (" +
                  std::to_string(kMostDatabaseBytes >> 20) + " MiB)";
  } else if (!(status = posixio::readAll(fd->get(), &file->bytes)).ok()) {
    file->error = failure(path, "cannot read", status);
  }
}

// Whether path is now the very file held as st (or, for an absent one,
// still absent). A held file's inode cannot be reused, so a match means the
// name led to it all along since it was opened.
bool stillThere(const std::string& path, bool present, const struct stat& held) {
  struct stat now;
  if (const Status examined = posixio::statFile(path, &now); !examined.ok()) {
    return !present && examined.notFound();
  }
  return present && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

// Whether nothing in dir bears name; false with *error when that cannot be told.
bool isFreeName(const std::string& dir, const std::string& name, bool* free, std::string* error) {
  struct stat st;
  const Status examined = posixio::statLink(dir + "/" + name, &st);
  *free = examined.notFound();
  if (examined.ok() || *free) return true;
  *error = failure(dir + "/" + name, "cannot examine", examined);
  return false;
}

// The name of a set-aside folder made now: kSetAsidePrefix and the UTC time,
// and a number when that is taken (finished or not); false with *error.
bool freeSetAsideName(const std::string& dir, std::string* name, std::string* error) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  for (int n = 1; n < 1000; ++n) {
    *name = kSetAsidePrefix + std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n));
    bool free = false, unfinishedFree = false;
    if (!isFreeName(dir, *name, &free, error) ||
        !isFreeName(dir, *name + std::string(kUnfinishedSuffix), &unfinishedFree, error)) {
      return false;
    }
    if (free && unfinishedFree) return true;
  }
  *error = dir + "/" + *name + ": too many folders were set aside this second";
  return false;
}

// Moves the names into dir/folder, the journal last; false with *error.
bool moveAside(const std::string& dir, const std::string& folder,
               const std::vector<std::string>& names, std::string* error) {
  for (const std::string& name : names) {
    const Status moved = posixio::renameFile(dir + "/" + name, dir + "/" + folder + "/" + name);
    if (!moved.ok() && !moved.notFound()) {
      *error = failure(dir + "/" + name, "cannot set aside", moved);
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t crc32(std::string_view bytes, uint32_t crc) {
  return crc32Continued(crc, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool isStagedFileName(std::string_view fileName) {
  const StoreFileKind kind = classifyStoreFileName(fileName).kind;
  return kind == StoreFileKind::Staged || kind == StoreFileKind::Staging;
}

namespace {

uint32_t checksumOf(std::span<const std::string_view> pieces) {
  uint32_t crc = 0;
  for (const std::string_view piece : pieces) crc = crc32(piece, crc);
  return crc;
}

}  // namespace

Result stageDatabase(const std::string& dir, const PdbDatabase& db, StagedFile* staged) {
  return stageDatabase(dir, db, recordViews(db), staged);
}

Result stageDatabase(const std::string& dir, const PdbDatabase& db,
                     std::span<const PdbRecordView> records, StagedFile* staged) {
  std::string error;
  StagedFile s;
  s.fileName = databaseFileName(db.name);
  // A database someone made read-only for others, or gave to a group, stays so.
  struct stat old;
  const bool keep =
      posixio::statFile(dir + "/" + s.fileName, &old).ok() && S_ISREG(old.st_mode);
  // The front, then the records' bytes: records that lie one after another
  // in memory (as a writer's buffers hold them) go out as one piece.
  const std::string front = serializePdbFront(db, records);
  std::vector<std::string_view> pieces{front};
  for (const PdbRecordView& r : records) {
    if (r.bytes.empty()) continue;
    std::string_view& last = pieces.back();
    if (last.data() + last.size() == r.bytes.data())
      last = std::string_view(last.data(), last.size() + r.bytes.size());
    else
      pieces.push_back(r.bytes);
  }
  for (const std::string_view piece : pieces) s.size += piece.size();
  NewFile file;
  s.checksum = checksumOf(pieces);
  if (!createAndWrite(dir, "." + s.fileName + ".", kStagedSuffix, 0666, keep ? &old : nullptr,
                      pieces, &file, &error))
    return Result::ioError(std::move(error));
  // Written, it takes the name that carries its checksum, by which it can be
  // told whole without the journal, and is flushed under it. The tag keeps
  // it apart from another staging of the same database; never replacing
  // keeps it so.
  const std::string tag = file.name.substr(1 + s.fileName.size() + 1, 8);
  s.stagedName = stagedFileName(s.fileName, tag, s.checksum);
  if (const Status renamed =
          posixio::renameNoReplace(dir + "/" + file.name, dir + "/" + s.stagedName);
      !renamed.ok()) {
    file.fd.close();
    posixio::removeFile(dir + "/" + file.name);
    return Result::ioError(
        failure(dir + "/" + file.name, "cannot rename the staged database", renamed));
  }
  file.name = s.stagedName;
  if (!flushAndClose(dir, &file, &error)) return Result::ioError(std::move(error));
  *staged = std::move(s);
  return Result();
}

void discardStaged(const std::string& dir, const std::vector<StagedFile>& staged) {
  for (const StagedFile& s : staged) posixio::removeFile(dir + "/" + s.stagedName);
}

CommitOutcome commitStaged(const std::string& dir, const std::vector<StagedFile>& staged,
                           std::string* error) {
  if (staged.empty()) return CommitOutcome::Committed;
  const auto keepOld = [&](const std::string& cause) {
    *error = cause + "; the handheld keeps the databases it had";
    discardStaged(dir, staged);
    return CommitOutcome::KeptOld;
  };
  const auto unfinished = [&](const std::string& cause) {
    *error = cause +
             "; the new databases are the current ones, and the next HotSync finishes "
             "putting them in place";
    return CommitOutcome::Unfinished;
  };
  const std::string journalPath = dir + "/" + kCommitJournalName;
  // The journal is in place but may not last. Removed, and its removal
  // flushed, the staged files mean nothing; until then they must stay, for
  // a journal that comes back after a crash to be finished.
  const auto withdraw = [&](const std::string& cause) {
    std::string more;
    if (!removeJournal(dir, &more)) return unfinished(cause + "; " + more);
    if (!flushFolder(dir, &more)) {
      *error = cause + "; the handheld keeps the databases it had (" + more +
               ", so the next HotSync settles what is left)";
      return CommitOutcome::KeptOld;
    }
    return keepOld(cause);
  };
  std::string cause;
  if (!flushFolder(dir, &cause)) return keepOld(cause);
  const std::string journal = journalText(staged);
  const std::string_view journalPieces[] = {journal};
  NewFile journalFile;
  if (!createAndWrite(dir, std::string(kJournalTemporaryPrefix), ".tmp", 0644, nullptr, journalPieces, &journalFile,
                      &cause) ||
      !flushAndClose(dir, &journalFile, &cause)) {
    return keepOld(cause);
  }
  const std::string tempName = journalFile.name;
  if (const Status renamed = posixio::renameFile(dir + "/" + tempName, journalPath);
      !renamed.ok()) {
    cause = failure(journalPath, "cannot put the commit journal in place", renamed);
    posixio::removeFile(dir + "/" + tempName);
    // No session starts beside a journal, so one there now is this one.
    return isRegularFile(journalPath) ? withdraw(cause) : keepOld(cause);
  }
  if (!flushFolder(dir, &cause)) return withdraw(cause);
  std::vector<std::string> replaced;
  if (!finishCommit(dir, staged, nullptr, &replaced, &cause)) return unfinished(cause);
  return CommitOutcome::Committed;
}

Result recoverInterruptedCommit(const std::string& dir, Recovery* recovery) {
  *recovery = Recovery{};
  std::vector<std::string> names;
  std::string error;
  Plan plan;
  if (!planRecovery(dir, &names, &plan, &error)) return Result::ioError(error);
  switch (plan.kind) {
    case Plan::Nothing:
      return Result();
    case Plan::Refuse:
      return Result::damaged(plan.refusal);
    case Plan::RollForward:
      if (!finishCommit(dir, plan.toRename, &plan.renameIds, &recovery->replaced, &error))
        return Result::ioError(error);
      recovery->kind = Recovery::RolledForward;
      break;
    case Plan::RollBack:
      recovery->kind = Recovery::RolledBack;
      break;
  }
  // What is left belongs to no commit now; its removal is flushed.
  const int dropped = dropAll(dir, plan.toDrop, &error);
  if (dropped < 0) return Result::ioError(error);
  recovery->dropped = dropped;
  return Result();
}

// Each step of the set-aside can fail, and each failure is told apart.
Result setInterruptedCommitAside(const std::string& dir, Recovery* recovery) {
  *recovery = Recovery{};
  std::vector<std::string> names;
  std::string error;
  Plan plan;
  if (!planRecovery(dir, &names, &plan, &error)) return Result::ioError(error);
  std::vector<std::string> aside = plan.leftovers;
  struct stat st;
  if (posixio::statLink(dir + "/" + kCommitJournalName, &st).ok() &&
      (plan.journal || !aside.empty() || !plan.unfinishedSetAside.empty())) {
    aside.push_back(kCommitJournalName);
  }
  if (aside.empty() && plan.unfinishedSetAside.empty()) return Result();
  // The folder bears kUnfinishedSuffix until everything is in it and that
  // lasts: stopped before, the next recovery refuses, and this finishes it
  // under the name it began with.
  std::string unfinished = plan.unfinishedSetAside;
  std::string folder =
      unfinished.empty() ? "" : unfinished.substr(0, unfinished.size() - kUnfinishedSuffix.size());
  bool free = false;
  if (!folder.empty() && !isFreeName(dir, folder, &free, &error)) return Result::ioError(error);
  if (!free && !freeSetAsideName(dir, &folder, &error)) return Result::ioError(error);
  if (unfinished.empty()) {
    unfinished = folder + std::string(kUnfinishedSuffix);
    if (const Status made = posixio::makeFolder(dir + "/" + unfinished, 0755); !made.ok()) {
      return Result::ioError(
          failure(dir + "/" + unfinished,
                  "cannot make the folder to set the interrupted HotSync aside in", made));
    }
    // Its name lasts before anything moves into it.
    if (!flushFolder(dir, &error)) return Result::ioError(error);
  }
  if (!moveAside(dir, unfinished, aside, &error) ||
      !flushFolder(dir + "/" + unfinished, &error) ||
      !flushFolder(dir, &error)) {
    return Result::ioError(error);
  }
  if (const Status renamed = posixio::renameFile(dir + "/" + unfinished, dir + "/" + folder);
      !renamed.ok()) {
    return Result::ioError(failure(dir + "/" + unfinished, "cannot rename", renamed));
  }
  if (!flushFolder(dir, &error)) return Result::ioError(error);
  recovery->kind = Recovery::SetAside;
  recovery->setAsideIn = folder;
  recovery->holdingNew = plan.holdingNew;
  recovery->holdingOld = plan.holdingOld;
  recovery->dropped = int(aside.size());
  return Result();
}

std::string FolderView::pathOf(const std::string& dir, const std::string& fileName) const {
  const auto it = stagedInPlaceOf.find(fileName);
  return dir + "/" + (it != stagedInPlaceOf.end() ? it->second : fileName);
}

Result readAsOneSet(const std::string& dir, const std::vector<std::string>& fileNames,
                    std::vector<SetFile>* files, bool* interrupted, std::string* notice) {
  std::string error;
  for (int attempt = 0; attempt < 20; ++attempt) {
    FolderView view;
    std::vector<std::string> names;
    if (!viewFolder(dir, &view, &names, &error)) return Result::ioError(std::move(error));
    const std::set<std::string> wanted = filesToRead(fileNames, names, view);
    std::vector<SetFile> got(wanted.size());
    std::vector<UniqueFd> held(wanted.size());
    std::vector<struct stat> stats(wanted.size());
    size_t i = 0;
    for (const std::string& name : wanted) {
      got[i].fileName = name;
      readHeld(view.pathOf(dir, name), &held[i], &stats[i], &got[i]);
      ++i;
    }
    // Every file still where the folder's view leads now: then at the moment
    // the last one was opened, all of them were the current set together.
    FolderView after;
    if (!viewFolder(dir, &after, &names, &error)) return Result::ioError(std::move(error));
    bool same = filesToRead(fileNames, names, after) == wanted;
    for (size_t k = 0; same && k < got.size(); ++k) {
      same = got[k].error.empty() ? stillThere(after.pathOf(dir, got[k].fileName), got[k].present,
                                               stats[k])
                                  : true;  // an unreadable file is told as it is
    }
    if (same) {
      *files = std::move(got);
      *interrupted = view.interrupted;
      if (notice != nullptr) *notice = view.interrupted ? view.notice : "";
      return Result();
    }
  }
  return Result::ioError(
      dir + ": the handheld folder kept changing while it was read (a HotSync is running)");
}

}  // namespace pdbstore
