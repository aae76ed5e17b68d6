// What a program's exit status says against what it kept: a signal after a
// sync's commit point, a reader of standard output that has gone, arguments
// that would do harm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostProcess.h"

namespace robust {
namespace {

class ExitStatus : public HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    handheld_ = dir_.path() + "/hh";
    listModels("m", 2, 2);
  }

  // The environment that runs a program under the preloaded watch, with more.
  static std::vector<std::string> watched(std::vector<std::string> more) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    more.insert(more.begin(),
                {"LD_PRELOAD=" FSYNC_WATCH_LIB,
                 // A sanitized program wants its runtime first; the watch is plain C.
                 std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    return more;
  }

  std::vector<std::string> hotsync(std::vector<std::string> args) const {
    args.insert(args.begin(), {HOTSYNC_BIN, "--home", home_, "--user", kUser});
    return args;
  }

  std::string handheld_;
};

// A signal raised once a rename onto the file named has succeeded (the
// preloaded watch does it): the commit's journal is in place, the record is
// written. The new set is kept, the sync says so and exits as it succeeded.
TEST_F(ExitStatus, ASignalAfterTheCommitPointSaysTheNewSetIsKept) {
  struct Case {
    const char* after;
    int signal;
  };
  const Case cases[] = {{"/hh/.orvend-commit.journal", SIGINT},
                        {"/hh/.orvend-commit.journal", SIGTERM},
                        {"/history/0000", SIGTERM},
                        {"last-sync.json", SIGINT},
                        {"last-sync.json", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.after) + ", signal " + std::to_string(c.signal));
    fs::remove_all(handheld_);
    const std::vector<std::string> env = watched(
        {"ORVEND_SIGNAL_AFTER_RENAME=" + std::to_string(c.signal) + ":" + c.after});
    EXPECT_EQ(run(syncArgs(handheld_), env), 0) << lastErr();
    EXPECT_NE(lastErr().find("hotsync: the HotSync had finished: the new set is kept\n"),
              std::string::npos)
        << lastErr();
    EXPECT_EQ(recordsOf(handheld_, "Orvend-Th01").size(), 2u);
    EXPECT_EQ(run(hotsync({"log"})), 0);
    EXPECT_NE(readFile(dir_.path() + "/last.out").find("): succeeded; "),
              std::string::npos);
  }
}

// A state folder that takes no more bytes (every write there fails with
// ENOSPC) while the handheld is fine: the new set is kept, the sync names the
// state folder and the record it could not keep, and `hotsync log` says the
// last record is missing until a sync keeps one again.
TEST_F(ExitStatus, ARecordTheStateFolderCannotKeepIsToldMissing) {
  ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  listModels("n", 3, 2);
  const std::string state = home_ + "/" + kUser + "/";
  EXPECT_EQ(run(syncArgs(handheld_), watched({"ORVEND_FAIL_WRITE=" + state})),
            1);
  EXPECT_NE(lastErr().find("the state folder " + state + " cannot keep this HotSync's record (" +
                           state + "history/000002.json): No space left on device"),
            std::string::npos)
      << lastErr();
  EXPECT_EQ(lastErr().find(".tmp"), std::string::npos) << lastErr();
  EXPECT_EQ(recordsOf(handheld_, "Orvend-Th01").size(), 3u) << "the new set is kept";
  const char kMissing[] = "hotsync: the record of the last HotSync is missing";
  EXPECT_EQ(run(hotsync({"log"})), 1);
  EXPECT_NE(lastErr().find(kMissing), std::string::npos) << lastErr();
  // A dry run keeps no record and leaves the mark; a sync that keeps its
  // record takes it away.
  std::vector<std::string> dry = syncArgs(handheld_);
  dry.push_back("--dry-run");
  EXPECT_EQ(run(dry), 0) << lastErr();
  EXPECT_EQ(run(hotsync({"log"})), 1);
  EXPECT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  EXPECT_EQ(run(hotsync({"log"})), 0);
  EXPECT_EQ(lastErr(), "");
}

// Each program's standard output a pipe nobody reads: the program does its
// work and names the lost report, never ended by SIGPIPE.
TEST_F(ExitStatus, EveryProgramDoesItsWorkWhenItsReaderHasGone) {
  ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  const auto intoClosedPipe = [&](const std::vector<std::string>& argv, int* status) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    close(ends[0]);  // nobody will read
    const std::string err = dir_.path() + "/pipe.err";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      dup2(ends[1], 1);
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errFd, 2);
      setenv("HOTSYNC_HOME", home_.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(ends[1]);
    EXPECT_TRUE(testsupport::waitChild(pid, status, argv[0]));
    return readFile(err);
  };
  struct Case {
    std::vector<std::string> argv;
    int status;  // what the program says of a report it could not write
  };
  const std::string exported = dir_.path() + "/exported";
  const std::vector<Case> cases = {
      {{ORVENDREG_BIN}, 1},
      {hotsync({"list"}), 2},
      {hotsync({"log"}), 2},
      {hotsync({"show", handheld_}), 2},
      {syncArgs(handheld_), 1},
      {{ORVEND_INSPECT_BIN, handheld_}, 2},
      {{ORVEND_EXPORT_BIN, handheld_, exported}, 2},
      // A file without errors: a check that found some says so by its status.
      {{ORVEND_CHECK_BIN, dir_.write("clean.xml", "<linLogModel title=\"clean\"/>\n")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + (c.argv.size() > 5 ? " " + c.argv[5] : ""));
    fs::remove(home_ + "/conduits.json");  // what orvendreg's work is seen by
    if (c.argv[0] != ORVENDREG_BIN) {
      ASSERT_EQ(run({ORVENDREG_BIN}), 0);
    }
    int status = 0;
    const std::string err = intoClosedPipe(c.argv, &status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
    EXPECT_NE(err.find("cannot write standard output"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(home_ + "/conduits.json"));
  }
  EXPECT_TRUE(fs::exists(exported + "/XMLFiles.txt"));
  EXPECT_EQ(run(hotsync({"log", "--last", "1"})), 0);
  EXPECT_NE(readFile(dir_.path() + "/last.out").find("): succeeded; "),
            std::string::npos);
}

// Arguments that would do harm: an empty OUTDIR (the files would go to
// "/"), a fault plan of nothing, entries that never fire.
TEST_F(ExitStatus, ArgumentsThatWouldDoHarmAreRefusedOrTold) {
  ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  EXPECT_EQ(run({ORVEND_EXPORT_BIN, handheld_, ""}), 2);
  EXPECT_NE(lastErr().find("OUTDIR is empty"), std::string::npos) << lastErr();
  EXPECT_FALSE(fs::exists("/XMLFiles.txt"));

  const auto before = snapshot(handheld_);
  for (const char* plan : {"", " , "}) {
    std::vector<std::string> args = syncArgs(handheld_);
    args.insert(args.end(), {"--fail", plan});
    EXPECT_EQ(run(args), 2) << plan;
    EXPECT_NE(lastErr().find("names no call to fail"), std::string::npos) << lastErr();
  }
  EXPECT_TRUE(snapshot(handheld_) == before);

  // A name of the wrong case, and an unregister the conduit does not fail:
  // the sync writes for real and says that neither fired.
  EXPECT_EQ(run(syncArgs(handheld_, "open:orvend-th03=16388,unregister#2=5")), 0);
  for (const char* entry : {"open:orvend-th03=16388", "unregister#2=5"}) {
    EXPECT_NE(lastErr().find("warning: the --fail entry \"" + std::string(entry) +
                             "\" never fired: no Sync Manager call of this HotSync matched it "
                             "(the databases it used: Orvend-Th01, "),
              std::string::npos)
        << lastErr();
  }
  // One that fires is not told.
  EXPECT_EQ(run(syncArgs(handheld_, "open:Orvend-Th03=16388")), 1);
  EXPECT_EQ(lastErr().find("never fired"), std::string::npos) << lastErr();
}

}  // namespace
}  // namespace robust
