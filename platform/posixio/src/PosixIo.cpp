/*
 * Wraps Linux file, folder, lock and descriptor calls so that a failure comes back as a Status
 * holding the errno value, while results go out through pointers. UniqueFd owns a descriptor as it
 * passes from openFile to the callers that examine, read or write it. Creating, writing, flushing,
 * renaming and removing consult a FaultCheck in a fixed order: fails() may replace the call,
 * before() runs ahead of it, and after() runs once it has succeeded. writeFileAtomic joins these
 * pieces: a temporary beside the target is written, flushed, closed and renamed over it, and then
 * the folder is flushed.
 */
#include "posixio/PosixIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "FaultSeam.h"

namespace posixio {
namespace {

// Shared by openTemporary, which makes the names, and isAtomicTemporaryName, which recognises
// them; the two must agree.
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr int kTemporaryAttempts = 100;

std::string randomTag() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  // The sizeof counts the terminating NUL, so one is taken off to pick among the 36 letters and
  // digits only.
  for (int i = 0; i < 8; ++i) tag.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
  return tag;
}

// A new temporary for path, opened O_EXCL so that it is ours alone.
Status openTemporary(const std::string& path, mode_t mode, UniqueFd* fd, std::string* tempPath) {
  const std::string dir = folderOf(path);
  std::string name;
  // For "/data/a.txt" this gives a name such as "/data/.a.txt.k3x9q0bz.tmp". It lies in the
  // target's own folder because rename cannot cross file systems. The path is handed back on
  // failure too, so that the error can name it.
  const Status status =
      createUniqueFile(dir, "." + fileNameOf(path) + ".", kTemporarySuffix, mode, fd, &name);
  *tempPath = dir + "/" + name;
  return status;
}

// fsync(2), retried while interrupted.
Status syncDescriptor(int fd) {
  return retryInterrupted([&] { return ::fsync(fd); }) == 0 ? Status() : Status::fromErrno();
}

// Passes status through unchanged, so that a caller can record the step and path and return in one
// statement; failure may be null.
Status fail(AtomicWriteFailure* failure, AtomicStep step, const std::string& path, Status status) {
  if (failure != nullptr) *failure = AtomicWriteFailure{step, path};
  return status;
}

}  // namespace

// On success *name is the bare file name, without dir. O_EXCL makes the existence check and the
// creation one step, so two processes that draw the same tag cannot both get the file.
Status createUniqueFile(const std::string& dir, const std::string& prefix, std::string_view suffix,
                        mode_t mode, UniqueFd* fd, std::string* name) {
  Status status;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    *name = prefix + randomTag() + std::string(suffix);
    status = openFile(dir + "/" + *name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode, fd);
    // Only a taken name is worth another draw; other errors, such as a missing folder, would come
    // back for a new name as well.
    if (status.code() != EEXIST) return status;
  }
  // Reached when all attempts hit existing names, so the result is EEXIST.
  return status;
}

std::string Status::text() const {
  if (ok()) return std::string();
  if (isNotRegular()) return "not a regular file (a named pipe, socket or device)";
  return std::strerror(code_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave the object empty.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

// Hands the descriptor to the caller, who must close it from then on.
int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Status UniqueFd::close() {
  if (fd_ < 0) return Status();
  const int rc = ::close(fd_);
  // Forgotten even when close fails: Linux has freed the number by then, and a second close could
  // hit a file another thread has just opened. For the same reason EINTR counts as closed and is
  // not retried.
  fd_ = -1;
  return rc == 0 || errno == EINTR ? Status() : Status::fromErrno();
}

Status openFile(const std::string& path, int flags, mode_t mode, UniqueFd* fd) {
  // Set in the open itself, so that a program started by another thread at that moment cannot
  // inherit the descriptor.
  flags |= O_CLOEXEC;
  // Only opens that may create a file are fault points; plain opens for reading pass straight
  // through.
  if ((flags & O_CREAT) != 0) {
    const FaultCheck fault(Call::Create, path);
    if (Status failed; fault.fails(&failed)) return failed;
    fault.before();
  }
  const int opened = retryInterrupted([&] { return ::open(path.c_str(), flags, mode); });
  if (opened < 0) return Status::fromErrno();
  *fd = UniqueFd(opened);
  return Status();
}

Status openRegularFile(const std::string& path, UniqueFd* fd, struct stat* info, Links links) {
  // Without O_NONBLOCK, opening a FIFO for writing or reading could wait for the other end before
  // its type can be examined. O_NOCTTY keeps a terminal from becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  UniqueFd opened;
  Status status = openFile(path, flags, 0, &opened);
  if (!status.ok()) return status;
  struct stat examined;
  // Examined through the descriptor, not the path, so that the type checked belongs to the file
  // that will be read even if the path is replaced meanwhile.
  status = statOpen(opened.get(), &examined);
  if (!status.ok()) return status;
  if (S_ISDIR(examined.st_mode)) return Status::error(EISDIR);
  if (!S_ISREG(examined.st_mode)) return Status::notRegular();
  // *info and *fd are set only once every check has passed; on an early return the local UniqueFd
  // gives up the descriptor.
  if (info != nullptr) *info = examined;
  *fd = std::move(opened);
  return Status();
}

// May deliver fewer bytes than asked for. Success with *got == 0 means the end of the file when
// size is not zero.
Status readSome(int fd, void* buffer, size_t size, size_t* got) {
  const ssize_t n = retryInterrupted([&] { return ::read(fd, buffer, size); });
  if (n < 0) return Status::fromErrno();
  *got = size_t(n);
  return Status();
}

Status rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0 ? Status() : Status::fromErrno(); }

namespace {

// A write may take only part of the bytes, so the loop goes on with the rest. It has no fault
// check of its own, which lets writeAll use it twice and still count as one call.
Status writeBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return Status::fromErrno();
    // No progress on a non-empty rest is made an error, as the loop might otherwise never end.
    if (n == 0) return Status::error(EIO);
    bytes.remove_prefix(size_t(n));
  }
  return Status();
}

}  // namespace

Status writeAll(int fd, std::string_view bytes) {
  const FaultCheck fault(Call::Write, fd);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  if (fault.stopsHalfway()) {
    // For 5 bytes, 2 are written before halfway() and, if that returns, the other 3 by the common
    // path below.
    const size_t half = bytes.size() / 2;
    if (const Status status = writeBytes(fd, bytes.substr(0, half)); !status.ok()) return status;
    fault.halfway();
    bytes.remove_prefix(half);
  }
  const Status status = writeBytes(fd, bytes);
  if (status.ok()) fault.after();
  return status;
}

// Writes the pieces in order, as if joined, without copying them. The pieces' memory must stay
// valid until the call returns.
Status writeAll(int fd, std::span<const std::string_view> pieces) {
  const FaultCheck fault(Call::Write, fd);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  if (fault.stopsHalfway()) {
    // A crash in the middle of the pieces: their first half as one write.
    std::string all;
    // Joined here because the halfway point may fall inside a piece.
    for (const std::string_view piece : pieces) all += piece;
    const size_t half = all.size() / 2;
    Status status = writeBytes(fd, std::string_view(all).substr(0, half));
    if (!status.ok()) return status;
    fault.halfway();
    status = writeBytes(fd, std::string_view(all).substr(half));
    if (status.ok()) fault.after();
    return status;
  }
  std::vector<iovec> batch;
  size_t next = 0;  // the first piece not in the batch yet
  while (next < pieces.size() || !batch.empty()) {
    // Refill the batch up to the system's limit on pieces a call.
    while (next < pieces.size() && batch.size() < size_t(IOV_MAX)) {
      const std::string_view piece = pieces[next++];
      // Empty pieces are left out, so a batch always has bytes to write and a result of 0 can be
      // treated as an error. The cast is needed because iovec has no const form; writev only reads
      // the memory.
      if (!piece.empty()) batch.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    // Happens when the remaining pieces were all empty.
    if (batch.empty()) break;
    ssize_t n = retryInterrupted([&] { return ::writev(fd, batch.data(), int(batch.size())); });
    if (n < 0) return Status::fromErrno();
    if (n == 0) return Status::error(EIO);
    // Drop what was written: whole pieces, then the front of the next.
    size_t done = 0;
    // With pieces of 3, 5 and 4 bytes and n = 6, the first is dropped and n becomes 3; the second
    // then starts 3 bytes later with 2 left, and the next writev sends those 2 and the 4.
    while (done < batch.size() && size_t(n) >= batch[done].iov_len) {
      n -= ssize_t(batch[done].iov_len);
      ++done;
    }
    batch.erase(batch.begin(), batch.begin() + ptrdiff_t(done));
    if (n > 0) {
      batch.front().iov_base = static_cast<char*>(batch.front().iov_base) + n;
      batch.front().iov_len -= size_t(n);
    }
  }
  fault.after();
  return Status();
}

// Appends to what *bytes already holds. When a read fails, the bytes read before it stay in the
// string.
Status readAll(int fd, std::string* bytes) {
  constexpr size_t kChunk = 16384;
  // Reads straight into the string: a caller that reserved the file's size
  // plus one byte gets it in one buffer, the last read seeing the end.
  size_t used = bytes->size();
  for (;;) {
    // Grows to the full capacity, but at least 16384 bytes past the data, so the next read always
    // has room; a read of size 0 would look like the end of the file.
    if (used == bytes->size()) bytes->resize(std::max(bytes->capacity(), used + kChunk));
    const ssize_t n =
        retryInterrupted([&] { return ::read(fd, bytes->data() + used, bytes->size() - used); });
    if (n <= 0) {
      const Status status = n < 0 ? Status::fromErrno() : Status();
      // Cuts off the part of the buffer that no read has filled.
      bytes->resize(used);
      return status;
    }
    used += size_t(n);
  }
}

// Reads a whole regular file of at most limit bytes, or fails with EFBIG. *bytes is replaced only
// on success.
Status readFile(const std::string& path, std::string* bytes, size_t limit) {
  UniqueFd fd;
  struct stat info;
  Status status = openRegularFile(path, &fd, &info);
  if (!status.ok()) return status;
  if (uint64_t(info.st_size) > limit) return Status::error(EFBIG);
  // The size said may be stale: reading stops one byte past the limit.
  std::string data;
  // The extra byte lets a file of the stated size reach its end without the buffer growing.
  data.resize(size_t(info.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > limit) return Status::error(EFBIG);
      // With limit 10 and a file that said 4 bytes but now has 12, the buffer goes from 5 to 11
      // bytes; once 11 are read, the check above returns EFBIG without reading the rest.
      data.resize(std::min(limit + 1, used * 2 + 16384));
    }
    size_t got = 0;
    status = readSome(fd.get(), data.data() + used, data.size() - used, &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    used += got;
  }
  if (used > limit) return Status::error(EFBIG);
  data.resize(used);
  *bytes = std::move(data);
  return Status();
}

// O_APPEND puts each write at the current end of the file, even when others append too. A new file
// gets mode 0644 less the umask.
Status openForAppend(const std::string& path, bool create, UniqueFd* fd) {
  int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY;
  if (create) flags |= O_CREAT;
  UniqueFd opened;
  Status status = openFile(path, flags, 0644, &opened);
  // A FIFO nobody reads: O_NONBLOCK makes the open fail at once.
  if (status.code() == ENXIO) return Status::notRegular();
  if (!status.ok()) return status;
  struct stat examined;
  if (status = statOpen(opened.get(), &examined); !status.ok()) return status;
  if (S_ISDIR(examined.st_mode)) return Status::error(EISDIR);
  if (!S_ISREG(examined.st_mode)) return Status::notRegular();
  *fd = std::move(opened);
  return Status();
}

Status flush(int fd) {
  const FaultCheck fault(Call::Flush, fd);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  // Calls syncDescriptor, which flushFolder shares, so that each of the two meets only its own
  // kind of fault.
  const Status status = syncDescriptor(fd);
  if (status.ok()) fault.after();
  return status;
}

// Makes names created, renamed or removed in dir durable; flushing a file does not by itself cover
// its entry in the folder.
Status flushFolder(const std::string& dir) {
  const FaultCheck fault(Call::FlushFolder, dir);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  UniqueFd fd;
  Status status = openFile(dir, O_RDONLY | O_DIRECTORY, 0, &fd);
  if (!status.ok()) return status;
  status = syncDescriptor(fd.get());
  // Some file systems cannot flush a folder and answer with these codes; that counts as success.
  if (status.code() == EINVAL || status.code() == EOPNOTSUPP) status = Status();
  if (status.ok()) fault.after();
  return status;
}

// For "/a//b/" the folders tried are "/a" and "/a//b". *made receives only those created here,
// parents first, and keeps them when a later one fails; *failedAt is set only on failure.
Status makeDirectories(const std::string& dir, std::string* failedAt,
                       std::vector<std::string>* made) {
  // Each prefix that ends before a '/', then the whole path.
  for (size_t end = 1; end <= dir.size(); ++end) {
    if (end < dir.size() && dir[end] != '/') continue;
    if (dir[end - 1] == '/') continue;  // "a//b" and a trailing '/'
    const std::string prefix = dir.substr(0, end);
    if (retryInterrupted([&] { return ::mkdir(prefix.c_str(), 0755); }) == 0) {
      if (made != nullptr) made->push_back(prefix);
    } else if (errno != EEXIST) {
      *failedAt = prefix;
      return Status::fromErrno();
    }
    // EEXIST also comes back for a plain file of that name, so the type is checked; a link to a
    // folder is accepted.
    if (!isFolder(prefix)) {
      *failedAt = prefix;
      return Status::error(ENOTDIR);
    }
  }
  return Status();
}

Status listFolder(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Status::fromErrno();
  std::vector<std::string> found;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again before each call because the work in between may set it.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") found.emplace_back(name);
    errno = 0;
  }
  // Taken before closedir, which may change errno.
  const Status status = errno != 0 ? Status::fromErrno() : Status();
  ::closedir(d);
  if (status.ok()) *names = std::move(found);
  return status;
}

Status removeFile(const std::string& path) {
  const FaultCheck fault(Call::Remove, path);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  if (::unlink(path.c_str()) != 0) return Status::fromErrno();
  fault.after();
  return Status();
}

Status statFile(const std::string& path, struct stat* info) {
  return ::stat(path.c_str(), info) == 0 ? Status() : Status::fromErrno();
}

Status statLink(const std::string& path, struct stat* info) {
  return ::lstat(path.c_str(), info) == 0 ? Status() : Status::fromErrno();
}

Status statOpen(int fd, struct stat* info) {
  return ::fstat(fd, info) == 0 ? Status() : Status::fromErrno();
}

Status resolvePath(const std::string& path, std::string* resolved) {
  char* found = ::realpath(path.c_str(), nullptr);
  if (found == nullptr) return Status::fromErrno();
  *resolved = found;
  // realpath allocated the buffer itself, as it was given null, so it must be freed here.
  std::free(found);
  return Status();
}

Status duplicate(int fd, UniqueFd* copy) {
  const int made = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (made < 0) return Status::fromErrno();
  *copy = UniqueFd(made);
  return Status();
}

// Makes descriptor to refer to the same open file as from, closing what to held. The new one is
// not close-on-exec, so started programs inherit it, unless from and to are equal and nothing
// changes.
Status redirect(int from, int to) {
  // EBUSY: another thread is opening a file onto descriptor to right now.
  int rc;
  do rc = ::dup2(from, to);
  while (rc < 0 && (errno == EINTR || errno == EBUSY));
  return rc >= 0 ? Status() : Status::fromErrno();
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

// The copy of target is made before target is replaced, since redirect closes the original. The
// members are set only when both steps succeed, so restore() after a failed first start does
// nothing.
Status Redirection::start(int target, int to) {
  UniqueFd saved;
  Status status = duplicate(target, &saved);
  if (status.ok()) status = redirect(to, target);
  if (!status.ok()) return status;
  target_ = target;
  saved_ = std::move(saved);
  return Status();
}

Status Redirection::restore() {
  if (!saved_.valid()) return Status();
  const Status status = redirect(saved_.get(), target_);
  // The copy is dropped even when redirecting back failed, so a second restore() is a no-op.
  saved_.close();
  target_ = -1;
  return status;
}

// Follows links; a path that cannot be examined counts as no folder.
bool isFolder(const std::string& path) {
  struct stat info;
  return statFile(path, &info).ok() && S_ISDIR(info.st_mode);
}

Status fileSystemRoom(const std::string& path, FileSystemRoom* room) {
  struct statvfs info;
  if (retryInterrupted([&] { return ::statvfs(path.c_str(), &info); }) != 0)
    return Status::fromErrno();
  // Root may use the blocks and files a file system holds in reserve; other users get the smaller
  // available counts.
  const bool root = ::geteuid() == 0;
  room->readOnly = (info.f_flag & ST_RDONLY) != 0;
  // The block counts are in units of f_frsize; f_bsize stands in only when that is 0. For example,
  // 1000 blocks of 4096 bytes make 4096000 free bytes.
  room->blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  room->freeBytes = uint64_t(root ? info.f_bfree : info.f_bavail) * room->blockSize;
  // A file system without a fixed number of files says it has none.
  room->freeFiles = info.f_files == 0 ? UINT64_MAX : uint64_t(root ? info.f_ffree : info.f_favail);
  return Status();
}

// Making or removing entries in a folder needs both write and search permission. AT_EACCESS tests
// the effective user, the one file operations run as, where plain access() tests the real one.
Status checkFolderWritable(const std::string& dir) {
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? Status()
                                                                          : Status::fromErrno();
}

// A flock lock belongs to the open file, not to the process: descriptors made by duplicate() share
// it, while a second open of the same path competes with it.
Status lockFile(int fd, int operation) {
  return retryInterrupted([&] { return ::flock(fd, operation); }) == 0 ? Status()
                                                                       : Status::fromErrno();
}

// Polls, because flock has no timeout. It tries at least once, even when within is 0, and may
// overrun by about one pause: with 100 ms and a pause of 40 ms the tries fall near 0, 40, 80 and
// 120 ms, and the last returns EWOULDBLOCK.
Status lockFileWithin(int fd, int operation, std::chrono::milliseconds within,
                      std::chrono::milliseconds every) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    const Status locked = lockFile(fd, operation | LOCK_NB);
    if (locked.code() != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return locked;
    std::this_thread::sleep_for(every);
  }
}

Status renameFile(const std::string& from, const std::string& to) {
  const FaultCheck fault(Call::Rename, from, to);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::fromErrno();
  fault.after();
  return Status();
}

Status linkFile(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? Status() : Status::fromErrno();
}

// Fails with EEXIST when to exists, instead of replacing it as renameFile does.
Status renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return Status();
  if (errno != EINVAL && errno != ENOSYS) return Status::fromErrno();
  // A file system without the flag: a link fails the same way when to exists.
  const Status linked = linkFile(from, to);
  // For a moment both names refer to the file. If removing from fails, both remain and that error
  // is returned.
  return linked.ok() ? removeFile(from) : linked;
}

Status makeFolder(const std::string& dir, mode_t mode) {
  const FaultCheck fault(Call::MakeFolder, dir);
  if (Status failed; fault.fails(&failed)) return failed;
  fault.before();
  if (retryInterrupted([&] { return ::mkdir(dir.c_str(), mode); }) != 0) return Status::fromErrno();
  fault.after();
  return Status();
}

// Gives the open file the owner, group and permission bits of like, as far as the user may. An
// owner or group that may not be set is left as it is and is no failure.
Status keepOwnerAndMode(int fd, const struct stat& like) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return Status::fromErrno();
  if (now.st_uid != like.st_uid || now.st_gid != like.st_gid) {
    // Only root may give a file away; anyone may pass it to a group of
    // theirs. Changing the owner clears set-user-ID bits, so it comes first.
    if (::fchown(fd, like.st_uid, like.st_gid) != 0) {
      if (errno != EPERM) return Status::fromErrno();
      // An owner of -1 leaves the owner alone, so only the group is tried.
      if (::fchown(fd, uid_t(-1), like.st_gid) != 0 && errno != EPERM) return Status::fromErrno();
    }
  }
  // The mask drops the file type bits: 0100644 becomes 0644.
  return ::fchmod(fd, like.st_mode & 07777) == 0 ? Status() : Status::fromErrno();
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result can be opened as a folder in
// each case.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in '/' gives an empty name.
std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status writeFileAtomic(const std::string& path, std::string_view bytes,
                       const AtomicWriteOptions& options, AtomicWriteFailure* failure) {
  UniqueFd fd;
  std::string tempPath;
  Status status = openTemporary(path, options.mode, &fd, &tempPath);
  if (!status.ok()) return fail(failure, AtomicStep::CreateTemporary, tempPath, status);
  if (options.keepExistingMode) {
    struct stat old;
    // Without an old regular file at path, the temporary keeps the mode it was created with. This
    // comes before the content is written, so a failure here costs no writing.
    if (statFile(path, &old).ok() && S_ISREG(old.st_mode)) {
      status = keepOwnerAndMode(fd.get(), old);
      if (!status.ok()) {
        fd.close();
        removeFile(tempPath);
        return fail(failure, AtomicStep::KeepMode, tempPath, status);
      }
    }
  }

  // The steps up to the rename; the first to fail stops the rest.
  AtomicStep step = AtomicStep::Write;
  status = writeAll(fd.get(), bytes);
  if (status.ok()) {
    step = AtomicStep::Flush;
    // Must precede the rename: otherwise a crash could leave path naming a file whose content
    // never reached the disk.
    status = flush(fd.get());
  }
  if (status.ok()) {
    step = AtomicStep::Close;
    // Closed before the rename because close can still report a failed write, and the old file is
    // then untouched.
    status = fd.close();
  }
  if (status.ok()) {
    step = AtomicStep::Rename;
    status = renameFile(tempPath, path);
  }
  if (!status.ok()) {
    // Does nothing when the Close step has already run.
    fd.close();
    removeFile(tempPath);
    // A failed rename is reported against the target, earlier steps against the temporary.
    return fail(failure, step, step == AtomicStep::Rename ? path : tempPath, status);
  }
  const std::string dir = folderOf(path);
  status = flushFolder(dir);
  // The new file is already in place under path at this point, so there is no temporary to remove;
  // the error says only that the rename may not survive a crash.
  if (!status.ok()) return fail(failure, AtomicStep::FlushFolder, dir, status);
  return Status();
}

// Tests only the leading dot, the ending and the length: ".a.tmp" counts, while ".tmp" and "..tmp"
// do not. The random tag is not checked, so a file made elsewhere with such a name matches too.
bool isAtomicTemporaryName(std::string_view fileName) {
  return fileName.size() > 1 + kTemporarySuffix.size() && fileName.front() == '.' &&
         fileName.ends_with(kTemporarySuffix);
}

}  // namespace posixio
