// The texts the transfer logs, read back by the HotSync host's own review of
// them (platform/host's ModelFileReport): both take them from
// transfer/LogTexts.h, and this breaks when either side stops doing so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ModelFileReport.h"
#include "TestLoader.h"
#include "support/RecordingSyncManager.h"
#include "support/TempFolder.h"
#include "transfer/ModelTables.h"
#include "transfer/TransferDriver.h"

namespace {

using orvend::PendingModel;
using support::RecordingSyncManager;

class LogTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingSyncManager::instance().reset();
    testloader::clear();
  }
  std::string file(const std::string& name) {
    return testloader::writeFile(folder_.file(name), "<m/>");
  }
  // Runs a transfer of list and reviews what it logged as the host does.
  host::ModelFileTally transferAndReview(const std::string& list) {
    testloader::writeFile(folder_.file("XMLFiles.txt"), list);
    SyncRunProperties props{};
    props.syncType = kSyncTypeDesktopOverwritesHandheld;
    std::snprintf(props.folderPath, sizeof props.folderPath, "%s/", folder_.path().c_str());
    orvend::runTransfer(props);
    texts_.clear();
    for (const auto& e : RecordingSyncManager::instance().logEntries()) texts_.push_back(e.text);
    notes_.assign(texts_.size(), {});
    return host::reviewModelFiles(texts_, {}, {}, &notes_);
  }

  testsupport::TempFolder folder_{"orvend-log-texts"};
  std::vector<std::string> texts_;
  std::vector<host::EntryNote> notes_;
};

TEST_F(LogTextsTest, TheHostTellsWhatEachTransferTextSays) {
  const std::string bare = file("bare.xml"), missing = folder_.file("missing.xml");
  const std::string broken = file("broken.xml");  // no builder: it fails to load
  const std::string later = file("later.xml");
  testloader::define(bare, [](uint16_t, PendingModel&) { return 0; });  // no title: a warning
  const host::ModelFileTally tally = transferAndReview(
      bare + "\n" + missing + "\n" + broken + "\n" + std::string("zero\0byte", 9) + "\n\n" +
      later + "\n" + later + "\n");
  EXPECT_TRUE(tally.reported);
  EXPECT_EQ(tally.withoutModel, std::vector<std::string>{bare});
  EXPECT_EQ(tally.unreadable, 3u);  // missing, broken, the zero byte's line
  EXPECT_EQ(tally.notRead, 2u);
  EXPECT_EQ(tally.listEnd, 5u);
  ASSERT_EQ(tally.unreadLines.size(), 2u);
  EXPECT_EQ(tally.unreadLines[0].line, 6u);
  EXPECT_EQ(tally.unreadLines[0].path, later);
  bool missingTold = false;
  for (size_t i = 0; i < texts_.size(); ++i) {
    if (texts_[i].find(missing) != std::string::npos) {
      missingTold = notes_[i].reason.rfind("The file could not be opened: ", 0) == 0;
    }
  }
  EXPECT_TRUE(missingTold);

  EXPECT_TRUE(transferAndReview("").reported);  // "No models to transfer"

  std::filesystem::remove(folder_.file("XMLFiles.txt"));
  SetUp();
  SyncRunProperties props{};
  std::snprintf(props.folderPath, sizeof props.folderPath, "%s/", folder_.path().c_str());
  orvend::runTransfer(props);
  std::vector<std::string> texts;
  for (const auto& e : RecordingSyncManager::instance().logEntries()) texts.push_back(e.text);
  std::vector<host::EntryNote> notes(texts.size());
  EXPECT_TRUE(host::reviewModelFiles(texts, {}, {}, &notes).listMissing);
}

// The reason of a file the conduit could not open is what opening it said
// when the conduit told of it, not what it says by the time of the report.
TEST_F(LogTextsTest, AnUnopenableFileKeepsTheReasonOfItsMoment) {
  const std::string missing = folder_.file("late.xml");
  transferAndReview(missing + "\n");
  host::UnopenableAtEntry seen;
  for (const std::string& text : texts_) host::noteUnopenable(text, &seen);
  testloader::writeFile(missing, "<m/>");  // there by the time of the report
  notes_.assign(texts_.size(), {});
  host::reviewModelFiles(texts_, {}, seen, &notes_);
  ASSERT_FALSE(notes_.empty());
  EXPECT_EQ(notes_[0].reason.rfind("The file could not be opened: No such file or directory", 0), 0u)
      << notes_[0].reason;
}

// A file refused for its content: counted once, with the entry that closes
// its refusal.
TEST_F(LogTextsTest, ARefusedFileIsCountedOnce) {
  const std::string m = file("m.xml");
  testloader::define(m, [](uint16_t, PendingModel& p) {
    for (int i = 0; i < 35; ++i) testloader::addVariable(p, "c", orvend::kInputContinuous);
    testloader::addVariable(p, "v", orvend::kInputPulldown);
    return 0;
  });
  std::string list;
  for (int i = 0; i < 656; ++i) list += m + "\n";
  const host::ModelFileTally tally = transferAndReview(list);
  EXPECT_EQ(tally.refused, 2u);
  EXPECT_EQ(tally.unreadable, 0u);
}

}  // namespace
