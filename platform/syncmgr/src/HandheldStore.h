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

// A database read only as far as its front (pdbstore::readPdbFileFront):
// its records' sizes, their bytes left in the file.
struct DatabaseFront {
  bool taken = false;  // load read the front only: the image holds the front
  uint64_t fileSize = 0;
  std::vector<uint32_t> sizes;
};

class HandheldStore {
 public:
  // Creates dir when missing, locks it (fails fast when another sync holds
  // it), removes temporaries an interrupted write left behind and finishes
  // or drops an interrupted commit (recovery() tells which); one that can be
  // neither is set aside with setInterruptedAside, else refused. Returns 0
  // with *store, or a SyncResults code with *error.
  static int32_t attach(const std::string& dir, bool setInterruptedAside,
                        std::unique_ptr<HandheldStore>* store, std::string* error);
  // A store for a dry run, which changes nothing in dir: reads the
  // databases that are current there as one set (those an interrupted
  // commit made current included, interruptedCommit() tells), takes no lock
  // and makes no folder (a missing one is an empty handheld). What it saves
  // stays in memory, and commit() drops it. What attach refuses before it
  // writes (a folder that cannot be made or written, an interrupted commit
  // that cannot be finished unless setInterruptedAside) it refuses alike.
  // Returns 0 with *store, or SYNCERR_STORE_IO with *error.
  static int32_t attachForDryRun(const std::string& dir, bool setInterruptedAside,
                                 std::unique_ptr<HandheldStore>* store, std::string* error);
  HandheldStore(const HandheldStore&) = delete;
  HandheldStore& operator=(const HandheldStore&) = delete;
  ~HandheldStore() = default;  // releases the lock

  const std::string& dir() const { return dir_; }
  std::string pathOf(const std::string& name) const;

  const pdbstore::Recovery& recovery() const { return recovery_; }
  // A dry run's folder holds an interrupted commit: one the next HotSync
  // finishes, or (interruptedNotice() tells) one it cannot.
  bool interruptedCommit() const { return interrupted_; }
  // What readers say of that interrupted commit (pdbstore::FolderView::notice).
  const std::string& interruptedNotice() const { return interruptedNotice_; }

  // The database as this session sees it: what it saved, else its file.
  // 0 with the file's bytes in *image, its header in *db and its records as
  // views into *image; SYNCERR_FILE_NOT_FOUND when no file holds the
  // database (or, after setAsideDamaged(), a damaged one does);
  // SYNCERR_FILE_NOT_OPEN with *error when it cannot be read or is damaged,
  // and then *damaged (when given) says which. In a dry run the handheld's
  // files are those read at the start. With front, a database that its
  // handheld file holds is read only as far as its front, checked whole
  // all the same (front->taken; *records then hold no bytes).
  int32_t load(const std::string& name, std::string* image, pdbstore::PdbDatabase* db,
               std::vector<pdbstore::PdbRecordView>* records, std::string* error,
               bool* damaged = nullptr, DatabaseFront* front = nullptr);
  // The same for the database as the handheld holds it now, whatever this
  // session saved of it (and whether or not a damaged file is set aside).
  int32_t loadFromHandheld(const std::string& name, std::string* image,
                           pdbstore::PdbDatabase* db,
                           std::vector<pdbstore::PdbRecordView>* records, std::string* error,
                           bool* damaged = nullptr, DatabaseFront* front = nullptr);
  // The names of the databases this session saved, in name order.
  std::vector<std::string> savedNames() const;
  // From now on a damaged database file is taken as no database, and kept
  // aside when the commit replaces it (HostSession.h).
  void setAsideDamaged() { setAsideDamaged_ = true; }
  // From now on a handheld's database whose header names another creator is
  // damaged (0: any creator will do).
  void expectCreator(uint32_t creator) { expectedCreator_ = creator; }
  // 0 when nothing of that name is in the folder or saved, SYNCERR_DATABASE_EXISTS
  // when something is, SYNCERR_STORE_IO (with *error) when it cannot tell.
  int32_t checkAbsent(const std::string& name, std::string* error) const;
  // Stages the database's new image, flushed, in place of what this session
  // saved of it before; its file stays as it was until commit (in a dry
  // run, keeps the image in memory). 0, or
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
  // set became current. A dry run's commit drops what it saved and returns 0.
  int32_t commit(std::string* error, std::vector<std::string>* setAside = nullptr);
  // Drops everything saved: the folder stays as it was.
  void discard();

 private:
  HandheldStore(std::string dir, posixio::UniqueFd lock)
      : dir_(std::move(dir)), lock_(std::move(lock)) {}
  // Reads the database from path, or, when saved is given, from those bytes
  // (a dry run's new image, or its copy of the handheld's file; path then
  // only names it). As load, but *damaged is set for any damaged image.
  int32_t loadImage(const std::string& name, const std::string& path, const std::string* saved,
                    std::string* image, pdbstore::PdbDatabase* db,
                    std::vector<pdbstore::PdbRecordView>* records, std::string* error,
                    bool* damaged, DatabaseFront* front = nullptr);
  std::string dir_;
  posixio::UniqueFd lock_;  // holds the folder's flock
  pdbstore::Recovery recovery_;
  std::map<std::string, pdbstore::StagedFile> staged_;  // by database name
  bool setAsideDamaged_ = false;
  uint32_t expectedCreator_ = 0;
  std::map<std::string, std::string> damaged_;  // database name -> what is wrong with its file
  // A dry run: the folder's current set as read at the start, by file name
  // ("Orvend-Th01.pdb"), and what the session saved, by database name.
  bool dryRun_ = false;
  bool interrupted_ = false;
  std::string interruptedNotice_;
  std::map<std::string, pdbstore::SetFile> handheldFiles_;
  std::map<std::string, std::string> savedImages_;
};

}  // namespace syncmgr
