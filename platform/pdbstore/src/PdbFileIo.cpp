// Reading a .pdb file whole, and replacing one atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "pdbstore/PdbFile.h"

namespace pdbstore {
namespace {

WriteHook writeHook = nullptr;

void reachStage(WriteStage stage) {
  if (writeHook != nullptr) writeHook(stage);
}

// Owns a file descriptor; closing it is the reset.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Closes now; false (errno set) when close reports a failure.
  bool reset() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

std::string failure(const std::string& path, const char* what) {
  return path + ": " + what + ": " + strerror(errno);
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::string randomTag() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 8; ++i) tag.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
  return tag;
}

// Opens a new temporary beside path: ".<file name>.<tag>.tmp". Its leading dot
// keeps it from ever being taken for a database.
int openTemporary(const std::string& dir, const std::string& base, std::string* tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tempPath = dir + "/." + base + "." + randomTag() + ".tmp";
    const int fd =
        ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

void setWriteHookForTesting(WriteHook hook) { writeHook = hook; }

bool readPdbFile(const std::string& path, PdbDatabase* db, std::string* error) {
  // O_NONBLOCK: a FIFO of that name must not hang the sync.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int cause = errno;
    *error = failure(path, "cannot open");
    errno = cause;
    return false;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    *error = failure(path, "cannot examine");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": is not a regular file";
    errno = EINVAL;
    return false;
  }
  if (uint64_t(st.st_size) > UINT32_MAX) {
    *error = path + ": is larger than any database can be (4 GiB)";
    errno = EFBIG;
    return false;
  }
  std::string image(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < image.size()) {
    const ssize_t n = ::read(fd.get(), image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = failure(path, "cannot read");
      return false;
    }
    if (n == 0) break;  // the file shrank under us: parse what is there
    got += size_t(n);
  }
  image.resize(got);
  std::string cause;
  if (!parsePdb(image, db, &cause)) {
    *error = path + ": damaged database file: " + cause;
    errno = EINVAL;
    return false;
  }
  return true;
}

bool writePdbFileAtomic(const std::string& path, const PdbDatabase& db, std::string* error) {
  std::string cause;
  if (!checkWritable(db, &cause)) {
    *error = path + ": cannot write the database: " + cause;
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string image = serializePdb(db);

  std::string tempPath;
  UniqueFd fd(openTemporary(dir, base, &tempPath));
  if (fd.get() < 0) {
    *error = failure(tempPath, "cannot create a temporary file");
    return false;
  }
  // A database someone made read-only for others stays so.
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd.get(), old.st_mode & 07777);
  reachStage(WriteStage::TemporaryOpened);
  const size_t half = image.size() / 2;
  bool ok = writeAll(fd.get(), image.data(), half);
  if (ok) reachStage(WriteStage::TemporaryHalfWritten);
  ok = ok && writeAll(fd.get(), image.data() + half, image.size() - half);
  if (!ok) *error = failure(tempPath, "cannot write");
  if (ok && fsync(fd.get()) != 0) {
    *error = failure(tempPath, "cannot flush");
    ok = false;
  }
  if (ok) reachStage(WriteStage::TemporaryFlushed);
  if (!fd.reset() && ok) {
    *error = failure(tempPath, "cannot close");
    ok = false;
  }
  if (ok && rename(tempPath.c_str(), path.c_str()) != 0) {
    *error = failure(path, "cannot replace");
    ok = false;
  }
  if (!ok) {
    unlink(tempPath.c_str());
    return false;
  }
  reachStage(WriteStage::Renamed);
  // The rename itself lasts only once the folder is flushed.
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot flush a folder (EINVAL): their renames are as
  // durable as they get.
  if (dirFd.get() < 0 || (fsync(dirFd.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP)) {
    *error = failure(dir, "database replaced, but the folder could not be flushed");
    return false;
  }
  reachStage(WriteStage::Done);
  return true;
}

}  // namespace pdbstore
