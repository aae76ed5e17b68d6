// What a sync must leave alone, and what must stop it before it starts, met
// through the real hotsync: a conduit of someone else's that fails after a
// write, a user's own dot-files in the handheld folder, a file system with
// almost no room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostProcess.h"
#include "condmgr/ConduitManager.h"

namespace robust {
namespace {

class UserFilesAndLimits : public HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    handheld_ = dir_.path() + "/handheld";
    listModels("old", 2, 3);
    ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
    old_ = snapshot(handheld_);
    listModels("new", 1, 2);
  }
  std::string lastOut() { return readFile(dir_.path() + "/last.out"); }

  std::string handheld_;
  std::map<std::string, std::string> old_;
};

// A conduit (a small one of the tests', not Orvend's) that purges and writes
// a record of Orvend-Th01 and then returns 1 leaves the handheld as it was.
TEST_F(UserFilesAndLimits, AConduitThatWritesAndReturnsOneLeavesTheHandheldAsItWas) {
  setenv("HOTSYNC_HOME", home_.c_str(), 1);
  ASSERT_EQ(CmSetConduitLibrary("Orvd", FAILING_CONDUIT_LIB), 0);
  unsetenv("HOTSYNC_HOME");
  EXPECT_EQ(run(syncArgs(handheld_)), 1) << lastErr();
  EXPECT_EQ(snapshot(handheld_), old_);
  EXPECT_NE(lastOut().find("[outcome] Orvd ("), std::string::npos) << lastOut();
  EXPECT_NE(lastErr().find("returned 1"), std::string::npos) << lastErr();
}

// Files of the user's own in the handheld folder, also ones whose names look
// like what a commit stages, are neither removed nor changed by a sync.
TEST_F(UserFilesAndLimits, AUsersOwnDotFilesSurviveASync) {
  const std::vector<std::string> own = {".notes.tmp", ".Orvend-Th01.pdb.mine.12345678.staged",
                                        ".Orvend-Th01.pdb.staged", ".orvend-commit.journal.mine"};
  for (const std::string& name : own) writeFile(handheld_ + "/" + name, "mine: " + name);
  ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  const std::map<std::string, std::string> after = snapshot(handheld_);
  for (const std::string& name : own) {
    ASSERT_EQ(after.count(name), 1u) << name;
    EXPECT_EQ(after.at(name), "mine: " + name);
  }
  EXPECT_NE(after.at(fileOf("Orvend-Th01")), old_.at(fileOf("Orvend-Th01")));  // it did sync
}

// A file system with three free blocks has no room for five new databases:
// the sync is refused before any conduit runs, saying so.
TEST_F(UserFilesAndLimits, AFolderWithThreeFreeBlocksIsRefusedAtTheStart) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> env = {
      "LD_PRELOAD=" FSYNC_WATCH_LIB, "ORVEND_FREE_BLOCKS=3",
      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  const int status = run(syncArgs(handheld_), env);
  EXPECT_NE(status, 0);
  EXPECT_NE(lastErr().find("handheld folder " + handheld_), std::string::npos) << lastErr();
  EXPECT_NE(lastErr().find(" is full: its file system has "), std::string::npos) << lastErr();
  EXPECT_EQ(lastOut().find("[start]"), std::string::npos) << "no conduit ran:\n" << lastOut();
  EXPECT_EQ(snapshot(handheld_), old_);
}

}  // namespace
}  // namespace robust
