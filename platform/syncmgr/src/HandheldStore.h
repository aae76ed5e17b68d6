// The handheld folder: one "<escaped name>.pdb" per database, locked for the
// whole session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdbstore/PdbFile.h"

namespace syncmgr {

class HandheldStore {
 public:
  // Creates dir when missing, locks it (fails fast when another sync holds
  // it) and removes temporaries an interrupted write left behind. Returns 0
  // with *store, or a SyncResults code with *error.
  static int32_t attach(const std::string& dir, std::unique_ptr<HandheldStore>* store,
                        std::string* error);
  HandheldStore(const HandheldStore&) = delete;
  HandheldStore& operator=(const HandheldStore&) = delete;
  ~HandheldStore();  // releases the lock

  const std::string& dir() const { return dir_; }
  std::string pathOf(const std::string& name) const;

  // 0 with *db; SYNCERR_FILE_NOT_FOUND when no file holds the database;
  // SYNCERR_FILE_NOT_OPEN with *error when it cannot be read or is damaged.
  int32_t load(const std::string& name, pdbstore::PdbDatabase* db, std::string* error) const;
  // 0 when nothing of that name is in the folder, SYNCERR_DATABASE_EXISTS
  // when something is, SYNCERR_STORE_IO (with *error) when it cannot tell.
  int32_t checkAbsent(const std::string& name, std::string* error) const;
  // Replaces the database's file atomically; 0 or SYNCERR_STORE_IO.
  int32_t save(const pdbstore::PdbDatabase& db, std::string* error) const;

 private:
  HandheldStore(std::string dir, int lockFd) : dir_(std::move(dir)), lockFd_(lockFd) {}
  std::string dir_;
  int lockFd_;
};

}  // namespace syncmgr
