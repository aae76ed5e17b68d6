// Reading a .pdb file, whole or its front.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "StoreResult.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace pdbstore {

namespace {

// Opens path for reading; any Result readPdbFile can fail with.
Result openImage(const std::string& path, posixio::UniqueFd* fd, struct stat* st) {
  // A FIFO of that name must not hang the sync.
  posixio::Status status = posixio::openRegularFile(path, fd, st);
  if (status.isFolder() || status.isNotRegular())
    return Result::damaged(path + ": is not a regular file");
  if (!status.ok()) return systemFailure(status, path, "cannot open");
  if (uint64_t(st->st_size) > kMostDatabaseBytes) {
    return Result::damaged(path + ": is larger than any handheld's database (" +
                           std::to_string(kMostDatabaseBytes >> 20) + " MiB)");
  }
  return Result();
}

// Reads path whole into *image; any Result readPdbFile can fail with.
Result readImage(const std::string& path, std::string* image) {
  posixio::UniqueFd fd;
  struct stat st;
  if (Result opened = openImage(path, &fd, &st); !opened.ok()) return opened;
  posixio::Status status;
  image->clear();
  image->reserve(size_t(st.st_size) + 1);
  status = posixio::readAll(fd.get(), image);
  if (!status.ok()) return systemFailure(status, path, "cannot read");
  return Result();
}

}  // namespace

Result readPdbFile(const std::string& path, PdbDatabase* db) {
  std::string image;
  if (Result r = readImage(path, &image); !r.ok()) return r;
  return parsePdb(image, path, db);
}

Result readPdbFile(const std::string& path, std::string* image, PdbDatabase* db,
                   std::vector<PdbRecordView>* records) {
  if (Result r = readImage(path, image); !r.ok()) return r;
  return parsePdb(*image, path, db, records);
}

Result readPdbFileFront(const std::string& path, std::string* front, uint64_t* fileSize,
                        PdbDatabase* db, std::vector<PdbRecordView>* records,
                        std::vector<uint32_t>* sizes) {
  posixio::UniqueFd fd;
  struct stat st;
  if (Result opened = openImage(path, &fd, &st); !opened.ok()) return opened;
  *fileSize = uint64_t(st.st_size);
  front->clear();
  // Read until the front is there: the header tells the list's length, the
  // list where the records begin. A file that ends first is short, which
  // the checks tell.
  for (uint64_t want = std::min<uint64_t>(*fileSize, 64 * 1024); front->size() < want;
       want = std::min(pdbFrontSize(*front, *fileSize), *fileSize)) {
    const size_t had = front->size();
    front->resize(size_t(want));
    size_t got = 0;
    if (const posixio::Status status =
            posixio::readSome(fd.get(), front->data() + had, front->size() - had, &got);
        !status.ok()) {
      return systemFailure(status, path, "cannot read");
    }
    front->resize(had + got);
    if (got == 0) break;  // shorter than it was a moment ago
  }
  return parsePdbFront(*front, *fileSize, path, db, records, sizes);
}

}  // namespace pdbstore
