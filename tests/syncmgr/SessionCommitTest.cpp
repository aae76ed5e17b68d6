// What a session keeps: the databases its closes wrote become the handheld's
// together at its end; a cancelled session keeps none; a flush that fails
// keeps the old set and says so.
#include <cerrno>
#include <cstring>
#include <map>

#include "SyncTestSupport.h"
#include "support/CommitSteps.h"

namespace fs = std::filesystem;
using namespace synctest;

namespace {

class SessionCommit : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    ASSERT_EQ(refill("A", "Th01", {"a1", "a2"}), 0);
    ASSERT_EQ(refill("B", "Th02", {"b1"}), 0);
    restartSession();
    oldA_ = readFile(pathOf("A"));
    oldB_ = readFile(pathOf("B"));
  }
  void TearDown() override {
    testsupport::setCommitHookForTesting(nullptr);
    HandheldTest::TearDown();
  }
  // The new set: A and B refilled, C created.
  void writeNewSet() {
    ASSERT_EQ(refill("A", "Th01", {"A"}), 0);
    ASSERT_EQ(refill("B", "Th02", {"B1", "B2"}), 0);
    ASSERT_EQ(refill("C", "Th03", {"C"}), 0);
  }
  bool holdsOldSet() {
    return readFile(pathOf("A")) == oldA_ && readFile(pathOf("B")) == oldB_ &&
           !fs::exists(pathOf("C"));
  }
  std::string oldA_, oldB_;
};

testsupport::CommitStep failingStep;
int failFlush(testsupport::CommitStep step, const std::string&) {
  return step == failingStep ? EIO : 0;
}

}  // namespace

// Inside the session a database reads as the session left it; outside, the
// old set stays until the session ends, and then the whole new set is there.
TEST_F(SessionCommit, ClosedDatabasesBecomeCurrentTogetherAtTheEnd) {
  writeNewSet();
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("B", 0, &handle, kOpenModeReadWrite), 0);
  ASSERT_EQ(writeRecord(handle, "B3"), 0);
  ASSERT_EQ(closeHandheldDatabase(handle), 0);
  DatabaseCreationInfo again = creationInfo("C", "Th03");
  EXPECT_EQ(createHandheldDatabase(&again), SYNCERR_DATABASE_EXISTS);
  EXPECT_TRUE(holdsOldSet());

  std::string error;
  EXPECT_EQ(syncmgr::endSession(&error), 0) << error;
  EXPECT_EQ(recordsOf("A"), std::vector<std::string>{"A"});
  EXPECT_EQ(recordsOf("B"), (std::vector<std::string>{"B1", "B2", "B3"}));
  EXPECT_EQ(recordsOf("C"), std::vector<std::string>{"C"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".orvend-sync.lock", "A.pdb", "B.pdb", "C.pdb"}));
  restartSession();
}

// A cancel request fails the next call and every later one; the session then
// keeps nothing, and the next one works as usual.
TEST_F(SessionCommit, ACancelledSessionKeepsNothing) {
  ASSERT_EQ(refill("A", "Th01", {"A"}), 0);
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("B", 0, &handle, kOpenModeReadWrite), 0);
  syncmgr::requestCancel();
  EXPECT_TRUE(syncmgr::cancelRequested());
  EXPECT_EQ(writeRecord(handle, "x"), SYNCERR_CANCELLED);
  EXPECT_EQ(closeHandheldDatabase(handle), SYNCERR_CANCELLED);
  EXPECT_EQ(refill("C", "Th03", {"C"}), SYNCERR_CANCELLED);
  EXPECT_EQ(syncmgr::lastSyncFailure(), "HotSync cancelled");
  syncmgr::cancelSession();
  EXPECT_FALSE(syncmgr::cancelRequested());
  EXPECT_TRUE(holdsOldSet());
  restartSession();
  EXPECT_EQ(refill("C", "Th03", {"C"}), 0);
}

// An injected flush failure: of a staged file (the close fails, naming the
// file), or of the journal or the folder at the end (the session's end
// fails). Either way the handheld keeps its old set and the failure says so.
TEST_F(SessionCommit, AFailedFlushKeepsTheOldSetAndSaysSo) {
  struct Case {
    const char* what;
    testsupport::CommitStep step;
    int32_t endResult;
  };
  const Case cases[] = {
      {"a staged file", testsupport::CommitStep::StagedFlush, 0},
      {"the folder before the journal", testsupport::CommitStep::StagedFolderFlush,
       SYNCERR_COMMIT_FAILED},
      {"the journal", testsupport::CommitStep::JournalFlush, SYNCERR_COMMIT_FAILED},
      {"the folder with the journal", testsupport::CommitStep::JournalFolderFlush,
       SYNCERR_COMMIT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failingStep = c.step;
    testsupport::setCommitHookForTesting(failFlush);
    if (c.step == testsupport::CommitStep::StagedFlush) {
      EXPECT_EQ(refill("A", "Th01", {"A"}), SYNCERR_STORE_IO);
      EXPECT_NE(syncmgr::lastSyncFailure().find("cannot flush"), std::string::npos)
          << syncmgr::lastSyncFailure();
      EXPECT_NE(syncmgr::lastSyncFailure().find("A.pdb"), std::string::npos);
    } else {
      writeNewSet();
    }
    std::string error;
    EXPECT_EQ(syncmgr::endSession(&error), c.endResult);
    if (c.endResult != 0) {
      EXPECT_NE(error.find(strerror(EIO)), std::string::npos) << error;
      EXPECT_NE(error.find("the handheld keeps the databases it had"), std::string::npos);
    }
    testsupport::setCommitHookForTesting(nullptr);
    EXPECT_TRUE(holdsOldSet());
    restartSession();
    EXPECT_TRUE(holdsOldSet()) << "the next session found nothing to finish";
  }
}

// A commit whose renames fail is left for the next session, which finishes
// it; while the renames still fail, that session cannot start and says the
// commit stays to be taken up again, and the one after it finishes it.
TEST_F(SessionCommit, ACommitLeftByAFailedRenameIsFinishedOnceTheRenamesWork) {
  writeNewSet();
  failingStep = testsupport::CommitStep::RenameStaged;
  testsupport::setCommitHookForTesting(failFlush);
  std::string error;
  EXPECT_EQ(syncmgr::endSession(&error), SYNCERR_COMMIT_UNFINISHED) << error;
  EXPECT_NE(error.find("the next HotSync finishes putting them in place"), std::string::npos)
      << error;

  EXPECT_EQ(syncmgr::beginSession(dir_, &error), SYNCERR_STORE_IO);
  EXPECT_NE(error.find("the interrupted HotSync on " + dir_ + " cannot be finished: "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find(strerror(EIO)), std::string::npos) << error;
  EXPECT_NE(error.find("what it left stays for the next HotSync to settle: mend the cause and "
                       "sync again"),
            std::string::npos)
      << error;
  EXPECT_TRUE(holdsOldSet());

  testsupport::setCommitHookForTesting(nullptr);
  ASSERT_EQ(syncmgr::beginSession(dir_, &error), 0) << error;
  ASSERT_EQ(registerWithSyncManager(&conduit_), 0);
  ASSERT_FALSE(syncmgr::sessionLog().empty());
  EXPECT_EQ(syncmgr::sessionLog().front().text,
            "The interrupted HotSync was finished: its databases are in place");
  EXPECT_EQ(recordsOf("C"), std::vector<std::string>{"C"});
  EXPECT_EQ(recordsOf("A"), std::vector<std::string>{"A"});
}

namespace {

// Every name in dir with the bytes of its file.
std::map<std::string, std::string> folderContents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  if (!fs::exists(dir)) return contents;
  for (const auto& e : fs::directory_iterator(dir)) {
    contents[e.path().filename()] = readFile(e.path());
  }
  return contents;
}

std::vector<std::string> recordBytes(const std::string& name, syncmgr::DatabaseState state) {
  pdbstore::PdbDatabase db;
  std::string error;
  EXPECT_EQ(syncmgr::readSessionDatabase(name, state, &db, &error), 0) << error;
  std::vector<std::string> out;
  for (const pdbstore::PdbRecord& r : db.records) out.push_back(r.bytes);
  return out;
}

}  // namespace

// A dry run sees the databases as a session does (what it wrote, else the
// handheld's) and can tell both apart; the folder is never touched: not
// made, not recovered, not written to, whatever the session writes.
TEST_F(SessionCommit, ADryRunReadsAsASessionAndChangesNothing) {
  syncmgr::endSession();
  // An interrupted commit: the journal lasted, its last folder flush did not.
  failingStep = testsupport::CommitStep::RenamedFolderFlush;
  testsupport::setCommitHookForTesting(failFlush);
  restartSession();
  ASSERT_EQ(refill("A", "Th01", {"a3"}), 0);
  std::string error;
  ASSERT_EQ(syncmgr::endSession(&error), SYNCERR_COMMIT_UNFINISHED) << error;
  testsupport::setCommitHookForTesting(nullptr);
  const auto before = folderContents(dir_);
  ASSERT_TRUE(before.count(pdbstore::kCommitJournalName));

  ASSERT_EQ(syncmgr::beginSession(dir_, &error, syncmgr::SessionMode::DryRun), 0) << error;
  ASSERT_EQ(registerWithSyncManager(&conduit_), 0);
  ASSERT_EQ(syncmgr::sessionLog().size(), 1u);
  EXPECT_NE(syncmgr::sessionLog()[0].text.find("interrupted HotSync"), std::string::npos);
  writeNewSet();
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("B", 0, &handle, kOpenModeReadWrite), 0);
  ASSERT_EQ(writeRecord(handle, "B3"), 0);
  ASSERT_EQ(closeHandheldDatabase(handle), 0);
  DatabaseCreationInfo again = creationInfo("C", "Th03");
  EXPECT_EQ(createHandheldDatabase(&again), SYNCERR_DATABASE_EXISTS);
  EXPECT_EQ(syncmgr::savedDatabaseNames(), (std::vector<std::string>{"A", "B", "C"}));
  using syncmgr::DatabaseState;
  EXPECT_EQ(recordBytes("A", DatabaseState::OnHandheld), std::vector<std::string>{"a3"});
  EXPECT_EQ(recordBytes("A", DatabaseState::AfterSession), std::vector<std::string>{"A"});
  EXPECT_EQ(recordBytes("B", DatabaseState::AfterSession),
            (std::vector<std::string>{"B1", "B2", "B3"}));
  pdbstore::PdbDatabase db;
  EXPECT_EQ(syncmgr::readSessionDatabase("C", DatabaseState::OnHandheld, &db, &error),
            SYNCERR_FILE_NOT_FOUND);
  EXPECT_EQ(folderContents(dir_), before);
  EXPECT_EQ(syncmgr::endSession(&error), 0) << error;
  EXPECT_EQ(folderContents(dir_), before);

  // A handheld folder that is not there stays so.
  const std::string missing = dir_ + "/none";
  ASSERT_EQ(syncmgr::beginSession(missing, &error, syncmgr::SessionMode::DryRun), 0) << error;
  ASSERT_EQ(registerWithSyncManager(&conduit_), 0);
  EXPECT_EQ(refill("A", "Th01", {"A"}), 0);
  EXPECT_EQ(recordBytes("A", DatabaseState::AfterSession), std::vector<std::string>{"A"});
  EXPECT_EQ(syncmgr::endSession(&error), 0) << error;
  EXPECT_FALSE(fs::exists(missing));

  restartSession();  // a session that commits finishes the interrupted one
  EXPECT_EQ(recordsOf("A"), std::vector<std::string>{"a3"});
  EXPECT_FALSE(fs::exists(dir_ + "/" + pdbstore::kCommitJournalName));
}

// A dry run beside an interrupted commit that cannot be finished says so and
// names the way out, reads the files as they are, and sets nothing aside.
TEST_F(SessionCommit, ADryRunTellsACommitThatCannotBeFinished) {
  writeNewSet();
  failingStep = testsupport::CommitStep::RenameStaged;
  testsupport::setCommitHookForTesting(failFlush);
  std::string error;
  ASSERT_EQ(syncmgr::endSession(&error), SYNCERR_COMMIT_UNFINISHED) << error;
  testsupport::setCommitHookForTesting(nullptr);
  std::string staged;
  for (const auto& e : fs::directory_iterator(dir_))
    if (pdbstore::isStagedFileName(e.path().filename().string())) staged = e.path();
  ASSERT_NE(staged, "");
  std::string bytes = readFile(staged);
  bytes[bytes.size() / 2] ^= 1;
  writeFile(staged, bytes);
  const auto before = folderContents(dir_);

  ASSERT_EQ(syncmgr::beginSession(dir_, &error, syncmgr::SessionMode::DryRun, true), 0) << error;
  ASSERT_EQ(syncmgr::sessionLog().size(), 1u);
  const std::string& said = syncmgr::sessionLog()[0].text;
  const std::string start =
      "This dry run reads the database files as they are: a HotSync was interrupted and cannot "
      "be finished: " + staged;
  EXPECT_EQ(said.rfind(start, 0), 0u) << said;
  EXPECT_NE(said.find(pdbstore::kSetAsideAdvice), std::string::npos) << said;
  EXPECT_EQ(syncmgr::endSession(&error), 0) << error;
  EXPECT_EQ(folderContents(dir_), before);
  EXPECT_TRUE(holdsOldSet());
}
