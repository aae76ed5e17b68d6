/*
 * Checks fault plans, texts such as "write:Orvend-Th02#3=1" that make chosen sync calls return a
 * chosen code. The FaultPlanText tests parse plans and count calls on a plan object, with no
 * database involved. The FaultPlan tests install a plan in a running session, make handheld calls
 * and look at the codes, at what is still open and at the database files. A session restart
 * commits what the closes kept and also drops the plan, so a test restarts before it reads the
 * outcome from a file, and installs again for a further plan.
 */
#include "FaultPlan.h"
#include "SyncTestSupport.h"

using namespace synctest;
using syncmgr::FaultEntry;
using syncmgr::SyncOp;

namespace {

// Starts each test from a committed Orvend-Th02 holding p1, p2 and p3. Its file bytes stay in
// before_, so a test can show that a fault changed nothing by comparing whole files.
class FaultPlan : public HandheldTest {
 protected:
  void SetUp() override {
    HandheldTest::SetUp();
    ASSERT_EQ(refill("Orvend-Th02", "Th02", {"p1", "p2", "p3"}), 0);
    // The refill reaches the file only when its session ends, so the restart must come before the
    // bytes are read.
    restartSession();
    before_ = readFile(pathOf("Orvend-Th02"));
  }
  void install(const std::string& plan) {
    std::string error;
    ASSERT_EQ(syncmgr::installFaultPlan(plan, &error), 0) << error;
  }
  std::string before_;
};

}  // namespace

// The suite is not named after the fixture because gtest refuses TEST and TEST_F under one suite
// name.
TEST(FaultPlanText, ParsesEntries) {
  std::vector<FaultEntry> entries;
  std::string error;
  // The plan mixes the accepted forms: a space before an entry, a comma after the last,
  // hexadecimal and negative codes, and a name that itself holds a colon and a space.
  ASSERT_TRUE(syncmgr::parseFaultPlan(
      " open:Orvend-Th03=16388, write:Orvend-Th02#3=1,register=5,close=0x10004403,"
      "purge:a:b c=-2,",
      &entries, &error))
      << error;
  // The loop below indexes expected by the size of entries, so a sixth entry would read past the
  // array.
  ASSERT_EQ(entries.size(), 5u);
  // An ordinal of 0 stands for an entry without "#n", an empty database for one without a name.
  // The text is the entry as written, less the space around it.
  const FaultEntry expected[] = {
      {SyncOp::Open, "Orvend-Th03", 0, 16388, "open:Orvend-Th03=16388"},
      {SyncOp::Write, "Orvend-Th02", 3, 1, "write:Orvend-Th02#3=1"},
      {SyncOp::Register, "", 0, 5, "register=5"},
      {SyncOp::Close, "", 0, 0x10004403, "close=0x10004403"},
      {SyncOp::Purge, "a:b c", 0, -2, "purge:a:b c=-2"},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].op, expected[i].op) << i;
    EXPECT_EQ(entries[i].database, expected[i].database) << i;
    EXPECT_EQ(entries[i].ordinal, expected[i].ordinal) << i;
    EXPECT_EQ(entries[i].code, expected[i].code) << i;
    EXPECT_EQ(entries[i].text, expected[i].text) << i;
  }
}

TEST(FaultPlanText, RefusesBadEntriesByName) {
  // Each message is a fragment to look for. One bad entry refuses the whole plan, as in the first
  // case, where the open entry is good. Zero is no code to fail with, since the calls return it
  // for success; call numbers start at 1; and the long name has 34 characters against a limit of
  // 31.
  const std::pair<const char*, const char*> cases[] = {
      {"open:X=16388,opne:Y=1", "\"opne:Y=1\""},
      {"write:X", "\"write:X\" has no '=code'"},
      {"write:X=0", "\"write:X=0\" needs a non-zero"},
      {"write:X=abc", "\"write:X=abc\" needs a non-zero"},
      {"write:X=99999999999", "needs a non-zero"},
      {"write:X#0=1", "\"write:X#0=1\" needs a call number"},
      {"write:X#two=1", "needs a call number"},
      {"write:=1", "needs a database name"},
      {"open:0123456789012345678901234567890123=1", "needs a database name of 1 to 31"},
      {"register:X=1", "register and unregister concern none"},
      {"", "names no call to fail"},
      {" , ,", "names no call to fail"},
  };
  for (const auto& [plan, message] : cases) {
    std::string error;
    EXPECT_EQ(syncmgr::installFaultPlan(plan, &error), SYNCERR_BAD_FAULT_PLAN) << plan;
    EXPECT_NE(error.find(message), std::string::npos) << plan << ": " << error;
  }
}

// What never matched a call is told as written: a name of the wrong case,
// an entry after one that takes its calls, a call never made.
TEST(FaultPlanText, TellsTheEntriesThatNeverFired) {
  std::vector<syncmgr::FaultEntry> entries;
  std::string error;
  ASSERT_TRUE(syncmgr::parseFaultPlan(
      "open:orvend-th01=1, open:Orvend-Th01=2,open:Orvend-Th01#1=3, unregister=4", &entries,
      &error));
  syncmgr::FaultPlan plan;
  plan.add(std::move(entries));
  // The first entry differs in case, the second takes the call and gives its code 2, so the third
  // never gets its turn although this is call number 1.
  EXPECT_EQ(plan.countCall(SyncOp::Open, "Orvend-Th01"), 2);
  EXPECT_EQ(plan.unfired(), (std::vector<std::string>{"open:orvend-th01=1",
                                                     "open:Orvend-Th01#1=3", "unregister=4"}));
  // Firing the unregister entry takes it off the list and leaves the two open entries.
  EXPECT_EQ(plan.countCall(SyncOp::Unregister, ""), 4);
  EXPECT_EQ(plan.unfired().size(), 2u);
}

TEST_F(FaultPlan, EachFaultReturnsItsCodeAndLeavesTheHandheldAlone) {
  struct Case {
    const char* plan;
    int32_t result;  // of refill
    int failures;    // purge and write failures refill saw
  };
  const Case cases[] = {
      {"open:Orvend-Th02=16388", 16388, 0},
      {"open=268461072", 268461072, 0},
      {"purge:Orvend-Th02=3", 0, 1},  // no write follows; the close changes nothing
      {"close:Orvend-Th02=7", 7, 0},
      {"open:Orvend-Th01=1", 0, 0},  // another database: no effect
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    install(c.plan);
    int failures = -1;
    EXPECT_EQ(refill("Orvend-Th02", "Th02", {"n1", "n2"}, &failures), c.result);
    // The two cases whose open fails are not held to a failure count.
    if (c.result != 16388 && c.result != 268461072) {
      EXPECT_EQ(failures, c.failures);
    }
    EXPECT_TRUE(syncmgr::openDatabaseNames().empty());
    if (c.result != 0 || c.failures != 0) {
      EXPECT_NE(syncmgr::lastSyncFailure().find("fault plan"), std::string::npos);
    }
    restartSession();  // what the session kept becomes the handheld's; the plan goes
    if (c.result == 0 && c.failures == 0) {
      EXPECT_EQ(recordsOf("Orvend-Th02"), (std::vector<std::string>{"n1", "n2"}));
      // This case replaced the records, so the fixture's are put back. The bytes are read again
      // because another refill moves the modification number and the record IDs on, even with the
      // same records.
      ASSERT_EQ(refill("Orvend-Th02", "Th02", {"p1", "p2", "p3"}), 0);
      restartSession();
      before_ = readFile(pathOf("Orvend-Th02"));
    } else {
      EXPECT_EQ(readFile(pathOf("Orvend-Th02")), before_);
    }
  }
}

TEST_F(FaultPlan, FaultedCreateMakesNothing) {
  install("create:Orvend-Th05=5");
  EXPECT_EQ(refill("Orvend-Th05", "Th05", {"m"}), 5);
  EXPECT_FALSE(std::filesystem::exists(pathOf("Orvend-Th05")));
  EXPECT_TRUE(syncmgr::openDatabaseNames().empty());
}

// The plan fails any close, yet the second one reports a bad handle instead of 9: the first had
// already given the handle up. The purge gives the session a change to lose, and the unchanged
// file shows it was lost.
TEST_F(FaultPlan, FaultedCloseStillClosesTheHandle) {
  install("close=9");
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("Orvend-Th02", 0, &handle, kOpenModeReadWrite), 0);
  ASSERT_EQ(purgeHandheldDatabase(handle), 0);
  EXPECT_EQ(closeHandheldDatabase(handle), 9);
  EXPECT_EQ(closeHandheldDatabase(handle), SYNCERR_REMOTE_BAD_ARG);
  restartSession();
  EXPECT_EQ(readFile(pathOf("Orvend-Th02")), before_);
}

// The n-th write fails alone: the first, a middle and the last of three.
TEST_F(FaultPlan, NumberedWriteFaultHitsOnlyThatWrite) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"write:Orvend-Th02#1=1", {"w2", "w3"}},
      {"write:Orvend-Th02#2=1", {"w1", "w3"}},
      {"write:Orvend-Th02#3=1", {"w1", "w2"}},
      {"write:Orvend-Th02=1", {}},
  };
  for (const auto& [plan, kept] : cases) {
    SCOPED_TRACE(plan);
    restartSession();  // counts start again with the session
    install(plan);
    int failures = 0;
    ASSERT_EQ(refill("Orvend-Th02", "Th02", {"w1", "w2", "w3"}, &failures), 0);
    // With write 2 faulted, w1 and w3 are kept and 3 - 2 = 1 failure is seen; the plan without a
    // number fails 3 - 0 = 3.
    EXPECT_EQ(failures, int(3 - kept.size()));
    restartSession();
    EXPECT_EQ(recordsOf("Orvend-Th02"), kept);
  }
}

TEST_F(FaultPlan, UnnamedNumberedFaultCountsAcrossDatabases) {
  restartSession();  // the set-up's writes counted in the first session
  install("write#3=1");
  int failures = 0;
  ASSERT_EQ(refill("Orvend-Th01", "Th01", {"a", "b"}, &failures), 0);
  EXPECT_EQ(failures, 0);
  // Writes a and b were numbers 1 and 2, so c is the third and fails, while d is the fourth and
  // goes through.
  ASSERT_EQ(refill("Orvend-Th03", "Th03", {"c", "d"}, &failures), 0);
  EXPECT_EQ(failures, 1);
  restartSession();
  EXPECT_EQ(recordsOf("Orvend-Th03"), std::vector<std::string>{"d"});
}

TEST_F(FaultPlan, RegisterAndUnregisterFaults) {
  install("register=5,unregister=9");
  ConduitHandle second = 0;
  EXPECT_EQ(registerWithSyncManager(&second), 5);
  // conduit_ was registered before the plan was installed, so the register fault above does not
  // touch it.
  EXPECT_EQ(unregisterFromSyncManager(conduit_), 9);
  DatabaseHandle handle = 0;
  EXPECT_EQ(openHandheldDatabase("Orvend-Th02", 0, &handle, kOpenModeReadWrite),
            SYNCERR_COMM_NOT_INIT)
      << "a faulted unregister still ends the registration";
}

TEST_F(FaultPlan, EndSessionDropsThePlan) {
  // Left in force, this plan would fail the open inside the refill below.
  install("open=1");
  restartSession();
  EXPECT_EQ(refill("Orvend-Th02", "Th02", {"x"}), 0);
}
