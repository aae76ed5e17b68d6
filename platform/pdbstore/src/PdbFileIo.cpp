// Reading a .pdb file whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StoreResult.h"
#include "pdbstore/PdbFile.h"
#include "posixio/FailureText.h"
#include "posixio/PosixIo.h"

namespace pdbstore {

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
    return Result::damaged(posixio::failureText(path, "damaged database file", cause));
  return Result();
}

}  // namespace pdbstore
