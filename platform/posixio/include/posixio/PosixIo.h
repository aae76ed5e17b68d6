// The system calls the platform stand-ins make on files and folders, each
// behind one wrapper: an interrupted call (EINTR) is retried here and nowhere
// else, and a failure's errno is read here once and handed back as a Status.
// Internal to the stand-ins; the conduit has its own I/O and never links this.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posixio/Export.h"

namespace posixio {

// The outcome of a system call: ok, or the errno it failed with.
class POSIXIO_EXPORT Status {
 public:
  Status() = default;  // ok
  // The errno of the call that has just failed (EIO if it left none).
  static Status fromErrno() { return Status(errno != 0 ? errno : EIO); }
  static Status error(int code) { return Status(code); }
  // What openRegularFile says of a named pipe, socket or device: no errno
  // names it.
  static Status notRegular() { return Status(kNotRegular); }

  bool ok() const { return code_ == 0; }
  bool notFound() const { return code_ == ENOENT; }
  bool isFolder() const { return code_ == EISDIR; }
  bool isNotRegular() const { return code_ == kNotRegular; }
  int code() const { return code_; }  // 0 when ok; not an errno for notRegular()
  // What strerror says of the errno; "" when ok.
  std::string text() const;

 private:
  static constexpr int kNotRegular = -1;
  explicit Status(int code) : code_(code) {}
  int code_ = 0;
};

// Calls call() again for as long as it fails with EINTR.
template <typename Call>
auto retryInterrupted(Call call) {
  decltype(call()) rc;
  do rc = call();
  while (rc < 0 && errno == EINTR);
  return rc;
}

// Owns a file descriptor: closed when it goes out of scope.
class POSIXIO_EXPORT UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now (never retried: Linux has closed the descriptor even when
  // close reports EINTR). The error, if any, of a write the kernel delayed.
  Status close();

 private:
  int fd_;
};

// open(2), always with O_CLOEXEC: no descriptor of ours leaks into a program
// this one starts. REQUIRES: fd != nullptr.
POSIXIO_EXPORT Status openFile(const std::string& path, int flags, mode_t mode, UniqueFd* fd);
// Whether openRegularFile follows a symbolic link in the last step of path.
enum class Links { Follow, Refuse };
// Opens path read-only as a regular file. It never waits: a FIFO opened for
// reading would hold the caller until a writer came, so the open is
// O_NONBLOCK (which a regular file ignores), and never makes a terminal the
// controlling one (O_NOCTTY). A folder fails with EISDIR, any other kind of
// file with Status::notRegular(), a link with ELOOP under Links::Refuse.
// *info, when given, is what fstat(2) says of the file opened.
// REQUIRES: fd != nullptr.
POSIXIO_EXPORT Status openRegularFile(const std::string& path, UniqueFd* fd,
                                      struct stat* info = nullptr, Links links = Links::Follow);
// read(2) once: *got is how many bytes came (0 at the end of the file).
// REQUIRES: got != nullptr.
POSIXIO_EXPORT Status readSome(int fd, void* buffer, size_t size, size_t* got);
// lseek(2) back to the start of the file.
POSIXIO_EXPORT Status rewind(int fd);
// Writes all of bytes, going on after short writes.
POSIXIO_EXPORT Status writeAll(int fd, std::string_view bytes);
// Writes the pieces one after another, as many as the system takes in one
// writev(2), going on after short writes.
POSIXIO_EXPORT Status writeAll(int fd, std::span<const std::string_view> pieces);
// Reads from fd to its end and appends what it read to *bytes.
POSIXIO_EXPORT Status readAll(int fd, std::string* bytes);
// Reads a whole regular file, opened as openRegularFile opens it (never
// waiting on a FIFO), of at most limit bytes: a larger one fails with EFBIG
// before anything is allocated for it (a link to /dev/zero is no file, and a
// file of a gigabyte is not one of ours). notFound() when it is missing.
POSIXIO_EXPORT Status readFile(const std::string& path, std::string* bytes, size_t limit);
// Bounds for readFile, by what a file holds.
inline constexpr size_t kSettingsLimit = size_t(16) << 20;  // preferences, a registry
inline constexpr size_t kRecordLimit = size_t(256) << 20;   // a sync's record
// Opens path for appending (O_CREAT when create), never waiting: a FIFO
// without a reader would hold the open, so it is O_NONBLOCK, and anything
// but a regular file fails (EISDIR, Status::notRegular()).
// REQUIRES: fd != nullptr.
POSIXIO_EXPORT Status openForAppend(const std::string& path, bool create, UniqueFd* fd);
// fsync(2).
POSIXIO_EXPORT Status flush(int fd);
// Flushes a folder, so that a rename or a new file in it lasts. A file system
// that cannot flush folders (EINVAL, EOPNOTSUPP) counts as success.
POSIXIO_EXPORT Status flushFolder(const std::string& dir);
// Makes dir and each missing parent (mode 0755). An existing folder is fine;
// a file in the way is ENOTDIR. On failure *failedAt is the path that could
// not be made. When made is given, each folder this call made is appended to
// it, outermost first. REQUIRES: failedAt != nullptr.
POSIXIO_EXPORT Status makeDirectories(const std::string& dir, std::string* failedAt,
                                      std::vector<std::string>* made = nullptr);

// stat(2) of what path leads to, lstat(2) of path itself (a link is not
// followed), fstat(2) of an open file. REQUIRES: info != nullptr.
POSIXIO_EXPORT Status statFile(const std::string& path, struct stat* info);
POSIXIO_EXPORT Status statLink(const std::string& path, struct stat* info);
POSIXIO_EXPORT Status statOpen(int fd, struct stat* info);
// realpath(3): the absolute path path leads to, with no link, "." or "..".
// REQUIRES: resolved != nullptr.
POSIXIO_EXPORT Status resolvePath(const std::string& path, std::string* resolved);
// A second descriptor for what fd leads to (fcntl F_DUPFD_CLOEXEC).
// REQUIRES: copy != nullptr.
POSIXIO_EXPORT Status duplicate(int fd, UniqueFd* copy);
// dup2(2): descriptor to leads where from does.
POSIXIO_EXPORT Status redirect(int from, int to);
// isatty(3).
POSIXIO_EXPORT bool isTerminal(int fd);

// Points descriptor target where another one leads, for a while: start()
// keeps a copy of where target led, restore() (or the end of the scope)
// puts it back. Used to send a program's own output somewhere else.
class POSIXIO_EXPORT Redirection {
 public:
  Redirection() = default;
  ~Redirection() { restore(); }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  // On failure target is left as it was. REQUIRES: !active().
  Status start(int target, int to);
  // Gives target back where it led before start(); nothing when not active.
  Status restore();
  bool active() const { return saved_.valid(); }

 private:
  int target_ = -1;
  UniqueFd saved_;
};

// Whether path leads to a folder (false also when it cannot be examined).
POSIXIO_EXPORT bool isFolder(const std::string& path);
// What statvfs(2) says of the file system that holds path.
struct FileSystemRoom {
  bool readOnly = false;  // mounted read-only
  uint64_t blockSize = 0;
  uint64_t freeBytes = 0;  // this process may still fill (root: the reserve too)
  uint64_t freeFiles = 0;  // files it may still make; UINT64_MAX when not counted
};
// REQUIRES: room != nullptr.
POSIXIO_EXPORT Status fileSystemRoom(const std::string& path, FileSystemRoom* room);
// faccessat(2) with the effective IDs: ok when this process may make and
// remove names in dir (write and search permission).
POSIXIO_EXPORT Status checkFolderWritable(const std::string& dir);
// flock(2): operation is LOCK_SH, LOCK_EX or LOCK_UN, with LOCK_NB a lock
// another holds fails at once with EWOULDBLOCK.
POSIXIO_EXPORT Status lockFile(int fd, int operation);
// lockFile(fd, operation | LOCK_NB), tried again every `every` while another
// holds the lock, until `within` has passed: then EWOULDBLOCK.
POSIXIO_EXPORT Status lockFileWithin(int fd, int operation, std::chrono::milliseconds within,
                                     std::chrono::milliseconds every);
// rename(2).
POSIXIO_EXPORT Status renameFile(const std::string& from, const std::string& to);
// rename(2) that never replaces: EEXIST when to exists already.
POSIXIO_EXPORT Status renameNoReplace(const std::string& from, const std::string& to);
// mkdir(2) of one folder: EEXIST when something of that name is there.
POSIXIO_EXPORT Status makeFolder(const std::string& dir, mode_t mode);
// Gives the open file fd the owner and group of the file described by like,
// where this process may (a change it is not permitted is skipped), then
// its permission bits (07777, which open(2) narrowed by the umask).
POSIXIO_EXPORT Status keepOwnerAndMode(int fd, const struct stat& like);
// link(2): to becomes a second name of from's file. Never replaces: EEXIST
// when to is there; EXDEV when the two are on different file systems.
POSIXIO_EXPORT Status linkFile(const std::string& from, const std::string& to);

// The names in dir but "." and "..", in the order the folder gives them.
// REQUIRES: names != nullptr.
POSIXIO_EXPORT Status listFolder(const std::string& dir, std::vector<std::string>* names);
// unlink(2).
POSIXIO_EXPORT Status removeFile(const std::string& path);
// Creates dir/<prefix><8 random letters><suffix> exclusively (O_EXCL,
// write-only), with other letters while a name is taken. *name gets the
// file name made (also on failure, the last one tried).
// REQUIRES: fd != nullptr, name != nullptr.
POSIXIO_EXPORT Status createUniqueFile(const std::string& dir, const std::string& prefix,
                                       std::string_view suffix, mode_t mode, UniqueFd* fd,
                                       std::string* name);

// The folder part and the name part of path ("a/b" -> "a", "b"; "b" -> ".").
POSIXIO_EXPORT std::string folderOf(const std::string& path);
POSIXIO_EXPORT std::string fileNameOf(const std::string& path);

// Replacing a file so that a crash at any moment leaves either the old
// contents or the new ones, never a mix.
//
// The bytes go to a new temporary beside the file, ".<name>.<8 letters>.tmp"
// (created with O_EXCL, so two writers never share one), which is flushed,
// closed and renamed over the file; then the folder is flushed.
// The step that failed, for the caller's message.
enum class AtomicStep { CreateTemporary, KeepMode, Write, Flush, Close, Rename, FlushFolder };

struct AtomicWriteOptions {
  mode_t mode = 0644;  // permissions of a file that does not exist yet
  // An existing file's permissions carry over to its replacement.
  bool keepExistingMode = false;
};

struct AtomicWriteFailure {
  AtomicStep step = AtomicStep::CreateTemporary;
  // The temporary for the steps before the rename, the file for the rename,
  // its folder for the folder flush.
  std::string path;
};

// On failure before the rename the temporary is removed and path is as it
// was; a failure of the folder flush (AtomicStep::FlushFolder) comes after
// the file is replaced. *failure, when given, says which step failed.
POSIXIO_EXPORT Status writeFileAtomic(const std::string& path, std::string_view bytes,
                                      const AtomicWriteOptions& options = {},
                                      AtomicWriteFailure* failure = nullptr);
// Whether fileName has the shape of writeFileAtomic's temporaries.
POSIXIO_EXPORT bool isAtomicTemporaryName(std::string_view fileName);

}  // namespace posixio
