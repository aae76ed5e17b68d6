// Reading a .pdb file whole, and replacing one atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace pdbstore {
namespace {

WriteHook writeHook = nullptr;

void reachStage(WriteStage stage) {
  if (writeHook != nullptr) writeHook(stage);
}

std::string failure(const std::string& path, const char* what, const posixio::Status& status) {
  return path + ": " + what + ": " + status.text();
}

// Passes the atomic write's stages on to the test's hook.
void reportStage(posixio::AtomicStage stage, void*) {
  switch (stage) {
    case posixio::AtomicStage::TemporaryOpened:
      return reachStage(WriteStage::TemporaryOpened);
    case posixio::AtomicStage::TemporaryHalfWritten:
      return reachStage(WriteStage::TemporaryHalfWritten);
    case posixio::AtomicStage::TemporaryFlushed:
      return reachStage(WriteStage::TemporaryFlushed);
    case posixio::AtomicStage::Renamed:
      return reachStage(WriteStage::Renamed);
    case posixio::AtomicStage::Done:
      return reachStage(WriteStage::Done);
  }
}

// What failed, in the words of the store's messages.
const char* stepText(posixio::AtomicStep step) {
  switch (step) {
    case posixio::AtomicStep::CreateTemporary:
      return "cannot create a temporary file";
    case posixio::AtomicStep::Write:
      return "cannot write";
    case posixio::AtomicStep::Flush:
      return "cannot flush";
    case posixio::AtomicStep::Close:
      return "cannot close";
    case posixio::AtomicStep::Rename:
      return "cannot replace";
    case posixio::AtomicStep::FlushFolder:
      return "database replaced, but the folder could not be flushed";
  }
  return "cannot write";
}

}  // namespace

void setWriteHookForTesting(WriteHook hook) { writeHook = hook; }

bool readPdbFile(const std::string& path, PdbDatabase* db, std::string* error) {
  // O_NONBLOCK: a FIFO of that name must not hang the sync.
  posixio::UniqueFd fd;
  posixio::Status status = posixio::openFile(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, &fd);
  if (!status.ok()) {
    *error = failure(path, "cannot open", status);
    errno = status.code();
    return false;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    *error = failure(path, "cannot examine", posixio::Status::fromErrno());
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
  std::string image;
  image.reserve(size_t(st.st_size) + 1);
  status = posixio::readAll(fd.get(), &image);
  if (!status.ok()) {
    *error = failure(path, "cannot read", status);
    errno = status.code();
    return false;
  }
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
  posixio::AtomicWriteOptions options;
  options.mode = 0666;
  // A database someone made read-only for others stays so.
  options.keepExistingMode = true;
  options.onStage = reportStage;
  posixio::AtomicWriteFailure failed;
  const posixio::Status status = posixio::writeFileAtomic(path, serializePdb(db), options, &failed);
  if (!status.ok()) {
    *error = failure(failed.path, stepText(failed.step), status);
    errno = status.code();
    return false;
  }
  return true;
}

}  // namespace pdbstore
