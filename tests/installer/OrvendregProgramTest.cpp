// The real orvendreg program, run in a temporary folder against a temporary
// HOTSYNC_HOME: its standard output, exit status and the registry it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "condmgr/ConduitManager.h"
#include "orvend/Version.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 means the child was ended by a signal; run() only stores a real exit status when
// WIFEXITED holds.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

using testsupport::readFile;

class OrvendregProgramTest : public testing::Test {
 protected:
  // Only the path is set here and no folder is made, so a test can check with fs::exists whether
  // the program created the home.
  void SetUp() override { home_ = (dir_ / "hotsync").string(); }

  // Binary mode keeps line ends and a byte order mark as the test gives them. The stream is a
  // temporary that closes at the end of the statement, so the bytes are in the file before run()
  // forks.
  void writeSettings(const std::string& bytes) {
    std::ofstream(dir_ / "InstallWin.ini", std::ios::binary) << bytes;
  }

  // Runs orvendreg with args in dir_, HOTSYNC_HOME=home_ unless a home is
  // given through XDG_DATA_HOME instead.
  ProgramRun run(std::vector<std::string> args, const std::string& xdgDataHome = "") {
    const fs::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      if (xdgDataHome.empty()) {
        setenv("HOTSYNC_HOME", home_.c_str(), 1);
      } else {
        unsetenv("HOTSYNC_HOME");
        setenv("XDG_DATA_HOME", xdgDataHome.c_str(), 1);
      }
      std::vector<char*> argv{const_cast<char*>(ORVENDREG_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ORVENDREG_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    EXPECT_TRUE(testsupport::waitChild(pid, &status, "orvendreg"));
    ProgramRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
  }

  // Reads the registry in the test process through condmgr, not through the program's output. It
  // looks only at home_, so tests that use another home need their own check.
  std::vector<condmgr::ConduitEntry> registered() {
    std::vector<condmgr::ConduitEntry> entries;
    std::string error;
    EXPECT_TRUE(condmgr::readRegisteredConduits(home_, &entries, &error)) << error;
    return entries;
  }

  // Must be declared before dir_: members are initialized in order, and dir_ takes its value from
  // folder_.
  testsupport::TempFolder folder_{"orvendreg-test"};
  fs::path dir_ = folder_.path();
  std::string home_;
};

TEST_F(OrvendregProgramTest, RegistersThenUnregisters) {
  writeSettings("Path=/usr/lib/orvend/liborvendsync.so\r\n");
  ProgramRun r = run({});
  EXPECT_EQ(r.out,
            "Registration failed </usr/lib/orvend/liborvendsync.so>\nRegistration succeeded\n");
  EXPECT_EQ(r.status, 0);
  auto entries = registered();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].creator, "Orvd");
  EXPECT_EQ(entries[0].conduitType, 1);
  EXPECT_EQ(entries[0].libraryPath, "/usr/lib/orvend/liborvendsync.so");
  EXPECT_EQ(entries[0].name, "Orvend");
  EXPECT_EQ(entries[0].folderName, "Orvend");
  EXPECT_EQ(entries[0].priority, 2);

  // Registering again replaces the entry rather than adding one.
  EXPECT_EQ(run({}).status, 0);
  EXPECT_EQ(registered().size(), 1u);

  r = run({"-u", "whatever"});
  EXPECT_EQ(r.out, "Unregistration succeeded for 1 conduits\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(registered().empty());
  // Standard error says how many were removed and from which home.
  EXPECT_NE(r.err.find("orvendreg: removed 1 registration of Orvd in the HotSync home " + home_ +
                       " (" + home_ + "/conduits.json)"),
            std::string::npos)
      << r.err;

  r = run({"x"});
  EXPECT_EQ(r.out, "Unregistration succeeded for 0 conduits\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(OrvendregProgramTest, FailuresExitWithOne) {
  ProgramRun r = run({});  // no InstallWin.ini
  EXPECT_EQ(r.out, "Registration failed 1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(home_));

  // A FIFO in the settings file's place is not waited on.
  ASSERT_EQ(mkfifo((dir_ / "InstallWin.ini").c_str(), 0600), 0);
  // A program that opened the FIFO and waited for a writer would never exit, and run() would hang
  // in waitpid.
  r = run({});
  EXPECT_EQ(r.out, "Registration failed 1\n");
  EXPECT_EQ(r.status, 1);
  // The FIFO must be gone before writeSettings, which would otherwise block opening it for writing
  // with no reader.
  fs::remove(dir_ / "InstallWin.ini");

  // A damaged registry is reported, and left as it was.
  writeSettings("12345/opt/x.so\n");
  // The runs above failed before any home was made, and an ofstream does not create folders.
  fs::create_directories(home_);
  std::ofstream(condmgr::registryPath(home_)) << "{not json";
  r = run({});
  // The settings could be read here, so the path line comes first and the registry's error code
  // follows; without settings only the code 1 is printed.
  EXPECT_EQ(r.out, "Registration failed </opt/x.so>\nRegistration failed " +
                       std::to_string(kCmErrRegistryUnreadable) + "\n");
  EXPECT_EQ(r.status, 1);
  r = run({"x"});
  EXPECT_EQ(r.out, "Unregistration failed " + std::to_string(kCmErrRegistryUnreadable) + "\n");
  EXPECT_EQ(r.status, 1);
}

// Help and version print, exit 0 and leave the registration in place,
// wherever they stand among the arguments.
TEST_F(OrvendregProgramTest, HelpAndVersionLeaveTheRegistryAlone) {
  writeSettings("Path=" CONDUIT_LIBRARY "\n");
  ASSERT_EQ(run({}).status, 0);
  // The file's bytes are compared, not its entries, so a rewrite that changes nothing but the
  // layout is noticed as well.
  const std::string before = readFile(condmgr::registryPath(home_));
  // The last row gives both options with the version first and still expects the usage text, so
  // help wins whatever the order.
  struct Case {
    std::vector<std::string> args;
    const char* starts;
  } cases[] = {
      {{"-h"}, "Usage: orvendreg [--home DIR] [ARGUMENT...]\n"},
      {{"--help"}, "Usage: orvendreg [--home DIR] [ARGUMENT...]\n"},
      {{"x", "--help"}, "Usage: orvendreg [--home DIR] [ARGUMENT...]\n"},
      {{"--version"}, "orvendreg " ORVEND_VERSION "\n"},
      {{"--version", "-h"}, "Usage: orvendreg [--home DIR] [ARGUMENT...]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 tries a match only at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(condmgr::registryPath(home_)), before);
  }
  const std::string help = run({"--help"}).out;
  EXPECT_NE(help.find("HOTSYNC_HOME"), std::string::npos);
  EXPECT_NE(help.find("Exit status:"), std::string::npos);
}

// Any argument unregisters, so one that looks like an option but is none is
// refused before the registry is touched: a typo never removes the conduit.
TEST_F(OrvendregProgramTest, RefusesAnUnknownOption) {
  writeSettings("Path=" CONDUIT_LIBRARY "\n");
  ASSERT_EQ(run({}).status, 0);
  const std::string before = readFile(condmgr::registryPath(home_));
  const std::vector<std::string> refused[] = {
      {"--hepl"}, {"--remove"}, {"--"}, {"x", "--verbose"}, {"--home=" + home_, "--force"}};
  for (const std::vector<std::string>& args : refused) {
    SCOPED_TRACE(args.back());
    ProgramRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("orvendreg: unknown option " + args.back() + ";", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage: orvendreg [--home DIR] [ARGUMENT...]\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(condmgr::registryPath(home_)), before);
  }
  // A single-dash argument is a word as installers pass it.
  EXPECT_EQ(run({"-u"}).out, "Unregistration succeeded for 1 conduits\n");
}

// A library that is missing or is no conduit is registered as given, with a
// warning; the real conduit library draws none.
TEST_F(OrvendregProgramTest, WarnsOfALibraryTheHostCannotUse) {
  const std::string missing = (dir_ / "nowhere" / "liborvendsync.so").string();
  const std::string pipe = (dir_ / "libpipe.so").string();  // opening it must not wait
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* warning;  // empty: none
  } cases[] = {
      {missing, "No such file or directory"},
      {OTHER_LIBRARY,
       "does not export GetConduitName, GetConduitVersion, GetConduitInfo, "
       "OpenConduit, ConfigureConduit"},
      {(dir_ / "InstallWin.ini").string(), "not a shared library"},
      {pipe, "is not a regular file"},
      {dir_.string(), "is not a regular file"},
      {CONDUIT_LIBRARY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    writeSettings("Path=" + c.path + "\n");
    ProgramRun r = run({});
    EXPECT_EQ(r.out, "Registration failed <" + c.path + ">\nRegistration succeeded\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(registered().size(), 1u);
    EXPECT_EQ(registered()[0].libraryPath, c.path);
    if (*c.warning == '\0') {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("orvendreg: warning: " + c.path), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    EXPECT_NE(
        r.err.find("orvendreg: registered Orvd (" + c.path + ") in the HotSync home " + home_),
        std::string::npos)
        << r.err;
  }
}

// Mistakes in InstallWin.ini that cannot be seen in the path line: standard
// output stays as it is, standard error shows the path quoted and says what
// is wrong.
TEST_F(OrvendregProgramTest, NamesMistakesThePathLineHides) {
  const std::string lib = CONDUIT_LIBRARY;
  // The path is whatever follows the line's first five bytes. With a byte order mark those are EF
  // BB BF, P and a, so "th=" stays in front of the library path.
  struct Case {
    std::string settings;
    std::string path;                  // as registered
    std::vector<std::string> notices;  // parts of standard error, in order
  } cases[] = {
      {"Path=" + lib + " \r\n",
       lib + " ",
       {"orvendreg: warning: \"" + lib +
            " \": No such file or directory (the path begins or "
            "ends with a blank)",
        "orvendreg: registered Orvd (\"" + lib + " \")"}},
      {"Path=\t" + lib + "\n",
       "\t" + lib,
       {"orvendreg: warning: \"\\t" + lib +
        "\": No such file or directory (the path holds a "
        "character that cannot be seen)"}},
      {"\xEF\xBB\xBFPath=" + lib + "\n",
       "th=" + lib,
       {"orvendreg: warning: InstallWin.ini begins with a byte order mark, which counts as three "
        "of the five characters before the path: save it without one\n",
        "orvendreg: warning: th=" + lib + ": No such file or directory"}},
      {"Path=lib/liborvendsync.so\n",
       "lib/liborvendsync.so",
       {"orvendreg: warning: the path lib/liborvendsync.so is relative: the HotSync Manager "
        "reads it from the directory it runs in, not from this one; give the full path\n"}},
      {"Path=liborvendsync.so\n",
       "liborvendsync.so",
       {"is relative: the HotSync Manager reads it from the directory it runs in or from the "
        "system's library folders"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    writeSettings(c.settings);
    ProgramRun r = run({});
    EXPECT_EQ(r.out, "Registration failed <" + c.path + ">\nRegistration succeeded\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(registered().size(), 1u);
    EXPECT_EQ(registered()[0].libraryPath, c.path);
    size_t at = 0;
    for (const std::string& notice : c.notices) {
      // Each search starts where the last notice was found, which checks their order. After a
      // miss, at is npos and the later notices fail too.
      at = r.err.find(notice, at);
      EXPECT_NE(at, std::string::npos) << notice << "\n in \n" << r.err;
    }
  }
}

// --home chooses the home in HOTSYNC_HOME's place and is no argument of the
// action: the home it names is the only one changed, and one without a
// folder changes none.
TEST_F(OrvendregProgramTest, HomeOptionChangesThatHomeOnly) {
  writeSettings("Path=" CONDUIT_LIBRARY "\n");
  ASSERT_EQ(run({}).status, 0);
  const std::string defaultRegistry = readFile(condmgr::registryPath(home_));
  const std::string other = (dir_ / "other").string();
  auto otherCount = [&] {
    std::vector<condmgr::ConduitEntry> entries;
    std::string error;
    EXPECT_TRUE(condmgr::readRegisteredConduits(other, &entries, &error)) << error;
    return entries.size();
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // a part of standard error
    size_t inOther;   // registrations in the other home afterwards
  } cases[] = {
      {{"--home", other},
       0,
       "Registration failed <" CONDUIT_LIBRARY ">\nRegistration succeeded\n",
       "orvendreg: registered Orvd (" CONDUIT_LIBRARY ") in the HotSync home " + other,
       1},
      {{"--home=" + other, "-u"},
       0,
       "Unregistration succeeded for 1 conduits\n",
       "orvendreg: removed 1 registration of Orvd in the HotSync home " + other,
       0},
      {{"x", "--home", other}, 0, "Unregistration succeeded for 0 conduits\n", other, 0},
      {{"--home"}, 2, "", "orvendreg: --home needs a folder (--home DIR)\n", 0},
      {{"--home", "--remove"}, 2, "", "orvendreg: --home needs a folder", 0},
      {{"--home="}, 2, "", "orvendreg: --home needs a folder (--home=DIR)\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(otherCount(), c.inOther);
    EXPECT_EQ(readFile(condmgr::registryPath(home_)), defaultRegistry);
  }
}

// Without HOTSYNC_HOME the registry lives in $XDG_DATA_HOME/hotsync.
TEST_F(OrvendregProgramTest, FollowsXdgDataHome) {
  writeSettings("Path=" CONDUIT_LIBRARY "\n");
  const fs::path data = dir_ / "data";
  // A second argument makes run() unset HOTSYNC_HOME and set XDG_DATA_HOME instead.
  ProgramRun r = run({}, data.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(data / "hotsync" / "conduits.json"));
  EXPECT_FALSE(fs::exists(home_));
  // A count of 1 shows that removal looks in the same registry that registration wrote.
  EXPECT_EQ(run({"x"}, data.string()).out, "Unregistration succeeded for 1 conduits\n");
}

}  // namespace
