// The Conduit Manager stand-in: the six operations against a registry in a
// temporary HOTSYNC_HOME, and the host's reading side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "condmgr/ConduitManager.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, then restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable changes, because the pointer from getenv may not
    // survive setenv. A variable that was unset leaves old_ empty, and the destructor then unsets
    // it again, while one set to "" is put back as "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

using testsupport::readFile;
using testsupport::writeFile;

// Registers a creator the way the installer does.
int32_t registerFully(const char* creator, const char* library) {
  // Creation comes first because a setter answers kCmErrNotRegistered for a creator that has no
  // entry. Each later step runs only while rc is still 0, so the caller gets the code of the first
  // step that failed.
  int32_t rc = CmCreateConduitEntry(creator, 1);
  if (rc == 0) rc = CmSetConduitLibrary(creator, library);
  if (rc == 0) rc = CmSetConduitName(creator, "Orvend");
  if (rc == 0) rc = CmSetConduitFolder(creator, "Orvend");
  if (rc == 0) rc = CmSetConduitPriority(creator, 2);
  return rc;
}

std::vector<condmgr::ConduitEntry> readAll(const std::string& home) {
  std::vector<condmgr::ConduitEntry> entries;
  std::string error;
  // EXPECT_TRUE is used because the fatal ASSERT macros cannot stand in a function that returns a
  // value. After a failed read the test goes on with whatever is in the list, so callers check its
  // size before they index it.
  EXPECT_TRUE(condmgr::readRegisteredConduits(home, &entries, &error)) << error;
  return entries;
}

// Each test gets its own home path below a fresh temporary folder, handed to the Cm calls through
// HOTSYNC_HOME and to the reader as an argument. The home itself is left uncreated, so tests can
// tell which calls make it.
class ConduitManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = (root_ / "home").string();
    // The guard is built in place. Assigning a temporary would copy it, and the temporary's
    // destructor would put the old value back at the end of the statement.
    env_.emplace("HOTSYNC_HOME", home_.c_str());
  }
  void TearDown() override { env_.reset(); }
  fs::path registry() const { return condmgr::registryPath(home_); }

  // The order of these members matters: root_ is initialised from folder_, so folder_ has to be
  // declared before it.
  testsupport::TempFolder folder_{"condmgr-test"};
  fs::path root_ = folder_.path();
  std::string home_;
  std::optional<ScopedEnv> env_;
};

TEST_F(ConduitManagerTest, RegistersReadsBackAndCreatesTheHome) {
  ASSERT_FALSE(fs::exists(home_));
  ASSERT_EQ(registerFully("Orvd", "/opt/orvend/lib/liborvendsync.so"), 0);
  // This creator is registered last and also sorts last by name, yet its priority of 0 puts it
  // ahead of Orvd with 2. Neither registration order nor name order would pass the checks below.
  ASSERT_EQ(CmCreateConduitEntry("Zzzz", 7), 0);  // created, nothing set yet

  const auto entries = readAll(home_);
  ASSERT_EQ(entries.size(), 2u);
  // Priority order: the bare entry has priority 0.
  EXPECT_EQ(entries[0].creator, "Zzzz");
  EXPECT_EQ(entries[0].conduitType, 7);
  EXPECT_EQ(entries[0].libraryPath, "");
  EXPECT_EQ(entries[1].creator, "Orvd");
  EXPECT_EQ(entries[1].conduitType, 1);
  EXPECT_EQ(entries[1].libraryPath, "/opt/orvend/lib/liborvendsync.so");
  EXPECT_EQ(entries[1].name, "Orvend");
  EXPECT_EQ(entries[1].folderName, "Orvend");
  EXPECT_EQ(entries[1].priority, 2);
  // Readable text, no temporary left behind.
  EXPECT_NE(readFile(registry()).find("\"library\": \"/opt/orvend/lib/liborvendsync.so\""),
            std::string::npos);
  for (const auto& f : fs::directory_iterator(home_)) {
    // Searching backwards from position 0 can match only at the start of the name, so npos means
    // that the file name does not begin with this prefix.
    EXPECT_EQ(f.path().filename().string().rfind(".conduits.json.", 0), std::string::npos);
  }
}

TEST_F(ConduitManagerTest, CreatingAgainResetsTheEntry) {
  ASSERT_EQ(registerFully("Orvd", "/old/path.so"), 0);
  // The same creator and type as before, so a changed type cannot be what empties the library path
  // and brings the priority from 2 back to 0.
  ASSERT_EQ(CmCreateConduitEntry("Orvd", 1), 0);
  auto entries = readAll(home_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].libraryPath, "");
  EXPECT_EQ(entries[0].priority, 0);
  ASSERT_EQ(registerFully("Orvd", "/new/path.so"), 0);
  entries = readAll(home_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].libraryPath, "/new/path.so");
}

// Every rejected call returns its code and leaves the registry's bytes alone.
TEST_F(ConduitManagerTest, RejectedCallsChangeNothing) {
  ASSERT_EQ(registerFully("Orvd", "/opt/x.so"), 0);
  // Whole file contents are compared, not parsed entries, so a call that rewrote the same entries
  // in another layout would be noticed too.
  const std::string before = readFile(registry());
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  };
  // Orvd is registered, so the text cases are refused for their text alone. Abcd and orvd have the
  // right length, so they pass as creators and fail only because no entry matches exactly.
  const Case cases[] = {
      {"null creator", [] { return CmCreateConduitEntry(nullptr, 1); }, kCmErrBadCreator},
      {"empty creator", [] { return CmCreateConduitEntry("", 1); }, kCmErrBadCreator},
      {"three characters", [] { return CmSetConduitName("Orv", "x"); }, kCmErrBadCreator},
      {"five characters", [] { return CmRemoveConduits("Orvdx"); }, kCmErrBadCreator},
      {"empty library", [] { return CmSetConduitLibrary("Orvd", ""); }, kCmErrBadText},
      {"null name", [] { return CmSetConduitName("Orvd", nullptr); }, kCmErrBadText},
      {"empty folder", [] { return CmSetConduitFolder("Orvd", ""); }, kCmErrBadText},
      {"unknown creator", [] { return CmSetConduitLibrary("Abcd", "/x.so"); }, kCmErrNotRegistered},
      {"unknown creator", [] { return CmSetConduitPriority("Abcd", 2); }, kCmErrNotRegistered},
      {"creator differs in case", [] { return CmSetConduitName("orvd", "x"); },
       kCmErrNotRegistered},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_FALSE(condmgr::lastError().empty()) << c.what;
    EXPECT_EQ(readFile(registry()), before) << c.what;
  }
}

TEST_F(ConduitManagerTest, SettersOnAMissingHomeFailAndCreateNothing) {
  EXPECT_EQ(CmSetConduitLibrary("Orvd", "/x.so"), kCmErrNotRegistered);
  // Removing reports how many entries went, so having nothing to remove is a count of 0 and not an
  // error, unlike setting a field on an entry that does not exist.
  EXPECT_EQ(CmRemoveConduits("Orvd"), 0);
  EXPECT_FALSE(fs::exists(home_));
}

// Texts with the characters of other formats' syntax, and bytes that are not
// UTF-8 (overlong, surrogate, above U+10FFFF, cut short, Windows-1252), come
// back byte-identical and touch no other entry.
TEST_F(ConduitManagerTest, AnyTextRoundTripsAndStaysInItsEntry) {
  ASSERT_EQ(registerFully("Othr", "/other/lib.so"), 0);
  const std::string texts[] = {
      "/a\nb\"c=d[e]\\f.so",
      "}\n  ],\n  \"conduits\": [",
      "/" + std::string(100, '[') + std::string(100, '{'),
      "C:\\Palm\\Orvend Sync.dll",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "/x/\xE2\x82",
      "/mod\xE8les/caf\xE9.so",
      "/\xE2\x82\xAC/\xF0\x9F\x98\x80",
  };
  for (const std::string& text : texts) {
    // Creating the entry again clears the texts of the previous round, so a setter that stored
    // nothing could not pass on an old value.
    ASSERT_EQ(CmCreateConduitEntry("Orvd", 1), 0);
    ASSERT_EQ(CmSetConduitLibrary("Orvd", text.c_str()), 0) << text;
    ASSERT_EQ(CmSetConduitName("Orvd", text.c_str()), 0) << text;
    const auto entries = readAll(home_);
    ASSERT_EQ(entries.size(), 2u) << text;
    // The entries are told apart by creator and not by position, so this test does not depend on
    // the sort order. Orvd keeps priority 0 here while Othr has 2.
    const auto& mine = entries[0].creator == "Orvd" ? entries[0] : entries[1];
    const auto& other = entries[0].creator == "Orvd" ? entries[1] : entries[0];
    EXPECT_EQ(mine.libraryPath, text);
    EXPECT_EQ(mine.name, text);
    EXPECT_EQ(other.libraryPath, "/other/lib.so");
    EXPECT_EQ(other.name, "Orvend");
    EXPECT_EQ(other.priority, 2);
  }
}

TEST_F(ConduitManagerTest, RemoveCountsEveryEntryOfTheCreator) {
  // A registry holding the creator twice (written by hand or another tool).
  fs::create_directories(home_);
  const std::string entry =
      R"({"creator": "%", "type": 1, "library": "/l.so", "name": "n", "folder": "f", "priority": 2})";
  // Each call works on its own copy of the template and replaces its single '%' with the creator,
  // so the template can be used again for the next entry.
  auto with = [&](const char* creator) {
    std::string e = entry;
    e.replace(e.find('%'), 1, creator);
    return e;
  };
  writeFile(registry(), "{\"format\": 1, \"conduits\": [" + with("Orvd") + "," + with("Keep") +
                            "," + with("Orvd") + "]}");
  // The result is the number of entries removed. Keep stands between the two Orvd entries, so both
  // the one before it and the one after it must go while it stays. A second call finds none and
  // returns 0.
  EXPECT_EQ(CmRemoveConduits("Orvd"), 2);
  auto entries = readAll(home_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].creator, "Keep");
  EXPECT_EQ(CmRemoveConduits("Orvd"), 0);
  EXPECT_EQ(readAll(home_).size(), 1u);
}

TEST_F(ConduitManagerTest, AnUnreadableRegistryIsAnErrorAndIsNeverOverwritten) {
  const std::string valid =
      R"({"creator": "Orvd", "type": 1, "library": "/l.so", "name": "n", "folder": "f", "priority": 2})";
  // The damage ranges from text that is no JSON to single wrong values. For instance 4294967296 is
  // 2^32, which would become a harmless 0 if cut to 32 bits, and "2g" has a character that is no
  // hex digit. The entry with a valid neighbour shows that one bad entry fails the whole read, and
  // the 200000 nested arrays must be refused without exhausting the stack.
  const std::string contents[] = {
      "",
      "{bad",
      "[]",
      R"({"conduits": 5})",
      R"({"format": 2, "conduits": []})",
      R"({"conduits": [17]})",
      R"({"conduits": [{"creator": "Orvd"}]})",
      R"({"conduits": [{"creator": "Orv", "type": 1, "library": "", "name": "", "folder": "", "priority": 0}]})",
      R"({"conduits": [{"creator": "Orvd", "type": 1, "library": {"hex": "2g"}, "name": "", "folder": "", "priority": 0}]})",
      R"({"conduits": [{"creator": "Orvd", "type": 1, "library": "", "name": "", "folder": "", "priority": 4294967296}]})",
      R"({"conduits": [)" + valid + R"(, {"creator": "Abcd", "type": "1"}]})",
      R"({"conduits": [], "x": )" + std::string(200000, '[') + std::string(200000, ']') + "}",
  };
  fs::create_directories(home_);
  for (const std::string& text : contents) {
    writeFile(registry(), text);
    std::vector<condmgr::ConduitEntry> entries;
    std::string error;
    EXPECT_FALSE(condmgr::readRegisteredConduits(home_, &entries, &error)) << text;
    EXPECT_NE(error.find(registry().string()), std::string::npos) << error;
    // Create works when there is no registry, so an unreadable one must not be mistaken for a
    // missing one: starting afresh would wipe out whatever entries the file still holds. The byte
    // comparison below covers this call and the removal together.
    EXPECT_EQ(CmCreateConduitEntry("Orvd", 1), kCmErrRegistryUnreadable) << text;
    EXPECT_EQ(CmRemoveConduits("Orvd"), kCmErrRegistryUnreadable) << text;
    EXPECT_NE(condmgr::lastError().find(registry().string()), std::string::npos);
    EXPECT_EQ(readFile(registry()), text);
  }
  // Not a file at all.
  fs::remove(registry());
  // Something exists at the path but cannot be read as a file, which has to count as unreadable
  // and not as an empty registry.
  fs::create_directory(registry());
  std::vector<condmgr::ConduitEntry> entries;
  std::string error;
  EXPECT_FALSE(condmgr::readRegisteredConduits(home_, &entries, &error));
  EXPECT_NE(error.find(registry().string()), std::string::npos) << error;
  EXPECT_EQ(CmCreateConduitEntry("Orvd", 1), kCmErrRegistryUnreadable);
}

TEST_F(ConduitManagerTest, AMissingRegistryIsAnEmptyList) {
  // The list starts with one entry, so the check for emptiness shows that the reader clears what
  // the caller passed in.
  std::vector<condmgr::ConduitEntry> entries{condmgr::ConduitEntry{}};
  std::string error;
  EXPECT_TRUE(condmgr::readRegisteredConduits(home_, &entries, &error));
  EXPECT_TRUE(entries.empty());
}

TEST_F(ConduitManagerTest, AHomeThatCannotBeMadeIsAWriteError) {
  // A regular file stands where the parent directory of the home would have to be, so creating the
  // home fails.
  writeFile(root_ / "file", "x");
  // This guard is nested inside the fixture's. It ends with the test body, before TearDown, so the
  // two restore their values in the right order.
  ScopedEnv env("HOTSYNC_HOME", (root_ / "file" / "home").c_str());
  EXPECT_EQ(CmCreateConduitEntry("Orvd", 1), kCmErrRegistryWrite);
  EXPECT_NE(condmgr::lastError().find((root_ / "file").string()), std::string::npos);
}

// Processes registering at the same time lose no entry and tear no file.
TEST_F(ConduitManagerTest, ConcurrentRegistrationsLoseNothing) {
  constexpr int kChildren = 6;
  constexpr int kRounds = 25;
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string creator = "Cr0" + std::to_string(i);
      const std::string library = "/lib/" + creator + ".so";
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        failures += registerFully(creator.c_str(), library.c_str()) != 0;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_TRUE(testsupport::waitChild(pid, &status, "a registering process"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto entries = readAll(home_);
  ASSERT_EQ(entries.size(), static_cast<size_t>(kChildren));
  for (int i = 0; i < kChildren; ++i) {
    const std::string creator = "Cr0" + std::to_string(i);
    EXPECT_EQ(entries[i].creator, creator);
    EXPECT_EQ(entries[i].libraryPath, "/lib/" + creator + ".so");
    EXPECT_EQ(entries[i].priority, 2);
  }
}

TEST(ConduitManagerHome, FollowsHotsyncHomeThenXdgDataHomeThenHome) {
  {
    ScopedEnv hotsync("HOTSYNC_HOME", "/srv/hotsync");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(condmgr::defaultHome(), "/srv/hotsync");
  }
  // An empty value counts as not set, so from here on the lookup falls through to XDG_DATA_HOME.
  ScopedEnv hotsync("HOTSYNC_HOME", "");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(condmgr::defaultHome(), "/data/hotsync");
  }
  ScopedEnv data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  {
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(condmgr::defaultHome(), "/home/ann/.local/share/hotsync");
  }
  ScopedEnv home("HOME", nullptr);
  // The directory depends on the account running the test, so only the fixed tail and the leading
  // slash can be checked.
  const std::string fallback = condmgr::defaultHome();
  EXPECT_NE(fallback.find("/.local/share/hotsync"), std::string::npos);
  EXPECT_EQ(fallback.front(), '/');  // the password database's home
}

}  // namespace
