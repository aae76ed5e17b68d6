// Durability as the file system sees it, not only as a killed process
// leaves it: the real programs run with a preloaded library that records
// each fsync, rename and unlink and can make a chosen fsync fail. A writer
// that renames without flushing passes every kill test; here it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "HostProcess.h"
#include "pdbstore/HandheldCommit.h"

namespace robust {
namespace {

struct Call {
  std::string what;  // "fsync", "failed-fsync", "rename" or "unlink"
  std::string path;  // rename: the old name
  std::string to;    // rename: the new name
};

std::vector<Call> readCalls(const std::string& path) {
  std::vector<Call> calls;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Call call;
    fields >> call.what >> call.path >> call.to;
    calls.push_back(call);
  }
  return calls;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// How many syncs a HotSync.log tells of.
size_t syncsIn(const std::string& log) {
  size_t count = 0;
  for (size_t at = log.find("=== HotSync of"); at != std::string::npos;
       at = log.find("=== HotSync of", at + 1))
    ++count;
  return count;
}

class Durability : public HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    // The paths the watcher records are resolved ones.
    dir_.write("handheld/.keep", "");
    handheld_ = fs::canonical(dir_.path() + "/handheld").string();
    fs::remove(handheld_ + "/.keep");
    userDir_ = fs::canonical(home_).string() + "/" + kUser;
  }
  // The environment that watches a program, failing fsyncs of failing.
  std::vector<std::string> watched(const std::string& log, const std::string& failing = "") {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" FSYNC_WATCH_LIB, "ORVEND_WATCH_LOG=" + log,
            "ORVEND_FAIL_FSYNC=" + failing,
            // A sanitized program wants its runtime first; the watcher is plain C.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  }
  std::string lastOut() { return readFile(dir_.path() + "/last.out"); }

  std::string handheld_, userDir_;
};

// The temporary that the history record renamed into place last before
// calls[end] was written and flushed as.
std::string lastHistoryTemporary(const std::vector<Call>& calls, size_t end) {
  for (size_t k = end; k-- > 0;) {
    if (calls[k].what == "rename" && calls[k].to.find("/history/") != std::string::npos)
      return calls[k].path;
  }
  return "";
}

// Every file that replaces another was flushed before its rename, and its
// folder after it; the commit journal's removal is flushed too, and so is
// HotSync.log (and, when it is new, its folder) and a handheld folder the
// sync made. Checked for the registry
// (orvendreg), the preferences (hotsync configure) and a sync's databases,
// preferences, last sync and log.
TEST_F(Durability, EveryReplacedFileIsFlushedBeforeItsRenameAndItsFolderAfter) {
  // One record of calls per program run: a flush counts only in the run
  // that needs it.
  std::vector<std::vector<Call>> runs;
  const auto watchedRun = [&](const std::vector<std::string>& argv) {
    const std::string log = dir_.path() + "/calls" + std::to_string(runs.size());
    EXPECT_EQ(run(argv, watched(log)), 0) << lastErr();
    runs.push_back(readCalls(log));
  };
  watchedRun({ORVENDREG_BIN});
  watchedRun({HOTSYNC_BIN, "--user", kUser, "configure", "Orvd", "--choose",
              "desktop-overwrites-handheld"});
  listModels("old", 3, 4);
  fs::remove(handheld_);
  watchedRun(syncArgs(handheld_));  // makes HotSync.log and the handheld folder
  listModels("new", 2, 3);
  watchedRun(syncArgs(handheld_));

  std::vector<std::string> replaced;
  for (const std::vector<Call>& calls : runs) {
    const auto flushedAt = [&](const std::string& path, size_t from, size_t to) {
      for (size_t k = from; k < to; ++k)
        if (calls[k].what == "fsync" && calls[k].path == path) return true;
      return false;
    };
    for (size_t i = 0; i < calls.size(); ++i) {
      const Call& c = calls[i];
      SCOPED_TRACE(c.what + " " + c.path + " " + c.to);
      if (c.what == "rename") {
        // The previous trace is moved aside only to be removed: not kept data.
        if (c.to.ends_with(".old")) continue;
        const std::string name = c.to.substr(c.to.rfind('/') + 1);
        // A staged file taking the name that carries its checksum replaces
        // nothing; it is flushed under that name.
        if (pdbstore::isStagedFileName(name)) continue;
        const bool historyRecord = c.to.find("/history/") != std::string::npos;
        replaced.push_back(historyRecord ? "history record" : name);
        // last-sync.json is a second name of the sync's history record,
        // flushed under that name.
        const std::string flushed =
            name == "last-sync.json" && c.path.ends_with(".new")
                ? lastHistoryTemporary(calls, i)
                : c.path;
        EXPECT_TRUE(flushedAt(flushed, 0, i)) << "renamed unflushed";
        EXPECT_TRUE(flushedAt(folderOf(c.to), i + 1, calls.size())) << "folder never flushed";
      }
      if (c.what == "unlink" && c.path.ends_with(pdbstore::kCommitJournalName)) {
        EXPECT_TRUE(flushedAt(folderOf(c.path), i + 1, calls.size())) << "folder never flushed";
      }
    }
  }
  // Every kind of file was seen, so the checks above were not empty.
  std::sort(replaced.begin(), replaced.end());
  replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
  std::vector<std::string> expected = {pdbstore::kCommitJournalName, "conduits.json",
                                       "history record", "last-sync.json", "preferences.json"};
  for (const std::string& db : kDatabases) expected.push_back(fileOf(db));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replaced, expected);

  // The handheld folder made by the first sync is flushed into its parent.
  EXPECT_TRUE(std::any_of(runs[2].begin(), runs[2].end(), [&](const Call& c) {
    return c.what == "fsync" && c.path == folderOf(handheld_);
  })) << "the new handheld folder's name may not last";

  // HotSync.log: flushed at the end of each sync, and its folder after the
  // sync that made it.
  const std::string hotSyncLog = userDir_ + "/HotSync.log";
  for (size_t r : {size_t(2), size_t(3)}) {
    SCOPED_TRACE("sync " + std::to_string(r - 1));
    const std::vector<Call>& calls = runs[r];
    const auto isLogFlush = [&](const Call& c) {
      return c.what == "fsync" && c.path == hotSyncLog;
    };
    const auto flush = std::find_if(calls.begin(), calls.end(), isLogFlush);
    ASSERT_NE(flush, calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isLogFlush), 1);
    if (r == 2) {
      EXPECT_TRUE(std::any_of(flush + 1, calls.end(), [&](const Call& c) {
        return c.what == "fsync" && c.path == userDir_;
      })) << "the new log's name may not last";
    }
  }
}

// A flush that fails: of a staged database (its close fails), of the commit
// journal or of the handheld folder (the whole old set stays either way), or
// of the host's own files. Each failure is said on standard error with the path,
// and the exit status is 1; nothing is left half done in the folder.
TEST_F(Durability, AFailedFlushKeepsTheOldSetAndSaysSo) {
  listModels("old", 3, 4);
  ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  const auto oldSet = snapshot(handheld_);
  listModels("new", 2, 3);
  const std::string ref = dir_.path() + "/ref";
  restore(oldSet, ref);
  ASSERT_EQ(run(syncArgs(ref)), 0) << lastErr();
  const auto newSet = snapshot(ref);

  struct Case {
    const char* what;
    std::string failing;  // ORVEND_FAIL_FSYNC
    int newDatabases;     // how many of the five, from Th01 on, take the new models
    std::vector<std::string> said;
    std::string finished;  // how HotSync.log's part of the sync ends
    // A choice for the next sync first, for the sync to use up: a sync that
    // changes no preference does not write them.
    bool choiceFirst = false;
  };
  const Case cases[] = {
      {"a staged database",
       ".Orvend-Th03.pdb.",
       0,
       {"conduit Orvd returned 16641 (closeHandheldDatabase: " + handheld_ +
        "/Orvend-Th03.pdb: writing its new content: cannot flush: Input/output error)"},
       "failed, the handheld is as it was: closeHandheldDatabase of Orvend-Th03 returned 16641 (" +
           handheld_ +
           "/Orvend-Th03.pdb: writing its new content: cannot flush: Input/output error) (exit "
           "status 1)"},
      {"the commit journal",
       ".orvend-commit.journal.",
       0,
       {"the HotSync could not be completed: handheld folder " + handheld_ +
        ": cannot record the new set of databases (in " + handheld_ +
        "/.orvend-commit.journal): cannot flush: Input/output error; the handheld keeps the "
        "databases it had"},
       "cannot flush: Input/output error; the handheld keeps the databases it had (exit status "
       "1)"},
      {"the handheld folder",
       "=" + handheld_,
       0,
       {"the HotSync could not be completed: " + handheld_ +
        ": cannot flush the handheld folder: Input/output error; the handheld keeps the "
        "databases it had"},
       "failed, the handheld is as it was: " + handheld_ +
           ": cannot flush the handheld folder: Input/output error; the handheld keeps the "
           "databases it had (exit status 1)"},
      {"HotSync.log",
       "/HotSync.log",
       5,
       {"cannot append to " + userDir_ + "/HotSync.log"},
       "every conduit succeeded"},
      // The sync is logged all the same.
      {"the preferences",
       "/.preferences.json.",
       5,
       {"cannot write " + userDir_ + "/.preferences.json."},
       "every conduit succeeded",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(oldSet, handheld_);
    const size_t syncsBefore = syncsIn(readFile(userDir_ + "/HotSync.log"));
    std::vector<std::string> sync = syncArgs(handheld_);
    if (c.choiceFirst) {
      ASSERT_EQ(run({HOTSYNC_BIN, "--home", home_, "--user", kUser, "configure", "Orvd",
                     "--choose", "desktop-overwrites-handheld"}),
                0)
          << lastErr();
      sync.resize(sync.size() - 2);  // no --sync-type: the sync takes the choice
    }
    EXPECT_EQ(run(sync, watched(dir_.path() + "/calls", c.failing)), 1);
    for (const std::string& text : c.said)
      EXPECT_NE(lastErr().find(text), std::string::npos) << lastErr();
    const std::string log = readFile(userDir_ + "/HotSync.log");
    EXPECT_EQ(syncsIn(log), syncsBefore + 1) << "this sync is logged";
    EXPECT_TRUE(log.ends_with(c.finished + "\n")) << log.substr(log.rfind("=== finished"));
    if (c.newDatabases == 0 && c.said[0].rfind("conduit Orvd", 0) != 0) {
      // The commit failed, not the conduit: its failure is not the conduit's.
      EXPECT_EQ(lastErr().find("conduit Orvd"), std::string::npos) << lastErr();
      EXPECT_NE(lastOut().find("[outcome] Orvd (Orvend.Models): did its part, but nothing was "
                               "kept"),
                std::string::npos)
          << lastOut();
    }
    const auto now = snapshot(handheld_);
    EXPECT_EQ(now.size(), kDatabases.size()) << "something was left behind";
    for (int db = 0; db < 5; ++db) {
      const std::string& file = fileOf(kDatabases[db]);
      EXPECT_EQ(now.at(file), db < c.newDatabases ? newSet.at(file) : oldSet.at(file)) << file;
    }
  }
}

}  // namespace
}  // namespace robust
