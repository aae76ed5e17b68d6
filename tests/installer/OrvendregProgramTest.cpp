// The real orvendreg program, run in a temporary folder against a temporary
// HOTSYNC_HOME: its standard output, exit status and the registry it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "condmgr/ConduitManager.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;
};

class OrvendregProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvendreg-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    home_ = (dir_ / "hotsync").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeSettings(const std::string& bytes) {
    std::ofstream(dir_ / "InstallWin.ini", std::ios::binary) << bytes;
  }

  // Runs orvendreg with args in dir_, HOTSYNC_HOME=home_; stderr goes to /dev/null.
  ProgramRun run(std::vector<std::string> args) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDERR_FILENO);
      close(pipeFds[0]);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      setenv("HOTSYNC_HOME", home_.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(ORVENDREG_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ORVENDREG_PATH, argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    ProgramRun r;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::vector<condmgr::ConduitEntry> registered() {
    std::vector<condmgr::ConduitEntry> entries;
    std::string error;
    EXPECT_TRUE(condmgr::readRegisteredConduits(home_, &entries, &error)) << error;
    return entries;
  }

  fs::path dir_;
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

  r = run({"--remove", "whatever"});
  EXPECT_EQ(r.out, "Unregistration succeeded for 1 conduits\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(registered().empty());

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
  r = run({});
  EXPECT_EQ(r.out, "Registration failed 1\n");
  EXPECT_EQ(r.status, 1);
  fs::remove(dir_ / "InstallWin.ini");

  // A damaged registry is reported, and left as it was.
  writeSettings("12345/opt/x.so\n");
  fs::create_directories(home_);
  std::ofstream(condmgr::registryPath(home_)) << "{not json";
  r = run({});
  EXPECT_EQ(r.out, "Registration failed </opt/x.so>\nRegistration failed " +
                       std::to_string(kCmErrRegistryUnreadable) + "\n");
  EXPECT_EQ(r.status, 1);
  r = run({"x"});
  EXPECT_EQ(r.out, "Unregistration failed " + std::to_string(kCmErrRegistryUnreadable) + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
