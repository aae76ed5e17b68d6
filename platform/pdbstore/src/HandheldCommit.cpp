// Committing staged databases together through a journal, recovering an
// interrupted commit, and reading a folder as one set.
//
// The journal is text, one line a field set:
//
//   orvend-commit 1
//   staged <staged file> <database file> <size> <crc32, 8 hex digits>
//   ...
//   end <number of staged lines> <crc32 of every byte before "end">
//
// File names in it never hold blanks: database file names are escaped
// (databaseFileName) and staged names add only a dot, a tag and ".staged".
// A journal without its end line, or whose check does not match, was never
// complete: it cannot have been renamed into place, so a damaged one is
// treated as none.
#include "pdbstore/HandheldCommit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "posixio/FailureText.h"
#include "posixio/PosixIo.h"

namespace pdbstore {
namespace {

constexpr std::string_view kStagedSuffix = ".staged";
constexpr char kJournalMagic[] = "orvend-commit 1";
constexpr char kJournalTempPrefix[] = ".orvend-commit.journal.";

CommitHook commitHook = nullptr;

// Runs the hook at a step; returns what it asks a flush to fail with.
int reach(CommitStep step, const std::string& name = "") {
  return commitHook != nullptr ? commitHook(step, name) : 0;
}

using posixio::Status;
using posixio::UniqueFd;

std::string failure(const std::string& path, const char* what, const Status& status) {
  return posixio::failureText(path, what, status);
}

// fsync, unless the hook makes it fail first.
Status flush(int fd, CommitStep step, const std::string& name) {
  if (const int injected = reach(step, name)) return Status::error(injected);
  return posixio::flush(fd);
}

// Flushes the folder, so that the names made or changed in it last.
bool flushFolder(const std::string& dir, CommitStep step, std::string* error) {
  Status status;
  if (const int injected = reach(step, dir))
    status = Status::error(injected);
  else
    status = posixio::flushFolder(dir);
  if (status.ok()) return true;
  *error = failure(dir, "cannot flush the handheld folder", status);
  return false;
}

// Writes the pieces to a new file dir/<prefix><tag><suffix>, flushed at
// step; false with *error and nothing left behind.
bool writeNewFile(const std::string& dir, const std::string& prefix, std::string_view suffix,
                  mode_t mode, std::span<const std::string_view> pieces, CommitStep step,
                  std::string* name, std::string* error) {
  UniqueFd fd;
  Status status = posixio::createUniqueFile(dir, prefix, suffix, mode, &fd, name);
  const std::string path = dir + "/" + *name;
  if (!status.ok()) {
    *error = failure(path, "cannot create", status);
    return false;
  }
  const char* what = "cannot write";
  status = posixio::writeAll(fd.get(), pieces);
  if (status.ok()) {
    what = "cannot flush";
    status = flush(fd.get(), step, *name);
  }
  if (status.ok()) {
    what = "cannot close";
    status = fd.close();
  }
  if (status.ok()) return true;
  *error = failure(path, what, status);
  fd.close();
  posixio::removeFile(path);
  return false;
}

// Every entry name of dir but . and ..; false with *error.
bool listFolder(const std::string& dir, std::vector<std::string>* names, std::string* error) {
  const Status status = posixio::listFolder(dir, names);
  if (!status.ok()) *error = failure(dir, "cannot read the folder", status);
  return status.ok();
}

bool isJournalTemporary(std::string_view name) {
  return name.starts_with(kJournalTempPrefix) && name.ends_with(".tmp");
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return posixio::statLink(path, &st).ok() && S_ISREG(st.st_mode);
}

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string journalText(const std::vector<StagedFile>& staged) {
  std::string text = std::string(kJournalMagic) + "\n";
  for (const StagedFile& s : staged) {
    text += "staged " + s.stagedName + " " + s.fileName + " " + std::to_string(s.size) + " " +
            hex8(s.checksum) + "\n";
  }
  return text + "end " + std::to_string(staged.size()) + " " + hex8(crc32(text)) + "\n";
}

// Parses a journal's text; false when it is not a complete one.
bool parseJournal(const std::string& text, std::vector<StagedFile>* staged) {
  const size_t endAt = text.rfind("\nend ");
  if (endAt == std::string::npos || text.back() != '\n') return false;
  const std::string body = text.substr(0, endAt + 1);
  std::istringstream lines(body);
  std::string line;
  if (!std::getline(lines, line) || line != kJournalMagic) return false;
  std::vector<StagedFile> entries;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string word, crcText;
    StagedFile s;
    if (!(fields >> word >> s.stagedName >> s.fileName >> s.size >> crcText) || word != "staged" ||
        !isStagedFileName(s.stagedName) || crcText.size() != 8) {
      return false;
    }
    std::string name;
    if (!databaseNameFromFileName(s.fileName, &name)) return false;
    s.checksum = uint32_t(std::stoul(crcText, nullptr, 16));
    entries.push_back(std::move(s));
  }
  std::istringstream end(text.substr(endAt + 1));
  std::string word, count, check;
  if (!(end >> word >> count >> check) || word != "end" ||
      count != std::to_string(entries.size()) || check != hex8(crc32(body))) {
    return false;
  }
  *staged = std::move(entries);
  return true;
}

// The journal's entries when a complete journal is there; *present says
// whether any journal is. False with *error when it cannot be read.
bool readJournal(const std::string& dir, bool* complete, std::vector<StagedFile>* staged,
                 std::string* journalBytes, std::string* error) {
  *complete = false;
  const std::string path = dir + "/" + kCommitJournalName;
  UniqueFd fd;
  Status status = posixio::openFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0, &fd);
  if (status.notFound()) return true;
  std::string text;
  if (status.ok()) status = posixio::readAll(fd.get(), &text);
  if (!status.ok()) {
    *error = failure(path, "cannot read the commit journal", status);
    return false;
  }
  if (journalBytes != nullptr) *journalBytes = text;
  *complete = parseJournal(text, staged);
  return true;
}

// Size and CRC-32 of a whole file; false when it cannot be read.
bool measureFile(const std::string& path, uint64_t* size, uint32_t* checksum) {
  UniqueFd fd;
  std::string bytes;
  if (!posixio::openFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0, &fd).ok() ||
      !posixio::readAll(fd.get(), &bytes).ok()) {
    return false;
  }
  *size = bytes.size();
  *checksum = crc32(bytes);
  return true;
}

bool removeFile(const std::string& path, std::string* error) {
  const Status status = posixio::removeFile(path);
  if (status.ok() || status.notFound()) return true;
  *error = failure(path, "cannot remove", status);
  return false;
}

// Removes every staged file and journal temporary in dir; the count, or -1.
int dropStaging(const std::string& dir, std::string* error) {
  std::vector<std::string> names;
  if (!listFolder(dir, &names, error)) return -1;
  int dropped = 0;
  for (const std::string& name : names) {
    if (!isStagedFileName(name) && !isJournalTemporary(name)) continue;
    const std::string path = dir + "/" + name;
    // Only plain files: a folder or device of that name is not ours.
    if (!isRegularFile(path)) continue;
    if (!removeFile(path, error)) return -1;
    ++dropped;
  }
  return dropped;
}

// Renames each staged file still there over its database file. With check,
// the files are first held against the journal: what a crash left behind
// must be whole, and a journal that cannot be finished changes nothing.
// *replaced gets the files renamed.
bool rollForward(const std::string& dir, const std::vector<StagedFile>& staged, bool check,
                 std::vector<std::string>* replaced, std::string* error) {
  std::vector<const StagedFile*> pending;
  for (const StagedFile& s : staged) {
    if (!check) {
      pending.push_back(&s);
      continue;
    }
    uint64_t size = 0;
    uint32_t crc = 0;
    const std::string stagedPath = dir + "/" + s.stagedName;
    const std::string filePath = dir + "/" + s.fileName;
    if (isRegularFile(stagedPath)) {
      if (!measureFile(stagedPath, &size, &crc) || size != s.size || crc != s.checksum) {
        *error = stagedPath + ": the interrupted HotSync's staged database is damaged; " +
                 kCommitJournalName + " was left for examination";
        return false;
      }
      pending.push_back(&s);
    } else if (!measureFile(filePath, &size, &crc) || size != s.size || crc != s.checksum) {
      *error = filePath + ": the interrupted HotSync cannot be finished: its staged file " +
               s.stagedName + " is gone and the database is not the one it names; " +
               kCommitJournalName + " was left for examination";
      return false;
    }
  }
  for (const StagedFile* s : pending) {
    const std::string filePath = dir + "/" + s->fileName;
    if (const Status renamed = posixio::renameFile(dir + "/" + s->stagedName, filePath);
        !renamed.ok()) {
      *error = failure(filePath, "cannot replace the database", renamed);
      return false;
    }
    replaced->push_back(s->fileName);
    reach(CommitStep::Renamed, s->fileName);
  }
  return true;
}

// Steps 4 and 5: rename, flush, remove the journal, flush.
bool finishCommit(const std::string& dir, const std::vector<StagedFile>& staged, bool check,
                  std::vector<std::string>* replaced, std::string* error) {
  if (!rollForward(dir, staged, check, replaced, error)) return false;
  reach(CommitStep::AllRenamed);
  if (!flushFolder(dir, CommitStep::RenamedFolderFlush, error)) return false;
  if (!removeFile(dir + "/" + kCommitJournalName, error)) return false;
  reach(CommitStep::JournalRemoved);
  // A journal that comes back after a crash here names files already in
  // place: finishing it again changes nothing.
  return flushFolder(dir, CommitStep::RemovedFolderFlush, error);
}

// Whether a session holds dir's lock now (probed without waiting).
bool sessionHoldsFolder(const std::string& dir) {
  const std::string path = dir + "/" + kFolderLockName;
  UniqueFd fd;
  if (!posixio::openFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0, &fd).ok()) {
    return false;
  }
  if (const Status locked = posixio::lockFile(fd.get(), LOCK_SH | LOCK_NB); !locked.ok()) {
    return locked.code() == EWOULDBLOCK;
  }
  posixio::lockFile(fd.get(), LOCK_UN);
  return false;
}

// The folder's view, and the names of its entries; false with *error.
bool viewFolder(const std::string& dir, FolderView* view, std::vector<std::string>* names,
                std::string* error) {
  names->clear();
  if (!listFolder(dir, names, error)) return false;
  bool complete = false;
  std::vector<StagedFile> staged;
  std::string journal;
  if (!readJournal(dir, &complete, &staged, &journal, error)) return false;
  *view = FolderView{};
  bool anyStaged = false;
  for (const std::string& name : *names) anyStaged = anyStaged || isStagedFileName(name);
  if (complete) {
    for (const StagedFile& s : staged) {
      if (isRegularFile(dir + "/" + s.stagedName)) view->stagedInPlaceOf[s.fileName] = s.stagedName;
    }
  }
  view->interrupted = (complete || anyStaged) && !sessionHoldsFolder(dir);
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
  // O_NONBLOCK: a FIFO of that name must not hang the reader.
  Status status = posixio::openFile(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, fd);
  if (status.notFound()) return;
  file->present = true;
  if (!status.ok()) {
    file->error = failure(path, "cannot open", status);
  } else if (!(status = posixio::statOpen(fd->get(), st)).ok()) {
    file->error = failure(path, "cannot examine", status);
  } else if (!S_ISREG(st->st_mode)) {
    file->error = path + ": is not a regular file";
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

}  // namespace

void setCommitHookForTesting(CommitHook hook) { commitHook = hook; }

uint32_t crc32(std::string_view bytes, uint32_t crc) {
  // zlib's is several times faster than a table a byte at a time, which took
  // longer than writing a 35 MB database; it takes at most UINT_MAX bytes a call.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = uint32_t(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), uInt(n)));
    bytes.remove_prefix(n);
  }
  return crc;
}

bool isStagedFileName(std::string_view fileName) {
  return fileName.size() > 1 + kStagedSuffix.size() && fileName.front() == '.' &&
         fileName.ends_with(kStagedSuffix) && fileName.find(".pdb.") != std::string_view::npos;
}

namespace {

// The CRC-32 of a staged image's pieces, taken on another thread when the
// image is large enough to gain from it (starting a thread costs some tens
// of microseconds; zlib checksums about 2 GB/s), else when asked for.
class StagedChecksum {
 public:
  static constexpr uint64_t kLeastBytesAside = 1 << 20;

  StagedChecksum(std::span<const std::string_view> pieces, uint64_t size) : pieces_(pieces) {
    if (size < kLeastBytesAside) return;
    try {
      thread_ = std::thread([this] { checksum_ = compute(); });
    } catch (const std::system_error&) {
      // No thread to be had: get() computes it here.
    }
  }
  ~StagedChecksum() {
    if (thread_.joinable()) thread_.join();
  }
  StagedChecksum(const StagedChecksum&) = delete;
  StagedChecksum& operator=(const StagedChecksum&) = delete;

  uint32_t get() {
    if (!thread_.joinable()) return compute();
    thread_.join();
    return checksum_;
  }

 private:
  uint32_t compute() const {
    uint32_t crc = 0;
    for (const std::string_view piece : pieces_) crc = crc32(piece, crc);
    return crc;
  }

  std::span<const std::string_view> pieces_;
  uint32_t checksum_ = 0;
  std::thread thread_;
};

}  // namespace

bool stageDatabase(const std::string& dir, const PdbDatabase& db, StagedFile* staged,
                   std::string* error) {
  return stageDatabase(dir, db, recordViews(db), staged, error);
}

bool stageDatabase(const std::string& dir, const PdbDatabase& db,
                   std::span<const PdbRecordView> records, StagedFile* staged, std::string* error) {
  StagedFile s;
  s.fileName = databaseFileName(db.name);
  // A database someone made read-only for others stays so.
  mode_t mode = 0666;
  struct stat old;
  if (stat((dir + "/" + s.fileName).c_str(), &old) == 0 && S_ISREG(old.st_mode))
    mode = old.st_mode & 07777;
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
  bool written = false;
  {
    // A large image's checksum is taken on a thread of its own while this
    // one writes and flushes it: the flush waits for the disk anyway.
    StagedChecksum checksum(pieces, s.size);
    written = writeNewFile(dir, "." + s.fileName + ".", kStagedSuffix, mode, pieces,
                           CommitStep::StagedFlush, &s.stagedName, error);
    s.checksum = checksum.get();
  }
  if (!written) return false;
  // open() narrows the mode by the umask; the old file's mode is kept whole.
  if (mode != 0666) ::chmod((dir + "/" + s.stagedName).c_str(), mode);
  *staged = std::move(s);
  return true;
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
  std::string cause;
  if (!flushFolder(dir, CommitStep::StagedFolderFlush, &cause)) return keepOld(cause);
  std::string tempName;
  const std::string journal = journalText(staged);
  const std::string_view journalPieces[] = {journal};
  if (!writeNewFile(dir, kJournalTempPrefix, ".tmp", 0644, journalPieces, CommitStep::JournalFlush,
                    &tempName, &cause)) {
    return keepOld(cause);
  }
  const std::string journalPath = dir + "/" + kCommitJournalName;
  if (const Status renamed = posixio::renameFile(dir + "/" + tempName, journalPath);
      !renamed.ok()) {
    cause = failure(journalPath, "cannot put the commit journal in place", renamed);
    posixio::removeFile(dir + "/" + tempName);
    return keepOld(cause);
  }
  if (!flushFolder(dir, CommitStep::JournalFolderFlush, &cause)) {
    // The journal may or may not last; without it in place nothing is
    // renamed, and with it gone the staged files mean nothing.
    posixio::removeFile(journalPath);
    return keepOld(cause);
  }
  reach(CommitStep::JournalInPlace);
  std::vector<std::string> replaced;
  if (!finishCommit(dir, staged, false, &replaced, &cause)) {
    *error = cause +
             "; the new databases are the current ones, and the next HotSync finishes "
             "putting them in place";
    return CommitOutcome::Unfinished;
  }
  return CommitOutcome::Committed;
}

bool recoverInterruptedCommit(const std::string& dir, Recovery* recovery, std::string* error) {
  *recovery = Recovery{};
  bool complete = false;
  std::vector<StagedFile> staged;
  bool journalThere = false;
  {
    std::string bytes;
    if (!readJournal(dir, &complete, &staged, &bytes, error)) return false;
    journalThere = complete || isRegularFile(dir + "/" + kCommitJournalName);
  }
  if (complete) {
    if (!finishCommit(dir, staged, true, &recovery->replaced, error)) return false;
    recovery->kind = Recovery::RolledForward;
  } else if (journalThere) {
    // Never complete, so never renamed into place by us: not a commit.
    if (!removeFile(dir + "/" + kCommitJournalName, error)) return false;
  }
  // What is staged now belongs to no commit.
  const int dropped = dropStaging(dir, error);
  if (dropped < 0) return false;
  recovery->dropped = dropped;
  if (dropped > 0 || (journalThere && !complete)) {
    if (!flushFolder(dir, CommitStep::RemovedFolderFlush, error)) return false;
    if (recovery->kind == Recovery::Nothing) recovery->kind = Recovery::RolledBack;
  }
  return true;
}

std::string FolderView::pathOf(const std::string& dir, const std::string& fileName) const {
  const auto it = stagedInPlaceOf.find(fileName);
  return dir + "/" + (it != stagedInPlaceOf.end() ? it->second : fileName);
}

bool readAsOneSet(const std::string& dir, const std::vector<std::string>& fileNames,
                  std::vector<SetFile>* files, bool* interrupted, std::string* error) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    FolderView view;
    std::vector<std::string> names;
    if (!viewFolder(dir, &view, &names, error)) return false;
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
    if (!viewFolder(dir, &after, &names, error)) return false;
    bool same = filesToRead(fileNames, names, after) == wanted;
    for (size_t k = 0; same && k < got.size(); ++k) {
      same = got[k].error.empty() ? stillThere(after.pathOf(dir, got[k].fileName), got[k].present,
                                               stats[k])
                                  : true;  // an unreadable file is told as it is
    }
    if (same) {
      *files = std::move(got);
      *interrupted = view.interrupted;
      return true;
    }
  }
  *error = dir + ": the handheld folder kept changing while it was read (a HotSync is running)";
  return false;
}

}  // namespace pdbstore
