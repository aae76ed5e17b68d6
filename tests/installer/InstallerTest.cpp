// orvendreg's logic against a recording Conduit Manager: what it reads from
// "InstallWin.ini", which calls it makes in which order, what it prints, and
// the exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/Installer.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The recording fake: each call is logged as "<ordinal> <creator> <argument>",
// and the call numbered failAt (0 = create ... 4 = priority) returns failCode.
struct FakeConduitManager {
  std::vector<std::string> calls;
  // With -1 no call number matches, so a freshly reset fake lets every registration call succeed.
  int failAt = -1;
  int32_t failCode = 0;
  // Separate from failCode because removal returns a count when it succeeds and a negative code
  // when it fails.
  int32_t removeResult = 0;
  std::string lastError;  // what the Conduit Manager says a failure was
};
// Global because the fakes are free functions with no object to reach. Its state outlives a test,
// so SetUp resets it, and tests that loop over cases reset it again for each one.
FakeConduitManager fake;

// The call is logged before the result is chosen, so a failing call appears in the list as well.
int32_t record(int index, const std::string& call) {
  fake.calls.push_back(call);
  return index == fake.failAt ? fake.failCode : 0;
}
int32_t fakeCreate(const char* c, int32_t type) {
  return record(0, std::string("67 ") + c + " " + std::to_string(type));
}
int32_t fakeLibrary(const char* c, const char* path) {
  return record(1, std::string("46 ") + c + " " + path);
}
int32_t fakeName(const char* c, const char* name) {
  return record(2, std::string("48 ") + c + " " + name);
}
int32_t fakeFolder(const char* c, const char* folder) {
  return record(3, std::string("63 ") + c + " " + folder);
}
int32_t fakePriority(const char* c, int32_t priority) {
  return record(4, std::string("40 ") + c + " " + std::to_string(priority));
}
// Bypasses record(), so failAt has no influence on removal.
int32_t fakeRemove(const char* c) {
  fake.calls.push_back(std::string("65 ") + c);
  return fake.removeResult;
}
std::string fakeLastError() { return fake.lastError; }
std::string fakeLocation() { return "the HotSync home /h"; }
// The entries are matched by position. Library, name and folder share one signature, as do the
// last two, so the compiler would not notice a swap among them.
const installer::ConduitManagerOps kFakeOps{fakeCreate,   fakeLibrary, fakeName,      fakeFolder,
                                            fakePriority, fakeRemove,  fakeLastError, fakeLocation};

// The five calls of a complete registration, in the required order. The path is the one part that
// varies.
std::vector<std::string> fullRegistration(const std::string& path) {
  return {"67 Orvd 1", "46 Orvd " + path, "48 Orvd Orvend", "63 Orvd Orvend", "40 Orvd 2"};
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class InstallerTest : public testing::Test {
 protected:
  // Sets the path of the settings file without creating it, so a test that does not call
  // writeSettings runs against a missing file.
  void SetUp() override {
    fake = FakeConduitManager{};
    settings_ = (dir_ / installer::kSettingsFileName).string();
  }

  // Binary mode keeps CR LF and zero bytes as given. A second call replaces the file, and the
  // stream is closed on return, before run() reads it.
  void writeSettings(const std::string& bytes) {
    std::ofstream(settings_, std::ios::binary) << bytes;
  }

  // The argument count alone selects the action: 0 registers, anything above it unregisters. The
  // buffers of open_memstream are complete once the streams are closed, so they are copied after
  // fclose and released with free.
  Outcome run(int arguments) {
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    const int status = installer::runInstaller(arguments, kFakeOps, settings_.c_str(), out, err);
    std::fclose(out);
    std::fclose(err);
    Outcome r{status, std::string(outText, outSize), std::string(errText, errSize)};
    std::free(outText);
    std::free(errText);
    return r;
  }

  // Must be declared before dir_, which is initialized from it; members are initialized in the
  // order of their declaration.
  testsupport::TempFolder folder_{"installer-test"};
  fs::path dir_ = folder_.path();
  std::string settings_;
};

// What the settings file holds and what registration makes of it.
TEST_F(InstallerTest, ReadsThePathFromTheSixthCharacter) {
  const std::string longPath = "/" + std::string(249, 'p');
  struct Case {
    const char* what;
    std::string file;
    std::string path;
  };
  // Line ends count among the five skipped characters. In "ab\ncd/opt/x.so" they are a, b, the
  // line feed, c and d. In "abc\r\nX/opt/x.so" CR LF counts once, so X is the fifth and the path
  // starts at the slash.
  const Case cases[] = {
      {"five characters, then the path", "[Pa]=/opt/orvend/liborvendsync.so",
       "/opt/orvend/liborvendsync.so"},
      {"the path line ends with a line feed", "12345/opt/x.so\n", "/opt/x.so"},
      {"a first line shorter than five runs on", "ab\ncd/opt/x.so\n", "/opt/x.so"},
      {"lines after the path are ignored", "12345/opt/x.so\nsecond\nthird", "/opt/x.so"},
      {"CR LF is one character", "abc\r\nX/opt/x.so\r\nnext\r\n", "/opt/x.so"},
      {"a lone carriage return is a character", "a\rbcd/opt/x.so", "/opt/x.so"},
      {"199 characters kept of 250", "12345" + longPath + "\nrest", longPath.substr(0, 199)},
      {"a path of exactly 199 characters", "12345" + longPath.substr(0, 199) + "\n",
       longPath.substr(0, 199)},
      {"a blank and '=' are path characters", "12345 C:\\Palm=x.dll", " C:\\Palm=x.dll"},
  };
  for (const Case& c : cases) {
    fake = FakeConduitManager{};
    writeSettings(c.file);
    const Outcome r = run(0);
    // The line with the path is printed on success too and has the same wording as a failure, so
    // the outcome is told by the last line and the status.
    EXPECT_EQ(r.out, "Registration failed <" + c.path + ">\nRegistration succeeded\n") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(fake.calls, fullRegistration(c.path)) << c.what;
  }
}

TEST_F(InstallerTest, WarnsWhenThePathIsCut) {
  // The limit from both sides: 251 characters bring the warning, and a slash plus 198 makes
  // exactly 199, which fits whole.
  writeSettings("12345/" + std::string(250, 'p'));
  EXPECT_NE(run(0).err.find("longer than 199 characters"), std::string::npos);
  writeSettings("12345/" + std::string(198, 'p'));
  EXPECT_EQ(run(0).err.find("longer than"), std::string::npos);
}

// No path: result 1, no Conduit Manager call, no path line.
// An empty path line counts as no path: registering "" would reset a working
// entry and then fail.
TEST_F(InstallerTest, ASettingsFileWithoutAPathFailsAsOne) {
  const std::string endsEarly = "ends before the conduit library's path";
  const std::string emptyPath = "gives an empty path";
  // "1234\r\n" is five characters with CR LF as one, so nothing is left for a path. In "12345\n"
  // plus more, the sixth character is the line feed, so the path line exists but is empty. The
  // explicit length of 15 keeps the bytes behind the zero byte, where a plain C string would stop;
  // that zero byte ends the path at length zero.
  const std::pair<std::string, std::string> cases[] = {
      {"", endsEarly},
      {"abc", endsEarly},
      {"12345", endsEarly},
      {"1234\r\n", endsEarly},
      {"12345\n/opt/x.so\n", emptyPath},
      {"1234\r\n\r\n/opt/x.so", emptyPath},
      {std::string("12345\0/opt/x.so\n", 15), emptyPath},
  };
  for (const auto& [file, why] : cases) {
    fake = FakeConduitManager{};
    writeSettings(file);
    const Outcome r = run(0);
    EXPECT_EQ(r.out, "Registration failed 1\n") << file;
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_TRUE(fake.calls.empty()) << file;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(settings_), std::string::npos) << r.err;
  }
}

TEST_F(InstallerTest, AMissingOrUnreadableSettingsFileFailsAsOne) {
  // The order matters: the first pass needs the file to be absent, and the second puts a folder in
  // its place, which stays until the test ends.
  for (const bool asFolder : {false, true}) {
    fake = FakeConduitManager{};
    if (asFolder) fs::create_directory(settings_);
    const Outcome r = run(0);
    EXPECT_EQ(r.out, "Registration failed 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_NE(r.err.find(settings_), std::string::npos) << r.err;
  }
}

// A failing call stops the chain: later calls are not made, earlier ones stay.
TEST_F(InstallerTest, RegistrationStopsAtTheFirstFailingCall) {
  // Both arrays follow the call numbers of the fake. The positive 7 shows that any result other
  // than 0 counts as a failure, not just negative ones.
  const int32_t codes[] = {-1002, -1003, 7, -1, -1005};
  const char* names[] = {"CmCreateConduitEntry", "CmSetConduitLibrary", "CmSetConduitName",
                         "CmSetConduitFolder", "CmSetConduitPriority"};
  writeSettings("12345/opt/x.so\n");
  const auto all = fullRegistration("/opt/x.so");
  for (int failAt = 0; failAt < 5; ++failAt) {
    fake = FakeConduitManager{};
    fake.failAt = failAt;
    fake.failCode = codes[failAt];
    fake.lastError = "the registry /h/conduits.json is damaged";
    const Outcome r = run(0);
    EXPECT_EQ(r.out, "Registration failed </opt/x.so>\nRegistration failed " +
                         std::to_string(codes[failAt]) + "\n");
    EXPECT_EQ(r.status, 1);
    // The expected list includes the failing call: with failAt 2 it holds the first three, and no
    // removal follows to undo them.
    EXPECT_EQ(fake.calls, std::vector<std::string>(all.begin(), all.begin() + failAt + 1));
    EXPECT_NE(r.err.find(names[failAt] + std::string(" returned ") + std::to_string(codes[failAt]) +
                         ": the registry /h/conduits.json is damaged"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(InstallerTest, AnyArgumentUnregisters) {
  struct Case {
    int arguments;
    int32_t result;
    std::string out;
    int status;
  };
  // Removing nothing is still a success, and three arguments act like one. Only the negative
  // result gives status 1.
  const Case cases[] = {
      {1, 0, "Unregistration succeeded for 0 conduits\n", 0},
      {1, 2, "Unregistration succeeded for 2 conduits\n", 0},
      {3, 1, "Unregistration succeeded for 1 conduits\n", 0},
      {1, -1004, "Unregistration failed -1004\n", 1},
  };
  // Unregistration never reads the settings file, even a good one.
  writeSettings("12345/opt/x.so\n");
  for (const Case& c : cases) {
    fake = FakeConduitManager{};
    fake.removeResult = c.result;
    fake.lastError = c.result < 0 ? "cannot open /h/conduits.json" : "";
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    // The error stream uses the singular for one registration, while the line on standard output
    // says "conduits" for any count.
    EXPECT_EQ(r.err, c.result < 0
                         ? "orvendreg: the Conduit Manager's CmRemoveConduits returned " +
                               std::to_string(c.result) + ": cannot open /h/conduits.json\n"
                         : "orvendreg: removed " + std::to_string(c.result) + " registration" +
                               (c.result == 1 ? "" : "s") +
                               " of Orvd in the HotSync home /h (any argument unregisters; "
                               "--home or HOTSYNC_HOME chooses the home)\n");
    EXPECT_EQ(fake.calls, std::vector<std::string>{"65 Orvd"});
  }
}

}  // namespace
