// A sync interrupted at any moment leaves the handheld as one set: the real
// hotsync killed at random moments, a sync killed at each step of its commit,
// and Ctrl-C and SIGTERM through the real host. After each, readers show the
// set that is current and the next hotsync command settles it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "HostProcess.h"
#include "condmgr/ConduitManager.h"
#include "pdbstore/HandheldCommit.h"
#include "support/TestBounds.h"
#include "syncmgr/HostSession.h"
#include "support/CommitSteps.h"

namespace robust {
namespace {

using Snapshot = std::map<std::string, std::string>;

bool anyStaged(const std::string& handheld) {
  for (const auto& [name, bytes] : snapshot(handheld))
    if (pdbstore::isStagedFileName(name)) return true;
  return false;
}

// Whether process pid holds a model file (an .xml file under dir) open.
bool holdsModelFileOpen(pid_t pid, const std::string& dir) {
  std::error_code error;
  fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
  for (; !error && fd != fs::directory_iterator(); fd.increment(error)) {
    std::error_code unread;
    const std::string target = fs::read_symlink(fd->path(), unread).string();
    if (!unread && target.starts_with(dir + "/") && target.ends_with(".xml")) return true;
  }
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
  const double firstEstimate = fullSync_;
  const auto roundsStart = Clock::now();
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
  std::printf(
      "one whole sync took %.1f ms at first, %.1f ms at the end; %d rounds (sync, kill, next "
      "sync) took %.1f s\n",
      firstEstimate * 1e3, fullSync_ * 1e3, kRounds,
      std::chrono::duration<double>(Clock::now() - roundsStart).count());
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
testsupport::CommitStep stopStep;
int stopNth = 1;
int stopSeen = 0;
int stopAt(testsupport::CommitStep step, const std::string&) {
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
    testsupport::CommitStep step;
    int nth;
    bool becomesNew;
  };
  const Case cases[] = {
      {"before the journal", testsupport::CommitStep::StagedFolderFlush, 1, false},
      {"after the journal", testsupport::CommitStep::JournalInPlace, 1, true},
      {"between two renames", testsupport::CommitStep::Renamed, 2, true},
      {"before the journal's removal", testsupport::CommitStep::AllRenamed, 1, true},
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
      testsupport::setCommitHookForTesting(stopAt);
      runSync(folder_, handheld_);
      _exit(0);
    }
    int status = 0;
    ASSERT_TRUE(testsupport::waitChild(child, &status, "the sync stopped at a step"));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the sync never reached the step";

    EXPECT_EQ(run({HOTSYNC_BIN, "show", "--json", handheld_}), 0) << lastErr();
    // The same databases as a settled folder shows, and said to be interrupted.
    std::string interrupted = readFile(dir_.path() + "/last.out");
    const std::string flag = "\"interruptedHotSync\": ";
    const size_t at = interrupted.find(flag + "true");
    ASSERT_NE(at, std::string::npos) << interrupted.substr(0, 200);
    interrupted.replace(at, flag.size() + 4, flag + "false");
    EXPECT_EQ(interrupted, c.becomesNew ? showsNew : showsOld);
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

// A commit interrupted after its first rename whose staged file was then
// damaged can be neither finished nor undone: readers and the next sync say
// so and name the way out, the sync changes nothing, and that way out sets
// the commit aside, says what the handheld held, and syncs anew.
TEST_F(Interruption, ACommitThatCannotBeFinishedIsRefusedUntilSetAside) {
  makeSets(4, 5, 2, 3);
  restore(old_, handheld_);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    stopStep = testsupport::CommitStep::Renamed;
    stopNth = 1;
    testsupport::setCommitHookForTesting(stopAt);
    runSync(folder_, handheld_);
    _exit(0);
  }
  int status = 0;
  ASSERT_TRUE(testsupport::waitChild(child, &status, "the sync stopped after its first rename"));
  ASSERT_TRUE(WIFSIGNALED(status)) << "the sync never reached the step";
  std::string damaged;
  for (const auto& [name, bytes] : snapshot(handheld_))
    if (pdbstore::isStagedFileName(name)) damaged = handheld_ + "/" + name;
  ASSERT_NE(damaged, "");
  std::string bytes = readFile(damaged);
  bytes[bytes.size() / 2] ^= 1;
  writeFile(damaged, bytes);
  const Snapshot left = snapshot(handheld_);

  EXPECT_EQ(run({HOTSYNC_BIN, "show", handheld_}), 0) << lastErr();
  EXPECT_NE(lastErr().find("a HotSync was interrupted and cannot be finished: " + damaged),
            std::string::npos)
      << lastErr();
  EXPECT_NE(lastErr().find(pdbstore::kSetAsideAdvice), std::string::npos) << lastErr();
  EXPECT_EQ(run(syncArgs(handheld_)), 2);
  EXPECT_NE(lastErr().find("the interrupted HotSync on " + handheld_ + " cannot be finished: " +
                           damaged + ": the interrupted HotSync's staged database does not "
                           "match its commit journal (it is damaged); " +
                           pdbstore::kSetAsideAdvice),
            std::string::npos)
      << lastErr();
  EXPECT_EQ(snapshot(handheld_), left);
  // The dry run refuses it alike, and with the way out it reads the files.
  const std::string refused = lastErr();
  std::vector<std::string> dry = syncArgs(handheld_);
  dry.push_back("--dry-run");
  EXPECT_EQ(run(dry), 2);
  EXPECT_EQ(lastErr(), refused);
  dry.push_back("--discard-interrupted");
  EXPECT_EQ(run(dry), 0) << lastErr();
  EXPECT_EQ(snapshot(handheld_), left);

  std::vector<std::string> args = syncArgs(handheld_);
  args.push_back("--discard-interrupted");
  ASSERT_EQ(run(args), 0) << lastErr();
  const std::string out = readFile(dir_.path() + "/last.out");
  EXPECT_NE(out.find("The interrupted HotSync was set aside in " + handheld_ + "/" +
                     pdbstore::kSetAsidePrefix),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("(" + fileOf(kDatabases[0]) + " from the interrupted one; "),
            std::string::npos)
      << out;
  // Every database rewritten: the records of the new set (the headers count
  // from the files the sync found).
  const std::string fresh = dir_.path() + "/fresh";
  restore(new_, fresh);
  for (const std::string& db : kDatabases)
    EXPECT_EQ(recordsOf(handheld_, db), recordsOf(fresh, db)) << db;
  EXPECT_EQ(run({HOTSYNC_BIN, "show", handheld_}), 0);
  EXPECT_EQ(lastErr(), "") << "nothing is left to finish";
}

// Ctrl-C and SIGTERM through the real host: the sync stops at the conduit's
// next Sync Manager call, nothing is committed, the logs say so and the
// program exits with the status that tells the signal. Further Ctrl-Cs, one
// at once and one while the program is on its way out, change nothing.
TEST_F(Interruption, CtrlCOrSigtermCancelsTheSyncAndKeepsTheHandheld) {
  makeSets(2, 3, 30, 40);
  struct Case {
    int signal;
    int exit;
    bool again;  // Ctrl-C again, twice
  };
  const Case cases[] = {{SIGINT, 130, true}, {SIGTERM, 143, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const char kMessage[] = "HotSync cancelled: the handheld is as it was\n";
    // Signalled once the first database is staged: well inside the sync. On
    // a busy machine the sync can end between the look and the signal: it
    // is then tried again.
    int status = 0;
    bool bySignal = false;
    for (int attempt = 0; attempt < 5 && status == 0; ++attempt) {
      restore(old_, handheld_);
      Child sync(syncArgs(handheld_), dir_.path(), home_, dir_.path() + "/cancel");
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      int ended = -1;
      while (!anyStaged(handheld_) && Clock::now() < deadline && (ended = sync.poll()) < 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (ended == 0) continue;  // it was done before it could be signalled
      ASSERT_LT(ended, 0) << readFile(dir_.path() + "/cancel.err");
      sync.kill(c.signal);
      if (c.again) {
        // Apart, so that the system does not merge it with the first.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sync.kill(SIGINT);
        // Once the message is out the program is writing its records and
        // ending; an exited one not yet waited for takes the signal harmlessly.
        while (readFile(dir_.path() + "/cancel.err").find(kMessage) == std::string::npos &&
               Clock::now() < deadline && sync.poll() < 0)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        sync.kill(SIGINT);
      }
      status = sync.wait();
      bySignal = sync.endedBySignal();
    }
    ASSERT_NE(status, 0) << "every sync ended before it could be signalled";
    EXPECT_EQ(status, c.exit) << readFile(dir_.path() + "/cancel.err");
    EXPECT_FALSE(bySignal) << "it exited as the first signal asked";
    EXPECT_NE(readFile(dir_.path() + "/cancel.err").find(kMessage), std::string::npos)
        << readFile(dir_.path() + "/cancel.err");
    // The session's log, as printed, as kept for hotsync log, and in
    // HotSync.log, ends with the cancellation.
    EXPECT_NE(readFile(dir_.path() + "/cancel.out").find("[error] HotSync cancelled\n"),
              std::string::npos);
    const std::string lastSync = readFile(home_ + "/" + kUser + "/last-sync.json");
    EXPECT_NE(lastSync.find("\"text\": \"HotSync cancelled\""), std::string::npos) << lastSync;
    EXPECT_NE(lastSync.find("\"exitStatus\": " + std::to_string(c.exit)), std::string::npos);
    const std::string log = hotSyncLog();
    EXPECT_NE(log.find("[error] HotSync cancelled\n", log.rfind("=== HotSync of")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(", cancelled: the handheld is as it was (exit status " +
                           std::to_string(c.exit) + ")\n",
                       log.rfind("=== finished")),
              std::string::npos)
        << log;
    EXPECT_EQ(snapshot(handheld_), old_);
  }
}

// Ctrl-C just after the conduit did its part (its run returned 0, every
// database closed) and before the sync ends: nothing is kept, and neither
// the printed outcome, its --json form nor last-sync.json calls the run a
// success or a database written.
TEST_F(Interruption, CtrlCAfterTheConduitDidItsPartIsNoSuccess) {
  makeSets(2, 3, 3, 4);
  const std::vector<std::string> env = {
      "LD_PRELOAD=" SIGNAL_ON_DLCLOSE_LIB,
      std::string("ASAN_OPTIONS=") + (getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
          ":verify_asan_link_order=0"};
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    restore(old_, handheld_);
    std::vector<std::string> args = syncArgs(handheld_);
    if (json) args.push_back("--json");
    EXPECT_EQ(run(args, env), 130) << lastErr();
    EXPECT_EQ(snapshot(handheld_), old_);
    const std::string out = readFile(dir_.path() + "/last.out");
    EXPECT_EQ(out.find("records written"), std::string::npos) << out;
    const std::string lastSync = readFile(home_ + "/" + kUser + "/last-sync.json");
    for (const std::string& doc : {lastSync, json ? out : lastSync}) {
      const auto parsed = nlohmann::json::parse(doc);
      EXPECT_EQ(parsed.at("exitStatus"), 130);
      EXPECT_EQ(parsed.at("succeeded"), false);
      const auto& conduit = parsed.at("conduits").at(0);
      EXPECT_EQ(conduit.at("succeeded"), false);
      EXPECT_EQ(conduit.at("result"), 0) << "the run itself ended well";
      EXPECT_EQ(conduit.at("databases").size(), 5u);
      for (const auto& db : conduit.at("databases")) EXPECT_EQ(db.at("written"), false);
      const std::string outcome = conduit.at("outcome");
      EXPECT_EQ(outcome.rfind("Orvd (Orvend.Models): cancelled; ", 0), 0u) << outcome;
    }
    if (!json) {
      EXPECT_EQ(out.find("succeeded"), std::string::npos) << out;
      EXPECT_NE(out.find("not written: Orvend-Th01, Orvend-Th02, Orvend-Th03, Orvend-Th05, "
                         "Orvend-Th06; the handheld is as it was: HotSync cancelled\n"),
                std::string::npos)
          << out;
    }
  }
}

// A second Ctrl-C while a cancelled sync is on its way out (after its run
// has returned) changes nothing: the program still exits 130 as the first
// one asked, not killed by the signal.
TEST_F(Interruption, ASecondCtrlCWhileACancelledSyncExitsKeepsExit130) {
  handheld_ = dir_.path() + "/handheld";
  listModels("old", 1, 2);
  const std::vector<std::string> env = {
      "LD_PRELOAD=" SIGNAL_ON_DLCLOSE_LIB, "ORVEND_SIGNAL_AT_EXIT=1",
      std::string("ASAN_OPTIONS=") + (getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
          ":verify_asan_link_order=0"};
  Child sync(syncArgs(handheld_), dir_.path(), home_, dir_.path() + "/last", env);
  EXPECT_EQ(sync.wait(), 130) << lastErr();
  EXPECT_FALSE(sync.endedBySignal()) << lastErr();
}

// Ctrl-C while the model files load takes effect at once: inside the parse
// of large files (loaded ahead by the workers) and in the walk of a long list.
// The time from the signal to the program's end is held against an upper
// bound only, half the time the load takes as a whole on this machine, timed
// just before (a sync whose first database open fails: the whole load, then
// nothing written). Before the walk and the parsers looked for a cancel, the
// signal, sent a quarter into the load, took the rest of it: three quarters.
TEST_F(Interruption, CtrlCWhileModelFilesLoadStopsThemAtOnce) {
  handheld_ = dir_.path() + "/handheld";
  listModels("old", 2, 3);
  ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  old_ = snapshot(handheld_);
  // A conduit after Orvend's, which the cancel keeps from running.
  setenv("HOTSYNC_HOME", home_.c_str(), 1);
  ASSERT_EQ(CmCreateConduitEntry("Late", 0), 0);
  ASSERT_EQ(CmSetConduitLibrary("Late", ORVENDSYNC_LIB), 0);
  ASSERT_EQ(CmSetConduitName("Late", "Late.Models"), 0);
  ASSERT_EQ(CmSetConduitFolder("Late", "Late"), 0);
  ASSERT_EQ(CmSetConduitPriority("Late", 4), 0);
  unsetenv("HOTSYNC_HOME");
  std::string large, longList;
  for (int m = 1; m <= 3; ++m) {
    // Some 24 MB each: every row's text carries the long tag.
    const std::string tag = std::string(1200, 'x') + std::to_string(m);
    large += dir_.write("large" + std::to_string(m) + ".xml", modelXml(tag, 3, 3, 20000)) + "\n";
  }
  const std::string small = dir_.write("small.xml", modelXml("small", 1, 1, 1));
  for (int line = 0; line < 30000; ++line) longList += small + "\n";
  // One worker loads the large files ahead, so that most of the load is
  // still to come a quarter into it; the long list has as many as the
  // machine gives.
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> env;
  } cases[] = {{"three large files", large, {"ORVEND_LOAD_WORKERS=1"}},
               {"a list of 30,000 lines", longList, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(folder_ + "XMLFiles.txt", c.list);
    auto start = Clock::now();
    ASSERT_EQ(run(syncArgs(handheld_, "open:Orvend-Th01=5"), c.env), 1) << lastErr();
    const double load = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(snapshot(handheld_), old_);
    // Signalled a while into the load: once the program holds a model file
    // open (on a busy machine the host and the conduit start more slowly
    // than they load), and an eighth of the timed run later. A sync that
    // ends before the signal (a much faster run than the timed one) is
    // tried again, signalled sooner.
    const char kCancelledLoad[] =
        "[error] Transfer cancelled while loading the model files: no database was written\n";
    double delay = -1, at = load / 8;
    int status = -1;
    std::string out;
    for (int attempt = 0; attempt < 3 && delay < 0; ++attempt, at /= 2) {
      Child sync(syncArgs(handheld_), dir_.path(), home_, dir_.path() + "/cancel", c.env);
      const auto deadline = Clock::now() + std::chrono::seconds(testsupport::childSeconds());
      while (sync.poll() < 0 && !holdsModelFileOpen(sync.pid(), dir_.path()) &&
             Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      start = Clock::now();
      while (Clock::now() - start < std::chrono::duration<double>(at) && sync.poll() < 0)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      if ((status = sync.poll()) >= 0) continue;
      const auto signalled = Clock::now();
      sync.kill(SIGINT);
      status = sync.wait();
      delay = std::chrono::duration<double>(Clock::now() - signalled).count();
      out = readFile(dir_.path() + "/cancel.out");
    }
    ASSERT_GE(delay, 0) << "no sync could be signalled while its model files loaded:\n"
                        << out.substr(0, 2000);
    std::printf("[ figures  ] %s: load %.0f ms, signal to exit %.1f ms\n", c.name, load * 1000,
                delay * 1000);
    EXPECT_EQ(status, 130) << readFile(dir_.path() + "/cancel.err");
    EXPECT_LT(delay, load / 2) << "load " << load << " s";
    EXPECT_EQ(snapshot(handheld_), old_);
    EXPECT_NE(out.find(kCancelledLoad), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("[outcome] Late (Late.Models): did not run: the HotSync was cancelled "
                       "before it began\n"),
              std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_EQ(out.find("succeeded"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("\n[outcome] Orvd (Orvend.Models): cancelled; "), std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  }
}

// Ctrl-C typed on the terminal the sync runs on, twice: the terminal's own
// SIGINT reaches the host, the progress line is wiped before the message,
// and the terminal is left in the mode it was found in.
TEST_F(Interruption, CtrlCOnTheTerminalLeavesItAsFound) {
  makeSets(2, 3, 2, 3);
  listModels("large", 60, 60);  // read for long enough to be interrupted
  restore(old_, handheld_);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("HOTSYNC_HOME", home_.c_str(), 1);
    const std::vector<std::string> argv = syncArgs(handheld_);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  termios found{};
  ASSERT_EQ(tcgetattr(master, &found), 0);
  std::string screen;
  const auto readUntil = [&](const std::string& wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (screen.find(wanted) == std::string::npos && Clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has ended
      screen.append(buffer, size_t(n));
    }
    return screen.find(wanted) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("Orvend.Models: running")) << screen;
  ASSERT_EQ(write(master, "\x03", 1), 1);
  ASSERT_EQ(write(master, "\x03", 1), 1);
  const char kMessage[] = "HotSync cancelled: the handheld is as it was\r\n";
  EXPECT_TRUE(readUntil(kMessage)) << screen;
  termios left{};
  const bool haveMode = tcgetattr(master, &left) == 0;
  int status = 0;
  EXPECT_TRUE(testsupport::waitChild(child, &status, "hotsync on a terminal")) << screen;
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << "\n" << screen;
  // The last progress text on the screen is wiped before the message.
  const size_t message = screen.find(kMessage);
  const size_t progress = screen.rfind("Orvend.Models: ", message);
  ASSERT_NE(progress, std::string::npos) << screen;
  EXPECT_NE(screen.find("\r\x1b[K", progress), std::string::npos) << screen;
  EXPECT_LT(screen.find("\r\x1b[K", progress), message) << screen;
  if (haveMode) {
    EXPECT_EQ(left.c_lflag, found.c_lflag);
    EXPECT_EQ(left.c_iflag, found.c_iflag);
    EXPECT_EQ(left.c_oflag, found.c_oflag);
  }
  EXPECT_EQ(snapshot(handheld_), old_);
}

}  // namespace
}  // namespace robust
