// Replacing several databases of a handheld folder as one set, and reading
// the set that is current.
//
// A session stages each database it changes beside the database's file and
// leaves the file alone. At the session's end commitStaged makes the staged
// files current together, through a journal in the folder:
//
//   1. each staged file was written and flushed when it was staged
//   2. the folder is flushed, so that the staged files' names last
//   3. the journal, naming every staged file with its size and checksum, is
//      written under a temporary name, flushed, renamed to
//      ".orvend-commit.journal", and the folder flushed: from here on the new
//      set is the current one
//   4. each staged file is renamed over its database file
//   5. the folder is flushed, the journal removed, the folder flushed again
//
// Stopped before step 3 has ended, the folder holds no journal and the next
// session drops the staged files (roll back). Stopped after it, the journal
// is complete and the next session renames whatever is still staged (roll
// forward). Either way every database is old or every one is new.
//
// Every name written here starts with a dot, so none is ever taken for a
// database file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pdbstore/Export.h"
#include "pdbstore/PdbFile.h"

namespace pdbstore {

constexpr char kCommitJournalName[] = ".orvend-commit.journal";
// The file a session locks (flock) for as long as it holds the folder.
constexpr char kFolderLockName[] = ".orvend-sync.lock";
// What readers say about a folder an interrupted commit left behind.
constexpr char kInterruptedCommitNotice[] =
    "a HotSync was interrupted; the next HotSync finishes it";

struct StagedFile {
  std::string stagedName;  // ".Orvend-Th01.pdb.<tag>.staged", in the same folder
  std::string fileName;    // the database file it replaces: "Orvend-Th01.pdb"
  uint64_t size = 0;       // of the image
  uint32_t checksum = 0;   // CRC-32 of the image
};

// Whether fileName is one that stageDatabase makes.
PDBSTORE_EXPORT bool isStagedFileName(std::string_view fileName);

// Writes db's file image to a new staged file in dir (created exclusively,
// with the mode of the database file it replaces when there is one) and
// flushes it. The database's own file is not touched. Returns true with
// *staged, or false with *error naming the file and the cause (nothing is
// left behind then).
// REQUIRES: checkWritable(db).
PDBSTORE_EXPORT bool stageDatabase(const std::string& dir, const PdbDatabase& db, StagedFile* staged,
                   std::string* error);
// The same for db with records in place of its own: the image is written in
// pieces (its front, then the records' bytes where they are), never copied
// whole. REQUIRES: checkWritable(db, records).
PDBSTORE_EXPORT bool stageDatabase(const std::string& dir, const PdbDatabase& db,
                   std::span<const PdbRecordView> records, StagedFile* staged,
                   std::string* error);

// Removes staged files that will not be committed. Failures are ignored: the
// next session's recovery removes whatever stays.
PDBSTORE_EXPORT void discardStaged(const std::string& dir, const std::vector<StagedFile>& staged);

enum class CommitOutcome {
  Committed,  // every staged file is its database's file now, durably
  KeptOld,    // a step before the journal lasted failed: the staged files are
              // removed and every database is as it was
  Unfinished  // the journal lasted, a later step failed: the new set is the
              // current one, and the journal stays for the next session to
              // finish
};
// Makes every staged file current together, as above. *error says what
// failed and where unless the outcome is Committed.
// REQUIRES: the caller holds the folder's lock; no two entries replace the
// same file.
PDBSTORE_EXPORT CommitOutcome commitStaged(const std::string& dir,
                                           const std::vector<StagedFile>& staged,
                                           std::string* error);

struct Recovery {
  enum Kind { Nothing, RolledForward, RolledBack };
  Kind kind = Nothing;
  std::vector<std::string> replaced;  // RolledForward: database files renamed now
  int dropped = 0;                    // staged files (and journal temporaries) removed
};
// Finishes a commit whose journal is complete, or drops the staged files of
// one that never reached it. Returns true with *recovery, or false with
// *error when the folder cannot be read or changed, or the journal names a
// database whose staged file is gone while its file is not the one the
// journal names (then nothing is removed).
// REQUIRES: the caller holds the folder's lock.
PDBSTORE_EXPORT bool recoverInterruptedCommit(const std::string& dir, Recovery* recovery,
                                              std::string* error);

// The folder as a reader must take it.
struct FolderView {
  // An interrupted commit is waiting for the next session: a journal or
  // staged files are there and no session holds the folder.
  bool interrupted = false;
  // Database file name -> the staged file that holds its current content,
  // while a complete journal waits to be finished.
  std::map<std::string, std::string> stagedInPlaceOf;
  // Where fileName's current content is read from.
  PDBSTORE_EXPORT std::string pathOf(const std::string& dir, const std::string& fileName) const;
};

// One database file of a set as a reader gets it.
struct SetFile {
  std::string fileName;  // "Orvend-Th01.pdb"
  std::string path;      // where its current content was read from
  bool present = false;  // false: no such database (bytes and error empty)
  std::string bytes;     // the whole file
  std::string error;     // non-empty: it is there but could not be read
};

// Reads the current content of each of fileNames in dir (all names ending
// in ".pdb", and the databases an interrupted commit adds, when fileNames
// is empty) as one set: the files are held open and checked against the
// folder afterwards, and read again (a few times at most) when a commit
// replaced any of them meanwhile. Returns true with *files (in name order)
// and *interrupted (see FolderView), or false with *error when the folder
// cannot be examined or never held still.
PDBSTORE_EXPORT bool readAsOneSet(const std::string& dir, const std::vector<std::string>& fileNames,
                                  std::vector<SetFile>* files, bool* interrupted,
                                  std::string* error);

// Steps of staging and committing, for tests. At a flush step the hook runs
// before the flush, and a non-zero result makes the flush fail with that
// errno; at the others it runs after the step and its result is ignored.
enum class CommitStep {
  StagedFlush,         // a staged file (name: the staged file)
  StagedFolderFlush,   // step 2
  JournalFlush,        // the journal's temporary
  JournalFolderFlush,  // step 3's folder flush
  JournalInPlace,      // step 3 done
  Renamed,             // one staged file renamed (name: the database file)
  AllRenamed,          // step 4 done, before the folder flush and the removal
  RenamedFolderFlush,
  JournalRemoved,  // step 5's removal done, before the last folder flush
  RemovedFolderFlush,
};
using CommitHook = int (*)(CommitStep step, const std::string& name);
// Testing only; nullptr removes the hook.
PDBSTORE_EXPORT void setCommitHookForTesting(CommitHook hook);

// CRC-32 (the zlib polynomial) of bytes, continuing from crc.
PDBSTORE_EXPORT uint32_t crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace pdbstore
