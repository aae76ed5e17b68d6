// Reading a .pdb file whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StoreResult.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace pdbstore {

namespace {

// Reads path whole into *image; any Result readPdbFile can fail with.
Result readImage(const std::string& path, std::string* image) {
  // A FIFO of that name must not hang the sync.
  posixio::UniqueFd fd;
  struct stat st;
  posixio::Status status = posixio::openRegularFile(path, &fd, &st);
  if (status.isFolder() || status.isNotRegular())
    return Result::damaged(path + ": is not a regular file");
  if (!status.ok()) return systemFailure(status, path, "cannot open");
  if (uint64_t(st.st_size) > kMostDatabaseBytes) {
    return Result::damaged(path + ": is larger than any handheld's database (" +
                           std::to_string(kMostDatabaseBytes >> 20) + " MiB)");
  }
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

}  // namespace pdbstore
