// The real programs under stress: a sync refused on a handheld another sync
// holds, a failing registration with the Sync Manager, an installer killed
// mid-run, and installers and hosts working on one registry at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "RobustSupport.h"
#include "condmgr/ConduitManager.h"
#include "pdbstore/PdbFile.h"
#include "support/TestBounds.h"

namespace robust {
namespace {

TEST_F(HostProcess, ASyncOnAHandheldInUseIsRefused) {
  const std::string handheld = dir_.path() + "/handheld";
  listModels("m", 2, 3);
  ASSERT_EQ(run(syncArgs(handheld)), 0) << lastErr();
  const auto before = snapshot(handheld);
  std::string error;
  ASSERT_EQ(syncmgr::beginSession(handheld, &error), 0) << error;
  listModels("other", 2, 3);
  EXPECT_NE(run(syncArgs(handheld)), 0);
  EXPECT_NE(lastErr().find("in use"), std::string::npos) << lastErr();
  syncmgr::endSession();
  EXPECT_EQ(snapshot(handheld), before);
}

TEST_F(HostProcess, AFailedRegistrationTouchesNoDatabase) {
  const std::string handheld = dir_.path() + "/handheld";
  listModels("m", 2, 3);
  ASSERT_EQ(run(syncArgs(handheld)), 0) << lastErr();
  const auto before = snapshot(handheld);
  listModels("other", 2, 3);
  EXPECT_NE(run(syncArgs(handheld, "register=16394")), 0);
  EXPECT_NE(lastErr().find("16394"), std::string::npos) << lastErr();
  EXPECT_EQ(snapshot(handheld), before);
}

// Through the host, a fault ends in the conduit's own log lines, the outcome
// line after them (and the author's findings), and exit status 1: a failed open ends the run as failed,
// a failed write as logged errors.
TEST_F(HostProcess, FaultsThroughTheHostEndInTheConduitsLogLines) {
  const std::string handheld = dir_.path() + "/handheld";
  listModels("m", 2, 3);
  struct {
    const char* plan;
    int exit;
    const char* lines;
  } cases[] = {
      {"open:Orvend-Th03=16388", 1,
       "[start]\n[error] <Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_NOT_OPEN\n"
       "[failed] Orvend.Models\n"},
      {"write:Orvend-Th06#2=5", 1,
       "[start]\n[error] <CopyTh06ToHH> SyncWriteRec failed\n[end] Orvend.Models\n"},
      {"close:Orvend-Th01=268461072", 1,
       "[start]\n[error] <Delete> SyncDBClose Orvend - Th01 failed\n[failed] Orvend.Models\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(syncArgs(handheld, c.plan)), c.exit) << c.plan << ": " << lastErr();
    const std::string out = readFile(dir_.path() + "/last.out");
    EXPECT_EQ(out.substr(0, std::strlen(c.lines)), c.lines) << c.plan;
    // Then, before the outcome line, only the findings in the model files.
    const std::string rest = out.substr(std::strlen(c.lines));
    const size_t outcome = rest.find("[outcome] Orvd (Orvend.Models): ");
    ASSERT_NE(outcome, std::string::npos) << out;
    EXPECT_EQ(("\n" + rest.substr(0, outcome)).find("\n["), std::string::npos) << out;
  }
}

// orvendreg killed at random moments: the registry always reads back whole,
// with every other conduit's entry, and a later run registers again.
TEST_F(HostProcess, AnInstallerKilledMidRunLeavesTheRegistryWhole) {
  setenv("HOTSYNC_HOME", home_.c_str(), 1);
  ASSERT_EQ(CmCreateConduitEntry("memo", 1), 0);
  ASSERT_EQ(CmSetConduitLibrary("memo", "/usr/lib/libmemo.so"), 0);
  unsetenv("HOTSYNC_HOME");
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> micros(0, 4000);
  for (int round = 0; round < 40; ++round) {
    // Even rounds register, odd ones unregister (any argument does).
    std::vector<std::string> argv = {ORVENDREG_BIN};
    if (round % 2) argv.push_back("-u");
    Child reg(argv, dir_.path(), home_, dir_.path() + "/reg");
    std::this_thread::sleep_for(std::chrono::microseconds(micros(rng)));
    reg.kill();
    reg.wait();
    std::vector<condmgr::ConduitEntry> entries;
    std::string error;
    ASSERT_TRUE(condmgr::readRegisteredConduits(home_, &entries, &error))
        << "round " << round << ": " << error;
    bool memo = false;
    for (const condmgr::ConduitEntry& e : entries) memo |= e.creator == "memo";
    EXPECT_TRUE(memo) << "round " << round;
  }
  ASSERT_EQ(run({ORVENDREG_BIN}), 0) << lastErr();
  std::vector<condmgr::ConduitEntry> entries;
  std::string error;
  ASSERT_TRUE(condmgr::readRegisteredConduits(home_, &entries, &error)) << error;
  EXPECT_EQ(entries.size(), 2u);
}

// A named pipe in the model list: opening it for reading would wait for a
// writer that never comes. It is reported and skipped like any file that
// cannot be opened, and the sync ends.
TEST_F(HostProcess, ANamedPipeInTheListDoesNotStallTheSync) {
  const std::string handheld = dir_.path() + "/handheld";
  const std::string pipe = dir_.path() + "/pipe.xml";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::string a = dir_.write("a.xml", modelXml("a")), b = dir_.write("b.xml", modelXml("b"));
  writeFile(folder_ + "XMLFiles.txt", a + "\n" + pipe + "\n" + b + "\n");
  Child sync(syncArgs(handheld), dir_.path(), home_, dir_.path() + "/pipe");
  auto deadline = Clock::now() + std::chrono::seconds(20);
  int status = -1;
  while (Clock::now() < deadline && (status = sync.poll()) < 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (status < 0) {
    sync.kill();
    sync.wait();
  }
  ASSERT_GE(status, 0) << "the sync did not end within 20 s";
  EXPECT_EQ(status, 1);  // the pipe is no model file: an error entry
  EXPECT_EQ(recordsOf(handheld, "Orvend-Th01").size(), 2u);
  EXPECT_NE(readFile(dir_.path() + "/pipe.out").find("Error reading XML file: " + pipe),
            std::string::npos);
}

// A process that may start no thread (its limit reached) still syncs: the
// load-ahead workers, the trace writer, the staged checksum and the removal
// of the old trace each fall back to the sync's own thread.
TEST_F(HostProcess, ASyncThatCanStartNoThreadStillCompletes) {
  const std::string handheld = dir_.path() + "/handheld";
  listModels("m", 12, 3);
  ASSERT_EQ(run(syncArgs(handheld)), 0) << lastErr();
  std::string trace;
  for (const auto& entry : fs::recursive_directory_iterator(home_))
    if (entry.path().filename() == "HotSync-trace.log") trace = entry.path().string();
  ASSERT_FALSE(trace.empty()) << "no trace after the first sync";
  writeFile(trace, "the previous sync's trace\n");

  const char* asan = std::getenv("ASAN_OPTIONS");
  EXPECT_EQ(run(syncArgs(handheld), {"LD_PRELOAD=" NO_THREADS_LIB, "ORVEND_LOAD_WORKERS=4",
                                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                         ":verify_asan_link_order=0"}),
            0)
      << lastErr();
  EXPECT_EQ(recordsOf(handheld, "Orvend-Th01").size(), 12u);
  EXPECT_EQ(readFile(trace).find("the previous sync's trace"), std::string::npos);
  EXPECT_FALSE(fs::exists(trace + ".old"));
}

// Installers and hosts at the same time: registrations made by other
// processes while orvendreg and hotsync run are all kept.
TEST_F(HostProcess, InstallersAndHostsAtTheSameTimeLoseNoRegistryEntry) {
  listModels("m", 1, 2);
  const int kWriters = 4, kEach = 12;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("HOTSYNC_HOME", home_.c_str(), 1);
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string creator = {char('a' + w), char('a' + i), 'x', 'y'};
        failures += CmCreateConduitEntry(creator.c_str(), 1) != 0;
        failures += CmSetConduitLibrary(creator.c_str(), "/usr/lib/libother.so") != 0;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  std::vector<Child> others;
  for (int i = 0; i < 4; ++i) {
    others.emplace_back(std::vector<std::string>{ORVENDREG_BIN}, dir_.path(), home_,
                        dir_.path() + "/reg" + std::to_string(i));
    others.emplace_back(syncArgs(dir_.path() + "/hh" + std::to_string(i)), dir_.path(), home_,
                        dir_.path() + "/sync" + std::to_string(i));
  }
  for (pid_t pid : writers) {
    int status = 0;
    EXPECT_TRUE(testsupport::waitChild(pid, &status, "a registering process"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (Child& c : others) c.wait();

  std::vector<condmgr::ConduitEntry> entries;
  std::string error;
  ASSERT_TRUE(condmgr::readRegisteredConduits(home_, &entries, &error)) << error;
  size_t theirs = 0;
  bool ours = false;
  for (const condmgr::ConduitEntry& e : entries) {
    theirs += e.libraryPath == "/usr/lib/libother.so";
    ours |= e.creator == "Orvd" && e.libraryPath == ORVENDSYNC_LIB;
  }
  EXPECT_EQ(theirs, size_t(kWriters * kEach));
  EXPECT_TRUE(ours);
}

}  // namespace
}  // namespace robust
