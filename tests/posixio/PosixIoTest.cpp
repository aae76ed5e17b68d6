#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "posixio/PosixIo.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace posixio;

namespace {

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using testsupport::writeFile;

std::vector<AtomicStage> stagesSeen;
void recordStage(AtomicStage stage, void*) { stagesSeen.push_back(stage); }

TEST(AtomicWrite, ReplacesTheFileThroughEveryStageAndLeavesNoTemporary) {
  testsupport::TempFolder dir("posixio");
  const std::string path = dir.file("prefs.json");
  writeFile(path, "old");
  ::chmod(path.c_str(), 0600);

  AtomicWriteOptions options;
  options.keepExistingMode = true;
  options.onStage = recordStage;
  stagesSeen.clear();
  const std::string bytes(40000, '\0');
  ASSERT_TRUE(writeFileAtomic(path, bytes, options).ok());

  std::string back;
  ASSERT_TRUE(readFile(path, &back).ok());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"prefs.json"});
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(stagesSeen,
            (std::vector<AtomicStage>{
                AtomicStage::TemporaryOpened, AtomicStage::TemporaryHalfWritten,
                AtomicStage::TemporaryFlushed, AtomicStage::Renamed, AtomicStage::Done}));
}

// Each failure names its step and the path it concerns, and leaves the
// folder as it was.
TEST(AtomicWrite, AFailureSaysWhichStepAndRemovesTheTemporary) {
  testsupport::TempFolder dir("posixio");
  fs::create_directory(dir.file("taken"));
  writeFile(dir.file("taken/inside"), "x");

  AtomicWriteFailure failed;
  Status status = writeFileAtomic(dir.file("taken"), "new", {}, &failed);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(failed.step, AtomicStep::Rename);
  EXPECT_EQ(failed.path, dir.file("taken"));
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"taken"});

  status = writeFileAtomic(dir.file("missing/file"), "new", {}, &failed);
  EXPECT_TRUE(status.notFound()) << status.text();
  EXPECT_EQ(failed.step, AtomicStep::CreateTemporary);
  EXPECT_EQ(failed.path.rfind(dir.file("missing/.file."), 0), 0u) << failed.path;
  EXPECT_TRUE(isAtomicTemporaryName(fileNameOf(failed.path)));
}

TEST(MakeDirectories, MakesEachMissingParentAndStopsAtAFileInTheWay) {
  testsupport::TempFolder dir("posixio");
  std::string failedAt;
  ASSERT_TRUE(makeDirectories(dir.file("a/b//c/"), &failedAt).ok());
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  EXPECT_TRUE(makeDirectories(dir.file("a/b"), &failedAt).ok());

  writeFile(dir.file("a/file"), "");
  const Status status = makeDirectories(dir.file("a/file/d/e"), &failedAt);
  EXPECT_EQ(status.code(), ENOTDIR);
  EXPECT_EQ(failedAt, dir.file("a/file"));
}

TEST(ReadFile, ReadsEveryByteAndTellsAMissingFile) {
  testsupport::TempFolder dir("posixio");
  std::string bytes;
  EXPECT_TRUE(readFile(dir.file("none"), &bytes).notFound());
  std::string big(100000, 'x');
  big[5] = '\0';
  writeFile(dir.file("big"), big);
  ASSERT_TRUE(readFile(dir.file("big"), &bytes).ok());
  EXPECT_EQ(bytes, big);
  EXPECT_EQ(readFile(dir.path(), &bytes).code(), EISDIR);
}

TEST(Paths, SplitIntoFolderAndName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  for (const Case& c : {Case{"a/b/c", "a/b", "c"}, Case{"c", ".", "c"}, Case{"/c", "/", "c"}}) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
  }
}

}  // namespace
