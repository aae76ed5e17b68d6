// The steps of the store's commit and recovery, as a test names them, told
// from the system calls the store makes (posixio's call observer): the store
// itself has no hook of its own. A test stops the process at a step, fails
// it with an errno, or follows the steps.
#pragma once

#include <string>

namespace testsupport {

enum class CommitStep {
  StagedFlush,           // before a staged file's flush (name: the staged file)
  StagedFolderFlush,     // before the folder flush after staging
  JournalFlush,          // before the journal temporary's flush
  JournalFolderFlush,    // before the folder flush with the journal renamed into place
  JournalInPlace,        // after that flush: the journal lasts
  Renamed,               // after a staged file's rename over its database (name: the database)
  AllRenamed,            // after the last rename, before the folder flush
  RenamedFolderFlush,    // before that folder flush
  JournalRemoved,        // after the journal's removal, before the last folder flush
  RemovedFolderFlush,    // before the folder flush after removals
  RenameStaged,          // before a staged file's rename over its database (name: staged file)
  RemoveJournal,         // before the journal's removal
  WithdrawnFolderFlush,  // before the flush after a journal whose folder flush failed is removed
  DropStaged,            // before the removal of a staged file or journal temporary
  SetAsideMove,          // before a move into the set-aside folder, or its rename
  SetAsideFolderFlush,   // before a flush while setting aside
};

// Called at each step (name: the file or folder it concerns). At a step
// "before" a call, a non-zero result makes that call fail with the errno;
// at the others it is ignored.
using CommitHook = int (*)(CommitStep step, const std::string& name);
// nullptr removes the hook. One at a time per process.
void setCommitHookForTesting(CommitHook hook);

}  // namespace testsupport
