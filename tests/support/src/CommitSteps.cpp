/*
 * Turns the file calls that posixio reports into named steps of a store commit and tells each step
 * to one hook. posixio calls observe before and after a call; observe sorts the path by its store
 * file kind and hands folder flushes, renames and removals to their own functions. A folder flush
 * does not say what it is for, so last and folder carry that over from the calls before it. The
 * hook's answer goes back to posixio only for a Before moment; answers to steps told After are
 * dropped. The state is plain globals without a lock, cleared when a hook is set.
 */
#include "support/CommitSteps.h"

#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"
#include "posixio/FaultPoint.h"

namespace testsupport {
namespace {

using pdbstore::StoreFileKind;
using posixio::Call;
using posixio::Moment;

CommitHook hook = nullptr;

// What the store did last, which names the next folder flush.
enum class Last {
  Nothing,
  Staged,          // a staged file flushed
  StagedFlushed,   // the folder flushed after staging
  JournalRenamed,  // the journal renamed into place, not flushed yet
  JournalInPlace,  // ... and flushed
  Renamed,         // a staged file renamed over its database
  RenamedFlushed,  // the folder flushed after the renames
  Removed,         // the journal (finished) or a leftover removed
  Withdrawn,       // the journal removed before it lasted
  SetAside,        // setting aside has begun
};
Last last = Last::Nothing;
std::string folder;  // of the commit's last call that named a path

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// Cuts at the last '/': "/a/b.pdb" gives "/a", and a path without '/' comes back whole from both
// helpers.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
StoreFileKind kindOf(const std::string& path) {
  return pdbstore::classifyStoreFileName(nameOf(path)).kind;
}
// Looks for the prefix after a '/' anywhere in the path, so it holds for the set-aside folder
// itself and for what lies inside it.
bool inSetAside(const std::string& path) {
  return path.find(std::string("/") + pdbstore::kSetAsidePrefix) != std::string::npos;
}

// REQUIRES: hook is set. observe returns early when it is null, so nothing below checks again.
int tell(CommitStep step, const std::string& name) { return hook(step, name); }

int onFlushFolder(Moment moment, const std::string& dir) {
  if (inSetAside(dir + "/")) {
    return moment == Moment::Before ? tell(CommitStep::SetAsideFolderFlush, dir) : 0;
  }
  // Compared as text, so folder must be spelled the way the store spells it when it flushes.
  if (dir != folder) return 0;  // not the commit's folder
  // Moving on after the flush makes a second flush of the folder silent, since the flushed states
  // have no case below. Removed, Withdrawn and SetAside do not move on, so each further flush is
  // told again.
  if (moment == Moment::After) {
    if (last == Last::Staged) last = Last::StagedFlushed;
    if (last == Last::Renamed) last = Last::RenamedFlushed;
    if (last == Last::JournalRenamed) {
      last = Last::JournalInPlace;
      tell(CommitStep::JournalInPlace, dir);
    }
    return 0;
  }
  switch (last) {
    case Last::Staged:
      return tell(CommitStep::StagedFolderFlush, dir);
    case Last::JournalRenamed:
      return tell(CommitStep::JournalFolderFlush, dir);
    case Last::Renamed:
      // The flush is the first sign that no more renames follow. This step only informs; the
      // answer that counts is that of the next one.
      tell(CommitStep::AllRenamed, dir);
      return tell(CommitStep::RenamedFolderFlush, dir);
    case Last::Removed:
      return tell(CommitStep::RemovedFolderFlush, dir);
    case Last::Withdrawn:
      return tell(CommitStep::WithdrawnFolderFlush, dir);
    case Last::SetAside:
      return tell(CommitStep::SetAsideFolderFlush, dir);
    default:
      return 0;
  }
}

int onRename(Moment moment, const std::string& from, const std::string& to) {
  // Must come before the checks by kind: kindOf sees the last name alone and cannot tell that a
  // file lies in a set-aside folder.
  if (inSetAside(from) || inSetAside(to)) {
    folder = folderOf(from);
    last = Last::SetAside;
    return moment == Moment::Before ? tell(CommitStep::SetAsideMove, nameOf(from)) : 0;
  }
  const StoreFileKind fromKind = kindOf(from);
  if (fromKind == StoreFileKind::Staged && kindOf(to) == StoreFileKind::Database) {
    folder = folderOf(to);
    if (moment == Moment::Before) return tell(CommitStep::RenameStaged, nameOf(from));
    last = Last::Renamed;
    tell(CommitStep::Renamed, nameOf(to));
    return 0;
  }
  // Noted only once the rename has happened; until the next staged rename, removing the journal
  // then counts as withdrawing it.
  if (kindOf(to) == StoreFileKind::Journal && moment == Moment::After) {
    folder = folderOf(to);
    last = Last::JournalRenamed;
  }
  return 0;
}

int onRemove(Moment moment, const std::string& path) {
  const StoreFileKind kind = kindOf(path);
  if (kind == StoreFileKind::Journal) {
    folder = folderOf(path);
    // Leaves last alone, because the After call still has to read it.
    if (moment == Moment::Before) return tell(CommitStep::RemoveJournal, path);
    // Still in a journal state means that no staged file was renamed since. Journal rename, flush,
    // removal gives Withdrawn; with a staged rename in between it gives Removed, and
    // JournalRemoved is told.
    const bool withdrawn = last == Last::JournalRenamed || last == Last::JournalInPlace;
    last = withdrawn ? Last::Withdrawn : Last::Removed;
    if (!withdrawn) tell(CommitStep::JournalRemoved, path);
    return 0;
  }
  if (kind == StoreFileKind::Staging || kind == StoreFileKind::Staged ||
      kind == StoreFileKind::JournalTemporary) {
    folder = folderOf(path);
    if (moment == Moment::Before) return tell(CommitStep::DropStaged, nameOf(path));
    last = Last::Removed;
  }
  return 0;
}

int observe(Call call, Moment moment, const std::string& path, const std::string& other) {
  if (hook == nullptr) return 0;
  switch (call) {
    case Call::Flush: {
      const StoreFileKind kind = kindOf(path);
      // A descriptor's path is the resolved one: the folder is taken from
      // the file's creation, named as the store names it.
      if (kind == StoreFileKind::Staging || kind == StoreFileKind::Staged) {
        if (moment == Moment::Before) return tell(CommitStep::StagedFlush, nameOf(path));
        last = Last::Staged;
      } else if (kind == StoreFileKind::JournalTemporary && moment == Moment::Before) {
        return tell(CommitStep::JournalFlush, nameOf(path));
      }
      return 0;
    }
    case Call::Create: {
      const StoreFileKind kind = kindOf(path);
      if (kind == StoreFileKind::Staging || kind == StoreFileKind::JournalTemporary)
        folder = folderOf(path);
      return 0;
    }
    case Call::FlushFolder:
      return onFlushFolder(moment, path);
    case Call::Rename:
      return onRename(moment, path, other);
    case Call::Remove:
      return onRemove(moment, path);
    case Call::MakeFolder:
      // Once the set-aside folder is made, the next flush of its parent is reported as
      // SetAsideFolderFlush.
      if (inSetAside(path) && moment == Moment::After) {
        folder = folderOf(path);
        last = Last::SetAside;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Clearing last and folder keeps an earlier commit from naming the first flush of the next one. A
// null hook also takes the observer out of posixio.
void setCommitHookForTesting(CommitHook newHook) {
  hook = newHook;
  last = Last::Nothing;
  folder.clear();
  posixio::setCallObserver(newHook != nullptr ? observe : nullptr);
}

}  // namespace testsupport
