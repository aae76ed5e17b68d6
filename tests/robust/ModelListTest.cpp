// Model lists a user can write by hand or by a script: longer than the list
// buffer was first made for, CR LF line ends, no final line end, paths past
// the platform's limits, the same file twice, a zero byte.
#include <gtest/gtest.h>
#include <limits.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RobustSupport.h"

namespace robust {
namespace {

namespace fs = std::filesystem;

// modelNumber and title of each Th01 record.
std::vector<std::pair<int, std::string>> models(const std::string& handheld) {
  std::vector<std::pair<int, std::string>> out;
  for (const std::string& r : recordsOf(handheld, "Orvend-Th01")) {
    if (r.size() < 7) continue;
    out.emplace_back((uint8_t(r[0]) << 8) | uint8_t(r[1]), std::string(r.c_str() + 6));
  }
  return out;
}

class ModelList : public testing::Test {
 protected:
  SyncOutcome sync(const std::string& list) {
    dir_.write("conduit/XMLFiles.txt", list);
    return runSync(dir_.path() + "/conduit/", handheld());
  }
  std::string handheld() const { return dir_.path() + "/handheld"; }
  std::string model(const std::string& tag) { return dir_.write(tag + ".xml", modelXml(tag)); }
  ScratchDir dir_;
};

TEST_F(ModelList, LongerThanTheOldBufferLoadsEveryLine) {
  std::string list;
  std::vector<std::pair<int, std::string>> want;
  for (int i = 1; list.size() <= 4000; ++i) {
    list += model("model" + std::to_string(i)) + "\n";
    want.emplace_back(i, "model" + std::to_string(i));
  }
  SyncOutcome out = sync(list);
  ASSERT_EQ(out.result, 0) << out.logText();
  EXPECT_TRUE(out.errors().empty()) << out.logText();
  EXPECT_EQ(models(handheld()), want);
}

// Two files that each fit but together would pass a database's 65,535
// records: the second is refused as a whole, and a later small one still
// loads as model 2.
TEST_F(ModelList, AFileThatWouldOverflowATableIsRefusedWhole) {
  std::string rows;
  for (int r = 0; r < 40000; ++r) rows += "<row n=\"1\">1</row>";
  const std::string tall =
      "<linLogModel title=\"tall\"><matrix>" + rows + "</matrix></linLogModel>";
  std::string first = dir_.write("tall1.xml", tall), second = dir_.write("tall2.xml", tall);
  std::string small = model("small");
  SyncOutcome out = sync(first + "\n" + second + "\n" + small + "\n");
  ASSERT_EQ(out.result, 0) << out.logText();
  EXPECT_EQ(models(handheld()),
            (std::vector<std::pair<int, std::string>>{{1, "tall"}, {2, "small"}}));
  EXPECT_TRUE(out.logged("Error reading XML file: " + second)) << out.logText();
  EXPECT_EQ(recordsOf(handheld(), "Orvend-Th05").size(), 40000u + 3u);
}

TEST_F(ModelList, CrLfAndAMissingFinalLineEndReadAsPlainLines) {
  std::string a = model("a"), b = model("b");
  SyncOutcome lf = sync(a + "\n" + b + "\n");
  ASSERT_EQ(lf.result, 0);
  auto plain = snapshot(handheld());
  for (const std::string& list : {a + "\r\n" + b + "\r\n", a + "\n" + b, a + "\r\n" + b}) {
    fs::remove_all(handheld());
    SyncOutcome out = sync(list);
    EXPECT_EQ(out.result, 0) << out.logText();
    EXPECT_EQ(snapshot(handheld()), plain);
  }
}

TEST_F(ModelList, TheSameFileTwiceIsTwoModels) {
  std::string a = model("twice");
  SyncOutcome out = sync(a + "\n" + a + "\n");
  ASSERT_EQ(out.result, 0) << out.logText();
  EXPECT_EQ(models(handheld()),
            (std::vector<std::pair<int, std::string>>{{1, "twice"}, {2, "twice"}}));
  // Each copy has its own value lists: 101.. for model 1, 201.. for model 2.
  std::vector<std::string> items = recordsOf(handheld(), "Orvend-Th06");
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(items[0].substr(0, 2), std::string("\0\x65", 2));
  EXPECT_EQ(items[9].substr(0, 2), std::string("\0\xC9", 2));
}

TEST_F(ModelList, UnusablePathsAreReportedAndTheRestLoad) {
  std::string a = model("a"), b = model("b");
  std::string tooLong = dir_.path() + "/" + std::string(PATH_MAX + 100, 'x') + ".xml";
  std::string withNul = dir_.path() + std::string("/a.xml\0tail", 11);
  SyncOutcome out = sync(a + "\n" + tooLong + "\n" + withNul + "\n" + b + "\n");
  ASSERT_EQ(out.result, 0) << out.logText();
  EXPECT_EQ(models(handheld()), (std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}}));
  ASSERT_EQ(out.errors().size(), 2u) << out.logText();
  EXPECT_EQ(out.errors()[0].rfind("Error reading XML file: " + dir_.path() + "/xxx", 0), 0u);
  EXPECT_NE(out.errors()[1].find("zero byte"), std::string::npos);
}

// A path past the 259 characters the Windows component took, but which the
// file system takes, still loads.
TEST_F(ModelList, APathPastTheOldComponentLimitLoads) {
  std::string deep = dir_.path();
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  std::string path = deep + "/deep.xml";
  fs::create_directories(deep);
  writeFile(path, modelXml("deep"));
  SyncOutcome out = sync(path + "\n");
  ASSERT_EQ(out.result, 0) << out.logText();
  EXPECT_EQ(models(handheld()), (std::vector<std::pair<int, std::string>>{{1, "deep"}}));
}

TEST_F(ModelList, AFolderPathNearTheLimitStillFindsItsList) {
  std::string folder = dir_.path() + "/";
  while (folder.size() < 240) folder += std::string(20, 'f') + "/";
  folder.resize(240);
  folder.back() = '/';
  fs::create_directories(folder);
  writeFile(folder + "XMLFiles.txt", model("near") + "\n");
  SyncOutcome out = runSync(folder, handheld());
  ASSERT_EQ(out.result, 0) << out.logText();
  EXPECT_EQ(models(handheld()).size(), 1u);
}

}  // namespace
}  // namespace robust
