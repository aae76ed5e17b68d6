// Replacing several databases of a handheld folder as one set, and reading
// the set that is current.
//
// A session stages each database it changes beside the database's file and
// leaves the file alone. At the session's end commitStaged makes the staged
// files current together, through a journal in the folder:
//
//   1. each staged file was written, flushed and renamed to a name that
//      carries its checksum when it was staged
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
// is there and the next session renames whatever is still staged (roll
// forward), once each staged file matches the journal. A journal under its
// final name was complete when it got there, so one that no longer reads as
// complete was damaged afterwards, when renames may have begun: the commit is
// then finished only when every staged file left matches the checksum its
// own name carries, and refused otherwise (nothing changed). Either way every
// database is old or every one is new.
//
// Every name written here starts with a dot, so none is ever taken for a
// database file (classifyStoreFileName tells them apart).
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
// The folders an interrupted commit is set aside in start so.
constexpr char kSetAsidePrefix[] = ".orvend-set-aside-";
// What readers say about a folder an interrupted commit left behind.
constexpr char kInterruptedCommitNotice[] =
    "a HotSync was interrupted; the next HotSync finishes it";
// The way out of an interrupted commit that cannot be finished.
constexpr char kSetAsideAdvice[] =
    "run \"hotsync sync --discard-interrupted\" to set it aside and sync anew";

struct StagedFile {
  std::string stagedName;  // ".Orvend-Th01.pdb.<tag>.<crc32>.staged", in the same folder
  std::string fileName;    // the database file it replaces: "Orvend-Th01.pdb"
  uint64_t size = 0;       // of the image
  uint32_t checksum = 0;   // CRC-32 of the image
};

// Whether fileName is one that stageDatabase makes (while it writes, or after).
PDBSTORE_EXPORT bool isStagedFileName(std::string_view fileName);

// Writes db's file image to a new staged file in dir (created exclusively,
// with the owner, where this process may set it, and the mode of the
// database file it replaces when there is one), flushes it and renames it to
// the name that carries its checksum. The database's own file is not
// touched. Returns true with *staged, or false with *error naming the file
// and the cause (nothing is left behind then).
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
  enum Kind { Nothing, RolledForward, RolledBack, SetAside };
  Kind kind = Nothing;
  std::vector<std::string> replaced;  // RolledForward: database files renamed now
  int dropped = 0;                    // staged files (and journal temporaries) removed
  // SetAside: the folder in dir that holds what was set aside, and the
  // database files of the interrupted commit that hold what it wrote, and
  // those that hold what they held before it (either may be unknown for some).
  std::string setAsideIn;
  std::vector<std::string> holdingNew, holdingOld;
};
// Finishes a commit whose journal is there, or drops the staged files of one
// that never reached it (see the top of this file). Returns ok with
// *recovery; damaged, changing nothing, when the commit can neither be
// finished nor known never to have begun (a staged file that does not match
// the journal or its own checksum, a staged file gone while its database is
// not the one the journal names, a damaged journal beside a staged file
// without a checksum of its own, something other than a file under the
// journal's name); an I/O error when the folder cannot be read or changed
// (then the journal stays as long as a staged file it names does).
// REQUIRES: the caller holds the folder's lock.
PDBSTORE_EXPORT Result recoverInterruptedCommit(const std::string& dir, Recovery* recovery);
// Moves an interrupted commit's journal, staged files and journal
// temporaries into a new folder ".orvend-set-aside-<UTC time>" in dir, where
// they stay for examination; the database files stay as they are. The
// folder is named ".orvend-set-aside-<UTC time>.unfinished" until all of it
// is there: a set-aside stopped before then is refused by recovery, and
// finished by the next call. Ok with *recovery (SetAside, or Nothing when
// there was nothing to set aside), or an I/O error (then calling it again
// finishes it). REQUIRES: the caller holds the folder's lock.
PDBSTORE_EXPORT Result setInterruptedCommitAside(const std::string& dir, Recovery* recovery);

// The folder as a reader must take it.
struct FolderView {
  // An interrupted commit is waiting for the next session: a journal or
  // staged files are there and no session holds the folder.
  bool interrupted = false;
  // Database file name -> the staged file that holds its current content,
  // while a journal waits to be finished.
  std::map<std::string, std::string> stagedInPlaceOf;
  // What a reader says of it when interrupted: kInterruptedCommitNotice, or
  // why the next HotSync cannot finish it and what to do.
  std::string notice;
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
// replaced any of them meanwhile. Returns true with *files (in name order),
// *interrupted and, when given, *notice (see FolderView), or false with
// *error when the folder cannot be examined or never held still. Never
// throws, whatever the folder holds.
PDBSTORE_EXPORT bool readAsOneSet(const std::string& dir, const std::vector<std::string>& fileNames,
                                  std::vector<SetFile>* files, bool* interrupted,
                                  std::string* error, std::string* notice = nullptr);

// CRC-32 (the zlib polynomial) of bytes, continuing from crc.
PDBSTORE_EXPORT uint32_t crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace pdbstore
