// The handheld folder: one "<escaped name>.pdb" per database, locked for the
// whole session. What a session saves is staged beside the old files and
// becomes current, all together, at commit (pdbstore/HandheldCommit.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace syncmgr {

class HandheldStore {
 public:
  // Creates dir when missing, locks it (fails fast when another sync holds
  // it), removes temporaries an interrupted write left behind and finishes
  // or drops an interrupted commit (recovery() tells which). Returns 0 with
  // *store, or a SyncResults code with *error.
  static int32_t attach(const std::string& dir, std::unique_ptr<HandheldStore>* store,
                        std::string* error);
  HandheldStore(const HandheldStore&) = delete;
  HandheldStore& operator=(const HandheldStore&) = delete;
  ~HandheldStore() = default;  // releases the lock

  const std::string& dir() const { return dir_; }
  std::string pathOf(const std::string& name) const;

  const pdbstore::Recovery& recovery() const { return recovery_; }

  // The database as this session sees it: what it saved, else its file.
  // 0 with the file's bytes in *image, its header in *db and its records as
  // views into *image; SYNCERR_FILE_NOT_FOUND when no file holds the
  // database (or, after setAsideDamaged(), a damaged one does);
  // SYNCERR_FILE_NOT_OPEN with *error when it cannot be read or is damaged,
  // and then *damaged (when given) says which.
  int32_t load(const std::string& name, std::string* image, pdbstore::PdbDatabase* db,
               std::vector<pdbstore::PdbRecordView>* records, std::string* error,
               bool* damaged = nullptr);
  // From now on a damaged database file is taken as no database, and kept
  // aside when the commit replaces it (HostSession.h).
  void setAsideDamaged() { setAsideDamaged_ = true; }
  // 0 when nothing of that name is in the folder or saved, SYNCERR_DATABASE_EXISTS
  // when something is, SYNCERR_STORE_IO (with *error) when it cannot tell.
  int32_t checkAbsent(const std::string& name, std::string* error) const;
  // Stages the database's new image, flushed, in place of what this session
  // saved of it before; its file stays as it was until commit. 0, or
  // SYNCERR_STORE_IO with *error (the earlier saved image then stays).
  // db's records are ignored: records takes their place.
  int32_t save(const pdbstore::PdbDatabase& db, std::span<const pdbstore::PdbRecordView> records,
               std::string* error);
  // Makes everything saved the folder's current set, together. 0;
  // SYNCERR_COMMIT_FAILED with *error when every database stayed as it was;
  // SYNCERR_COMMIT_UNFINISHED with *error when the new set is current but
  // the next session must finish putting it in place. Nothing stays saved.
  // The damaged files being replaced are copied aside first; *setAside (when
  // given) gets one "<file> ... kept as <copy>" text for each, when the new
  // set became current.
  int32_t commit(std::string* error, std::vector<std::string>* setAside = nullptr);
  // Drops everything saved: the folder stays as it was.
  void discard();

 private:
  HandheldStore(std::string dir, posixio::UniqueFd lock)
      : dir_(std::move(dir)), lock_(std::move(lock)) {}
  std::string dir_;
  posixio::UniqueFd lock_;  // holds the folder's flock
  pdbstore::Recovery recovery_;
  std::map<std::string, pdbstore::StagedFile> staged_;  // by database name
  bool setAsideDamaged_ = false;
  std::map<std::string, std::string> damaged_;  // database name -> what is wrong with its file
};

}  // namespace syncmgr
