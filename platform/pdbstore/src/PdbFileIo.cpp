// Reading a .pdb file whole, and replacing one atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StoreResult.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace pdbstore {
namespace {

WriteHook writeHook = nullptr;

void reachStage(WriteStage stage) {
  if (writeHook != nullptr) writeHook(stage);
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
    case posixio::AtomicStep::KeepMode:
      return "cannot give the temporary file the database's owner and mode";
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

Result readPdbFile(const std::string& path, PdbDatabase* db) {
  std::string image;
  PdbDatabase read;
  std::vector<PdbRecordView> records;
  if (Result r = readPdbFile(path, &image, &read, &records); !r.ok()) return r;
  read.records.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    read.records[i].attributes = records[i].attributes;
    read.records[i].uniqueId = records[i].uniqueId;
    read.records[i].bytes.assign(records[i].bytes);
  }
  *db = std::move(read);
  return Result();
}

Result readPdbFile(const std::string& path, std::string* image, PdbDatabase* db,
                   std::vector<PdbRecordView>* records) {
  // A FIFO of that name must not hang the sync.
  posixio::UniqueFd fd;
  struct stat st;
  posixio::Status status = posixio::openRegularFile(path, &fd, &st);
  if (status.isFolder() || status.isNotRegular())
    return Result::damaged(path + ": is not a regular file");
  if (!status.ok()) return systemFailure(status, path, "cannot open");
  if (uint64_t(st.st_size) > UINT32_MAX) {
    return Result::damaged(path + ": is larger than any database can be (4 GiB)");
  }
  image->clear();
  image->reserve(size_t(st.st_size) + 1);
  status = posixio::readAll(fd.get(), image);
  if (!status.ok()) return systemFailure(status, path, "cannot read");
  std::string cause;
  if (!parsePdb(*image, db, records, &cause))
    return Result::damaged(path + ": damaged database file: " + cause);
  return Result();
}

Result writePdbFileAtomic(const std::string& path, const PdbDatabase& db) {
  std::string cause;
  if (!checkWritable(db, &cause)) {
    return Result::damaged(path + ": cannot write the database: " + cause);
  }
  posixio::AtomicWriteOptions options;
  options.mode = 0666;
  // A database someone made read-only for others stays so.
  options.keepExistingMode = true;
  options.onStage = reportStage;
  posixio::AtomicWriteFailure failed;
  const posixio::Status status = posixio::writeFileAtomic(path, serializePdb(db), options, &failed);
  if (!status.ok()) return systemFailure(status, failed.path, stepText(failed.step));
  return Result();
}

}  // namespace pdbstore
