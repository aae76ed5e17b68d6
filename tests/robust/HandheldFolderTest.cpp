// Handheld folders in a bad state: a damaged database file, a folder that
// cannot be written, a disk that fills up mid-sync, a temporary file an
// earlier crash left behind. The databases that were not written stay
// exactly as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "RobustSupport.h"

namespace robust {
namespace {

namespace fs = std::filesystem;

void putU16(std::string* image, size_t at, uint16_t v) {
  (*image)[at] = char(v >> 8);
  (*image)[at + 1] = char(v & 0xFF);
}
void putU32(std::string* image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*image)[at + i] = char(v >> (24 - 8 * i));
}

// The fixed header is 78 bytes; the record count sits at 76, and each entry
// of the record list is 8 bytes: the record's offset (4), attributes (1),
// unique ID (3).
struct Damage {
  const char* name;
  std::string (*apply)(std::string image);
};

const Damage kDamages[] = {
    {"ShortHeader", [](std::string image) { return image.substr(0, 40); }},
    {"Empty", [](std::string) { return std::string(); }},
    {"OffsetsOutOfOrder",
     [](std::string image) {
       uint32_t first = (uint8_t(image[78]) << 24) | (uint8_t(image[79]) << 16) |
                        (uint8_t(image[80]) << 8) | uint8_t(image[81]);
       putU32(&image, 78, first + 4);  // the first record now starts after the second
       putU32(&image, 86, first);
       return image;
     }},
    {"OffsetPastTheEnd",
     [](std::string image) {
       putU32(&image, 86, uint32_t(image.size() + 1000));
       return image;
     }},
    {"RecordCountTooLarge",
     [](std::string image) {
       putU16(&image, 76, 60000);
       return image;
     }},
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class DamagedDatabase : public testing::TestWithParam<Damage> {};

TEST_P(DamagedDatabase, StopsAtItAndLeavesItAndTheLaterOnesAlone) {
  ScratchDir dir;
  std::string handheld = dir.path() + "/handheld";
  dir.write("conduit/XMLFiles.txt", dir.write("old.xml", modelXml("old")) + "\n");
  ASSERT_EQ(runSync(dir.path() + "/conduit/", handheld).result, 0);
  const std::string th03 = handheld + "/" + fileOf("Orvend-Th03");
  const std::string damaged = GetParam().apply(readFile(th03));
  writeFile(th03, damaged);
  auto before = snapshot(handheld);

  dir.write("conduit/XMLFiles.txt", dir.write("new.xml", modelXml("new")) + "\n");
  SyncOutcome out = runSync(dir.path() + "/conduit/", handheld);
  SCOPED_TRACE(out.logText());
  EXPECT_EQ(out.result, 16388);
  ASSERT_EQ(out.errors().size(), 1u);
  EXPECT_EQ(out.errors()[0], "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_NOT_OPEN");
  EXPECT_TRUE(out.left.empty());

  auto after = snapshot(handheld);
  EXPECT_NE(after[fileOf("Orvend-Th01")], before[fileOf("Orvend-Th01")]);
  EXPECT_NE(after[fileOf("Orvend-Th02")], before[fileOf("Orvend-Th02")]);
  EXPECT_EQ(after[fileOf("Orvend-Th03")], damaged);
  EXPECT_EQ(after[fileOf("Orvend-Th05")], before[fileOf("Orvend-Th05")]);
  EXPECT_EQ(after[fileOf("Orvend-Th06")], before[fileOf("Orvend-Th06")]);
  EXPECT_EQ(after.size(), before.size()) << "no temporary may stay behind";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedDatabase, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.name);
                         });

// A folder nobody may write to (root included), and a file where the folder
// should be: the session does not start and says which folder.
TEST(HandheldFolder, ThatCannotBeWrittenIsRefusedNamingIt) {
  ScratchDir dir;
  dir.write("conduit/XMLFiles.txt", dir.write("m.xml", modelXml("m")) + "\n");
  const std::string notAFolder = dir.write("handheld-file", "x");
  for (const std::string& handheld :
       {std::string("/proc/self/orvend-handheld"), std::string("/proc/1"), notAFolder}) {
    SyncOutcome out = runSync(dir.path() + "/conduit/", handheld);
    EXPECT_NE(out.begin, 0) << handheld;
    EXPECT_NE(out.beginError.find(handheld), std::string::npos) << out.beginError;
  }
  EXPECT_EQ(readFile(notAFolder), "x");
}

// A full disk: writes past a file size limit fail (EFBIG) the way they fail
// on a full file system. The database whose file cannot be written keeps its
// old content, and the chain stops there.
TEST(HandheldFolder, AFullDiskStopsAtTheDatabaseItCannotWrite) {
  ScratchDir dir;
  std::string handheld = dir.path() + "/handheld";
  dir.write("conduit/XMLFiles.txt", dir.write("old.xml", modelXml("old")) + "\n");
  ASSERT_EQ(runSync(dir.path() + "/conduit/", handheld).result, 0);
  auto before = snapshot(handheld);
  // Small pages and variables; matrix rows far beyond the limit.
  std::string big = modelXml("new", 3, 3, 0);
  std::string rowsXml = "<matrix>";
  for (int r = 1; r <= 50; ++r) rowsXml += "<row n=\"1\">" + std::string(1000, '7') + "</row>";
  big.insert(big.find("<MSE>"), rowsXml + "</matrix>");
  dir.write("conduit/XMLFiles.txt", dir.write("new.xml", big) + "\n");

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit small = saved;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SyncOutcome out = runSync(dir.path() + "/conduit/", handheld);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  SCOPED_TRACE(out.logText());
  EXPECT_NE(out.result, 0);
  EXPECT_TRUE(out.logged("<Delete> SyncDBClose Orvend - Th05 failed"));
  auto after = snapshot(handheld);
  EXPECT_NE(after[fileOf("Orvend-Th03")], before[fileOf("Orvend-Th03")]);
  EXPECT_EQ(after[fileOf("Orvend-Th05")], before[fileOf("Orvend-Th05")]);
  EXPECT_EQ(after[fileOf("Orvend-Th06")], before[fileOf("Orvend-Th06")]);
  EXPECT_EQ(after.size(), before.size()) << "no temporary may stay behind";

  // With room again, the next sync goes through.
  SyncOutcome again = runSync(dir.path() + "/conduit/", handheld);
  EXPECT_EQ(again.result, 0) << again.logText();
  EXPECT_EQ(recordsOf(handheld, "Orvend-Th05").size(), 50u);
}

TEST(HandheldFolder, AStaleTemporaryFromACrashIsRemovedAndTheSyncGoesThrough) {
  ScratchDir dir;
  std::string handheld = dir.path() + "/handheld";
  dir.write("conduit/XMLFiles.txt", dir.write("m.xml", modelXml("m")) + "\n");
  ASSERT_EQ(runSync(dir.path() + "/conduit/", handheld).result, 0);
  std::vector<std::vector<std::string>> clean;
  for (const std::string& db : kDatabases) clean.push_back(recordsOf(handheld, db));
  const std::string stale = handheld + "/." + fileOf("Orvend-Th03") + ".a1b2c3.tmp";
  writeFile(stale, "half a database");
  // Not ours: a folder and a plain file that only look alike stay.
  fs::create_directories(handheld + "/.notes.pdb.x.tmp");
  writeFile(handheld + "/notes.txt", "mine");

  SyncOutcome out = runSync(dir.path() + "/conduit/", handheld);
  EXPECT_EQ(out.result, 0) << out.logText();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_directory(handheld + "/.notes.pdb.x.tmp"));
  EXPECT_EQ(readFile(handheld + "/notes.txt"), "mine");
  for (size_t i = 0; i < kDatabases.size(); ++i)
    EXPECT_EQ(recordsOf(handheld, kDatabases[i]), clean[i]) << kDatabases[i];
}

}  // namespace
}  // namespace robust
