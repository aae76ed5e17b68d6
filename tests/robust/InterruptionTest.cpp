// A sync interrupted at any moment leaves the handheld as one set: the real
// hotsync killed at random moments, a sync killed at each step of its commit,
// and Ctrl-C and SIGTERM through the real host. After each, readers show the
// set that is current and the next hotsync command settles it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "HostProcess.h"
#include "pdbstore/HandheldCommit.h"
#include "syncmgr/HostSession.h"

namespace robust {
namespace {

using Snapshot = std::map<std::string, std::string>;

bool anyStaged(const std::string& handheld) {
  for (const auto& [name, bytes] : snapshot(handheld))
    if (pdbstore::isStagedFileName(name)) return true;
  return false;
}

// The databases that differ between two snapshots, for a failure message.
std::string differing(const Snapshot& now, const Snapshot& old, const Snapshot& next) {
  std::string out;
  for (const auto& [name, bytes] : now) {
    const bool isOld = old.count(name) && old.at(name) == bytes;
    const bool isNew = next.count(name) && next.at(name) == bytes;
    out += " " + name + (isOld ? "=old" : isNew ? "=new" : "=neither");
  }
  return out;
}

class Interruption : public HostProcess {
 protected:
  // The old set from a large model list, the new one from a smaller list,
  // each written by the real host; every database differs between them.
  void makeSets(int oldModels, int oldSize, int newModels, int newSize) {
    handheld_ = dir_.path() + "/handheld";
    listModels("old", oldModels, oldSize);
    ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
    old_ = snapshot(handheld_);
    listModels("new", newModels, newSize);
    // The middle of three runs: one slow run must not stretch every kill.
    std::vector<double> took;
    for (int i = 0; i < 3; ++i) {
      restore(old_, handheld_);
      const auto start = Clock::now();
      ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
      took.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(took.begin(), took.end());
    fullSync_ = took[1];
    new_ = snapshot(handheld_);
    ASSERT_EQ(old_.size(), kDatabases.size());
    for (const std::string& db : kDatabases) ASSERT_NE(old_.at(fileOf(db)), new_.at(fileOf(db)));
  }
  std::string hotSyncLog() { return readFile(home_ + "/" + kUser + "/HotSync.log"); }
  bool killAfter(Child& sync, Clock::time_point start, double seconds);

  std::string handheld_;
  Snapshot old_, new_;
  double fullSync_ = 0;  // seconds
};

// Waits `seconds` from `start` for the child, then kills it. True when the
// kill ended it. A busy machine runs syncs faster or slower than when they
// were timed, so a sync seen to finish on its own moves the time the next
// kills aim at to its own length.
bool Interruption::killAfter(Child& sync, Clock::time_point start, double seconds) {
  const auto deadline = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (sync.poll() >= 0) {
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      fullSync_ = (fullSync_ + took) / 2;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  sync.kill();
  const int status = sync.wait();
  if (status != 128 + SIGKILL) {
    // It ended between the last look and the kill.
    fullSync_ = (fullSync_ + seconds) / 2;
    return false;
  }
  return true;
}

// SIGKILL at random moments of a sync that replaces a large set with a
// smaller one: after the next hotsync command (one that does nothing but
// open the handheld) all five databases are the old ones byte for byte or
// the new ones byte for byte, and nothing else is left in the folder.
TEST_F(Interruption, KilledAtRandomMomentsTheNextSyncLeavesTheOldSetOrTheNewOne) {
  makeSets(24, 30, 6, 8);
  std::mt19937 rng(1113436800);
  // Every other kill falls in the last quarter of the sync, where the large
  // databases are closed and the commit runs. Moments are in lengths of a
  // sync.
  std::uniform_real_distribution<double> anyMoment(0, 1.1);
  std::uniform_real_distribution<double> nearTheEnd(0.75, 1.05);
  const int kRounds = 100;
  enum Phase { Running, Staging, Committing, Committed, Finished, kPhases };
  const char* kPhaseNames[] = {"before any database was staged", "while staging",
                               "inside the commit", "after the commit", "after the sync ended"};
  int landed[kPhases] = {};
  int kills = 0, mixes = 0, olds = 0, news = 0;
  for (int round = 0; round < kRounds; ++round) {
    restore(old_, handheld_);
    const double at = (round % 2 == 0 ? anyMoment(rng) : nearTheEnd(rng)) * fullSync_;
    const auto start = Clock::now();
    Child sync(syncArgs(handheld_), dir_.path(), home_, dir_.path() + "/killed");
    const bool killed = killAfter(sync, start, at);
    kills += killed;
    // What the sync had reached, told by what it left.
    const Phase phase = !killed                                                      ? Finished
                        : fs::exists(handheld_ + "/" + pdbstore::kCommitJournalName) ? Committing
                        : anyStaged(handheld_)                                       ? Staging
                        : snapshot(handheld_) == new_                                ? Committed
                                                                                     : Running;
    ++landed[phase];

    ASSERT_EQ(run(syncArgs(handheld_, "", "6")), 0) << "round " << round << ": " << lastErr();
    const Snapshot now = snapshot(handheld_);
    olds += now == old_;
    news += now == new_;
    if (now != old_ && now != new_) {
      ++mixes;
      ADD_FAILURE() << "round " << round << ", killed " << kPhaseNames[phase]
                    << ", left a mix:" << differing(now, old_, new_);
    }
  }
  std::printf("%d syncs, %d killed:", kRounds, kills);
  for (int p = 0; p < kPhases; ++p)
    std::printf(" %d %s%s", landed[p], kPhaseNames[p], p + 1 < kPhases ? "," : ";");
  std::printf(" then %d old sets, %d new, %d mixes\n", olds, news, mixes);
  RecordProperty("kills", kills);
  RecordProperty("killedRunning", landed[Running]);
  RecordProperty("killedStaging", landed[Staging]);
  RecordProperty("killedCommitting", landed[Committing]);
  RecordProperty("killedCommitted", landed[Committed]);
  RecordProperty("mixes", mixes);
  EXPECT_EQ(mixes, 0);
  EXPECT_GT(kills, kRounds / 4) << "too few kills landed inside a sync to tell anything";
}

// Where the child stops itself.
pdbstore::CommitStep stopStep;
int stopNth = 1;
int stopSeen = 0;
int stopAt(pdbstore::CommitStep step, const std::string&) {
  if (step == stopStep && ++stopSeen == stopNth) raise(SIGKILL);
  return 0;
}

// A sync killed at each step of its commit, through the store's hook: before
// the next hotsync command, hotsync show presents the set that is current and
// says a HotSync was interrupted; that command finishes or undoes it.
TEST_F(Interruption, KilledAtEachCommitStepTheNextSyncSettlesOneSet) {
  makeSets(4, 5, 2, 3);
  struct Case {
    const char* what;
    pdbstore::CommitStep step;
    int nth;
    bool becomesNew;
  };
  const Case cases[] = {
      {"before the journal", pdbstore::CommitStep::StagedFolderFlush, 1, false},
      {"after the journal", pdbstore::CommitStep::JournalInPlace, 1, true},
      {"between two renames", pdbstore::CommitStep::Renamed, 2, true},
      {"before the journal's removal", pdbstore::CommitStep::AllRenamed, 1, true},
  };
  // What hotsync show says of a folder holding a set, under handheld_'s name.
  const auto shown = [&](const Snapshot& set) {
    const std::string other = dir_.path() + "/shown";
    restore(set, other);
    EXPECT_EQ(run({HOTSYNC_BIN, "show", "--json", other}), 0) << lastErr();
    std::string out = readFile(dir_.path() + "/last.out");
    for (size_t at; (at = out.find(other)) != std::string::npos;)
      out.replace(at, other.size(), handheld_);
    return out;
  };
  const std::string showsOld = shown(old_), showsNew = shown(new_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(old_, handheld_);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      stopStep = c.step;
      stopNth = c.nth;
      syncmgr::setCommitHookForTesting(stopAt);
      runSync(folder_, handheld_);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the sync never reached the step";

    EXPECT_EQ(run({HOTSYNC_BIN, "show", "--json", handheld_}), 0) << lastErr();
    EXPECT_EQ(readFile(dir_.path() + "/last.out"), c.becomesNew ? showsNew : showsOld);
    EXPECT_NE(lastErr().find(pdbstore::kInterruptedCommitNotice), std::string::npos) << lastErr();

    ASSERT_EQ(run(syncArgs(handheld_, "", "6")), 0) << lastErr();
    EXPECT_EQ(snapshot(handheld_), c.becomesNew ? new_ : old_);
    EXPECT_NE(readFile(dir_.path() + "/last.out")
                  .find(c.becomesNew ? "The interrupted HotSync was finished"
                                     : "The interrupted HotSync was undone"),
              std::string::npos)
        << readFile(dir_.path() + "/last.out");
    EXPECT_EQ(run({HOTSYNC_BIN, "show", handheld_}), 0);
    EXPECT_EQ(lastErr(), "") << "nothing is left to finish";
  }
}

// Ctrl-C (twice, the second harmless) and SIGTERM through the real host: the
// sync stops at the conduit's next Sync Manager call, nothing is committed,
// the logs say so and the exit status tells the signal.
TEST_F(Interruption, CtrlCOrSigtermCancelsTheSyncAndKeepsTheHandheld) {
  makeSets(2, 3, 30, 40);
  struct Case {
    int signal;
    int exit;
    int times;
  };
  const Case cases[] = {{SIGINT, 130, 2}, {SIGTERM, 143, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    restore(old_, handheld_);
    Child sync(syncArgs(handheld_), dir_.path(), home_, dir_.path() + "/cancel");
    // Signalled once the first database is staged: well inside the sync.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int ended = -1;
    while (!anyStaged(handheld_) && Clock::now() < deadline && (ended = sync.poll()) < 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_LT(ended, 0) << "the sync ended before it could be signalled";
    for (int i = 0; i < c.times; ++i) sync.kill(c.signal);
    EXPECT_EQ(sync.wait(), c.exit) << readFile(dir_.path() + "/cancel.err");
    EXPECT_NE(readFile(dir_.path() + "/cancel.err")
                  .find("HotSync cancelled: the handheld is as it was\n"),
              std::string::npos)
        << readFile(dir_.path() + "/cancel.err");
    const std::string log = hotSyncLog();
    EXPECT_NE(log.find("[error] HotSync cancelled\n", log.rfind("=== HotSync of")),
              std::string::npos)
        << log;
    EXPECT_EQ(snapshot(handheld_), old_);
  }
}

}  // namespace
}  // namespace robust
