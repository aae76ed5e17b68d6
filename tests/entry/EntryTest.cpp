// The entry points in-process, against the recording Sync Manager: what
// OpenConduit logs and registers for each sync type, ConfigureConduit through
// the action dialog's scripted answers, and the application frame's life
// cycle.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "desktopui/AppFrame.h"
#include "desktopui/HotSyncActionDlg.h"
#include "entry/ConduitApp.h"
#include "entry/ConduitExports.h"
#include "support/RecordingSyncManager.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "transfer/ModelLoader.h"

// OpenConduit reaches the loader only through a model list; these tests give
// none that names a file, so any call is a fault.
int32_t orvend::loadModelFile(TransferContext&, const char*, uint16_t) {
  ADD_FAILURE() << "loadModelFile called";
  return 1;
}
// These definitions take the place of the loader's own, so the real loader must not be linked into
// this program as well: each function may be defined only once.
void orvend::expectModelFiles(const TransferContext&, const std::vector<std::string>&) {}
bool orvend::modelFileOpenedAhead(const char*) { return false; }
void orvend::endModelFiles() {}

namespace {

using support::RecordingSyncManager;
using support::SyncOp;

// A conduit folder of its own, with its trailing '/'.
class TempFolder {
 public:
  const std::string& path() const { return path_; }

 private:
  // Must stay declared before path_: members are initialised in declaration order, and path_ is
  // built from folder_.path().
  testsupport::TempFolder folder_{"orvend-entry"};
  std::string path_ = folder_.path() + "/";
};

// The struct starts zeroed and strncpy copies at most one byte less than folderPath holds, so the
// path stays terminated. A longer path would be cut short.
SyncRunProperties runProperties(int32_t syncType, const std::string& folder) {
  SyncRunProperties props{};
  props.syncType = syncType;
  std::strncpy(props.folderPath, folder.c_str(), sizeof props.folderPath - 1);
  return props;
}

class OpenConduitTest : public ::testing::Test {
 protected:
  // The recorder is one instance for the whole process; without the reset a transcript would begin
  // with the lines of earlier tests.
  void SetUp() override { fake().reset(); }
  static RecordingSyncManager& fake() { return RecordingSyncManager::instance(); }
  TempFolder folder;
};

TEST_F(OpenConduitTest, DoNothingLogsOnePlainLineWithoutRegistering) {
  SyncRunProperties props = runProperties(kSyncTypeDoNothing, folder.path());
  EXPECT_EQ(OpenConduit(nullptr, &props), 0);
  // The transcript is compared whole, so this also shows that neither a register nor an unregister
  // took place.
  EXPECT_EQ(fake().transcript(), "log plain \"Orvend - sync configure to Do Nothing\"\n");
}

TEST_F(OpenConduitTest, OtherTypesLogStartAndEndWithoutTransfer) {
  for (int32_t syncType : {0, 1, 2, 4, 5, -1}) {
    SCOPED_TRACE(syncType);
    // SetUp runs once per test, not once per pass, so each type needs its own reset or its
    // transcript would follow that of the type before.
    fake().reset();
    SyncRunProperties props = runProperties(syncType, folder.path());
    EXPECT_EQ(OpenConduit(nullptr, &props), 0);
    EXPECT_EQ(fake().transcript(),
              "register -> 0\n"
              "log start \"\"\n"
              "log end \"Orvend.Models\"\n"
              "unregister -> 0\n");
  }
}

TEST_F(OpenConduitTest, DesktopOverwritesWithoutModelListFails) {
  SyncRunProperties props = runProperties(kSyncTypeDesktopOverwritesHandheld, folder.path());
  // The new folder holds no XMLFiles.txt, so opening the list fails. The conduit must still close
  // its log, with "failed" in place of "end", and unregister.
  EXPECT_EQ(OpenConduit(nullptr, &props), 1);
  EXPECT_EQ(fake().transcript(),
            "register -> 0\n"
            "log start \"\"\n"
            "log error \"Cannot open file with XML descriptions: " +
                folder.path() +
                "XMLFiles.txt \"\n"
                "log failed \"Orvend.Models\"\n"
                "unregister -> 0\n");
}

TEST_F(OpenConduitTest, RefusedRegistrationReturnsItsErrorAndLogsNothing) {
  // One scripted result serves both passes below. The transcript prints it in decimal: 0x400A is
  // 16384 + 10 = 16394.
  fake().scriptResult(SyncOp::Register, "", 0, 0x400A);
  for (int32_t syncType : {0, 3}) {
    SyncRunProperties props = runProperties(syncType, folder.path());
    EXPECT_EQ(OpenConduit(nullptr, &props), 0x400A);
  }
  EXPECT_EQ(fake().transcript(), "register -> 16394\nregister -> 16394\n");
}

TEST_F(OpenConduitTest, PropertiesAreNotWritten) {
  SyncRunProperties props = runProperties(kSyncTypeDesktopOverwritesHandheld, folder.path());
  SyncRunProperties before = props;
  // The result is left unchecked because this call is expected to fail for want of a model list;
  // only the struct matters here.
  OpenConduit(nullptr, &props);
  EXPECT_EQ(std::memcmp(&props, &before, sizeof props), 0);
}

// ConfigureConduit: the stored type preselects an action, the dialog's
// answer comes back as a type and a permanence.
struct ConfigureCase {
  int32_t syncTypeIn;
  int32_t chosenAction;  // desktopui::kKeepPreselected: confirmed without change
  bool setDefault;
  int32_t syncTypeOut;
  // 1 when the answer is made the default, 2 when it holds for the next sync only, 0 after a
  // cancel.
  int32_t permanenceOut;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfigureCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ConfigureCase& c, std::ostream* os) {
  *os << "syncType " << c.syncTypeIn << ", action " << c.chosenAction << ", default "
      << c.setDefault;
}

class ConfigureConduitTest : public ::testing::TestWithParam<ConfigureCase> {};

// Every byte is first set to 0x5A, so permanence starts as 0x5A5A5A5A, which no test expects, and
// a stray write to hostData shows up in hostDataUntouched.
SyncActionPreference preference(int32_t syncType) {
  SyncActionPreference pref;
  std::memset(&pref, 0x5A, sizeof pref);
  pref.syncType = syncType;
  return pref;
}

bool hostDataUntouched(const SyncActionPreference& pref) {
  for (uint8_t byte : pref.hostData) {
    if (byte != 0x5A) return false;
  }
  return true;
}

TEST_P(ConfigureConduitTest, ConfirmedWritesTypeAndPermanence) {
  const ConfigureCase& c = GetParam();
  SyncActionPreference pref = preference(c.syncTypeIn);
  // The answer has to be set before the call, since ConfigureConduit takes it from the dialog
  // while it runs.
  desktopui::setScriptedAnswer(c.chosenAction, c.setDefault);
  EXPECT_EQ(ConfigureConduit(&pref), 0);
  EXPECT_EQ(pref.syncType, c.syncTypeOut);
  EXPECT_EQ(pref.permanence, c.permanenceOut);
  EXPECT_TRUE(hostDataUntouched(pref));
}

constexpr int32_t kKeep = desktopui::kKeepPreselected;

// GoogleTest wants names that are unique in the suite and made of letters, digits and underscores,
// hence "minus" for the sign. {3, kKeep, false} becomes "type3_keep_nextOnly"; the last part keeps
// it apart from the same case with the default set.
std::string caseName(const ::testing::TestParamInfo<ConfigureCase>& info) {
  const ConfigureCase& c = info.param;
  // Widened before negating because -INT32_MIN does not fit in an int32_t; that case is named
  // "minus2147483648".
  std::string in = c.syncTypeIn < 0 ? "minus" + std::to_string(-int64_t(c.syncTypeIn))
                                    : std::to_string(c.syncTypeIn);
  std::string action = c.chosenAction == kKeep ? "keep" : "choose" + std::to_string(c.chosenAction);
  return "type" + in + "_" + action + (c.setDefault ? "_default" : "_nextOnly");
}

// Confirming without change can still rewrite the stored type: 1 comes back as 0, and 4, 5, 7 and
// negative values come back as 6. Only 0, 2, 3 and 6 come back as they were.
INSTANTIATE_TEST_SUITE_P(
    SyncTypeToAction, ConfigureConduitTest,
    ::testing::Values(
        // Confirmed without change: syncType -> action -> syncType.
        ConfigureCase{0, kKeep, true, 0, 1}, ConfigureCase{1, kKeep, true, 0, 1},
        ConfigureCase{2, kKeep, false, 2, 2}, ConfigureCase{3, kKeep, true, 3, 1},
        ConfigureCase{3, kKeep, false, 3, 2}, ConfigureCase{4, kKeep, true, 6, 1},
        ConfigureCase{5, kKeep, true, 6, 1}, ConfigureCase{6, kKeep, false, 6, 2},
        ConfigureCase{7, kKeep, true, 6, 1}, ConfigureCase{-1, kKeep, true, 6, 1},
        ConfigureCase{INT32_MIN, kKeep, true, 6, 1}),
    caseName);

// Actions 0, 1, 2 and 3 give types 0, 3, 2 and 6, and the unknown action 9 gives 6. Each case
// starts from a type other than the expected one, so leaving the type alone would fail.
INSTANTIATE_TEST_SUITE_P(ActionToSyncType, ConfigureConduitTest,
                         ::testing::Values(ConfigureCase{6, 0, true, 0, 1},
                                           ConfigureCase{0, 1, false, 3, 2},
                                           ConfigureCase{0, 2, true, 2, 1},
                                           ConfigureCase{0, 3, false, 6, 2},
                                           ConfigureCase{0, 9, true, 6, 1}),
                         caseName);

TEST(ConfigureConduitCancel, CancelledLeavesTypeAndClearsPermanence) {
  for (int32_t syncType : {0, 3, 6}) {
    SyncActionPreference pref = preference(syncType);
    // Set to a valid nonzero value so that the 0 expected below can only come from the call.
    pref.permanence = 1;
    desktopui::setScriptedCancel();
    EXPECT_EQ(ConfigureConduit(&pref), -1);
    EXPECT_EQ(pref.syncType, syncType);
    EXPECT_EQ(pref.permanence, 0);
    EXPECT_TRUE(hostDataUntouched(pref));
  }
}

// Without a terminal and without a scripted answer the dialog cannot be
// shown, which counts as not confirmed. The child leaves its session so
// that it has no controlling terminal.
TEST(ConfigureConduitCancel, DialogThatCannotShowCountsAsCancelled) {
  // Scripted answers outlive a test, and the child would inherit one through fork.
  desktopui::clearScriptedAnswer();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    SyncActionPreference pref = preference(3);
    pref.permanence = 2;
    int32_t rc = ConfigureConduit(&pref);
    // A failed expectation in the child would not reach the parent, so the outcome travels as the
    // exit status. _exit also keeps the child from flushing output buffers copied from the parent
    // or running its exit handlers.
    _exit(rc == -1 && pref.syncType == 3 && pref.permanence == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_TRUE(testsupport::waitChild(child, &status, "ConfigureConduit without a terminal"));
  // The exit status means something only if the child exited by itself; one killed by a signal
  // fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The library's load ran InitInstance once, which readied the dialogs once;
// every export leaves the caller's module state current.
TEST(ConduitLifeCycle, LoadInitialisedOnceAndExportsRestoreModuleState) {
  EXPECT_TRUE(orvend::conduitReady());
  // The count covers the whole process, so it also shows that exports called by earlier tests did
  // not initialise again.
  EXPECT_EQ(orvend::ConduitApp::initInstanceCalls(), 1u);
  EXPECT_EQ(desktopui::desktopDialogsInitCalls(), 1u);

  desktopui::ModuleState caller{"caller"};
  desktopui::ModuleStateGuard callerGuard(caller);
  char name[16];
  uint32_t size = sizeof name;
  InfoRequest request{1, 80, {}};
  GetConduitName(name, sizeof name);
  GetConduitVersion();
  GetConduitInfo(0, &request, name, &size);
  desktopui::setScriptedCancel();
  SyncActionPreference pref{};
  ConfigureConduit(&pref);
  // Checked while callerGuard is still in scope; an export that left another state current would
  // show up as a different pointer.
  EXPECT_EQ(desktopui::currentModuleState(), &caller);
}

// A library whose application did not initialise answers every call with a
// failure and touches nothing.
TEST(ConduitLifeCycle, ExportsFailCleanlyWhenNotInitialised) {
  RecordingSyncManager::instance().reset();
  // The flag is shared by the whole process and must be set back before the test ends. The checks
  // in between are EXPECTs, which do not leave the function, so a failure still reaches that line.
  orvend::conduitModule().ready = false;
  TempFolder folder;
  SyncRunProperties props = runProperties(0, folder.path());
  EXPECT_EQ(OpenConduit(nullptr, &props), kConduitNotReady);
  uint8_t out[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  uint32_t size = 4;
  EXPECT_EQ(GetConduitInfo(1, nullptr, out, &size), kConduitNotReady);
  EXPECT_EQ(out[0], 0xAB);
  SyncActionPreference pref = preference(3);
  // Were this answer used, the type would change from 3 to 0 and the call would return 0.
  desktopui::setScriptedAnswer(0, true);
  EXPECT_EQ(ConfigureConduit(&pref), -1);
  EXPECT_EQ(pref.syncType, 3);
  orvend::conduitModule().ready = true;
  desktopui::clearScriptedAnswer();
  EXPECT_EQ(RecordingSyncManager::instance().transcript(), "");
}

// The frame itself: a refused InitInstance, attaching once, and ExitInstance
// only after a successful start.
class TestApp : public desktopui::WinApp {
 public:
  TestApp(desktopui::ModuleState& module, bool answer) : WinApp(module), answer_(answer) {}
  bool InitInstance() override {
    ++inits;
    // Recorded during the call because attachModule puts the previous state back before it
    // returns.
    seenState = desktopui::currentModuleState();
    return answer_;
  }
  int ExitInstance() override {
    ++exits;
    // Differs from the 0 that detachModule gives when there is nothing to exit, so the test can
    // tell that this value was passed on.
    return 7;
  }
  int inits = 0, exits = 0;
  desktopui::ModuleState* seenState = nullptr;

 private:
  bool answer_;
};

TEST(AppFrame, AttachRunsInitInstanceOnceWithTheModuleStateCurrent) {
  for (bool answer : {true, false}) {
    desktopui::ModuleState module{"test"};
    TestApp app(module, answer);
    desktopui::ModuleState* before = desktopui::currentModuleState();
    EXPECT_EQ(desktopui::attachModule(module), answer);
    // A second attach repeats the first answer, even a refusal, without running InitInstance
    // again.
    EXPECT_EQ(desktopui::attachModule(module), answer);
    EXPECT_EQ(app.inits, 1);
    EXPECT_EQ(app.seenState, &module);
    EXPECT_EQ(module.ready, answer);
    EXPECT_EQ(desktopui::currentModuleState(), before);
    EXPECT_EQ(desktopui::detachModule(module), answer ? 7 : 0);
    EXPECT_EQ(app.exits, answer ? 1 : 0);
    // A second detach gives 0 in both passes, also after the first one returned 7.
    EXPECT_EQ(desktopui::detachModule(module), 0);
  }
}

}  // namespace
