// A HotSync that fails keeps the handheld as the last complete one left it:
// through the real hotsync program and handheld folder, a Sync Manager call
// of each database phase failing (the fault plan), a full disk and an I/O
// error (a preloaded library fails the write or flush of a chosen file), and
// a commit that cannot complete. Each leaves the five files byte for byte as
// they were, nothing else in the folder, exit status 1, and says why in the
// outcome line, the log and HotSync.log.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>

#include "HostProcess.h"
#include "pdbstore/HandheldCommit.h"
#include "support/StoreAssertions.h"
#include "support/TestBounds.h"

namespace robust {
namespace {

class FailurePolicy : public HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    handheld_ = dir_.path() + "/handheld";
    listModels("old", 3, 3);
    ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
    oldSet_ = snapshot(handheld_);
    listModels("new", 3, 3);
  }
  // Runs the preloaded library that fails writes of failWrite (ENOSPC),
  // flushes of failFlush (EIO) and renames onto failRename (EIO).
  std::vector<std::string> failing(const std::string& failWrite, const std::string& failFlush,
                                   const std::string& failRename = "") {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" FSYNC_WATCH_LIB, "ORVEND_FAIL_WRITE=" + failWrite,
            "ORVEND_FAIL_FSYNC=" + failFlush, "ORVEND_FAIL_RENAME=" + failRename,
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  }
  std::string lastOut() { return readFile(dir_.path() + "/last.out"); }
  std::string lastFinished() {
    const std::string log = readFile(home_ + "/" + kUser + "/HotSync.log");
    return log.substr(log.rfind("=== finished"));
  }
  std::string outcomeLine() {
    const std::string out = lastOut();
    const size_t at = out.find("[outcome] ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
  }
  std::string notWritten(int databases) {
    std::string names;
    for (int db = 0; db < databases; ++db) names += (db == 0 ? "" : ", ") + kDatabases[db];
    return names.empty() ? "" : "; not written: " + names;
  }

  std::string handheld_;
  std::map<std::string, std::string> oldSet_;
};

constexpr char kMiddle[] =
    "; \"Desktop overwrites handheld\" (--sync-type); model files: 3 loaded, 0 refused, 0 "
    "unreadable";

TEST_F(FailurePolicy, EveryFailureKeepsTheHandheldAsItWasAndSaysWhy) {
  struct Case {
    std::string what;
    std::string plan;        // --fail
    std::string failWrite;   // ORVEND_FAIL_WRITE
    std::string failFlush;   // ORVEND_FAIL_FSYNC
    std::string status;      // the outcome line's status
    int opened;              // databases the conduit opened
    std::string cause;       // after "the handheld is as it was: "
    std::string detail;      // what the log and standard error add to the cause
  };
  std::vector<Case> cases;
  for (int db = 0; db < 5; ++db) {
    const std::string& name = kDatabases[db];
    const std::string fault = " (fault plan: ";
    cases.push_back({"open " + name, "open:" + name + "=16388", "", "",
                     "FAILED with code 16388 (fault plan: open of " + name +
                         " made to fail with 16388)",
                     db, "openHandheldDatabase of " + name + " returned 16388",
                     fault + "open of " + name + " made to fail with 16388)"});
    // The conduit goes on after a failed write and returns 0: only the Sync
    // Manager knows that the database is a record short.
    cases.push_back({"write " + name, "write:" + name + "#2=5", "", "", "logged 1 error", 5,
                     "writeHandheldRecord of " + name + " returned 5",
                     fault + "write of " + name + " made to fail with 5)"});
    cases.push_back({"close " + name, "close:" + name + "=268461072", "", "",
                     "FAILED with code 268461072 (fault plan: close of " + name +
                         " made to fail with 268461072)",
                     db + 1, "closeHandheldDatabase of " + name + " returned 268461072",
                     fault + "close of " + name + " made to fail with 268461072)"});
  }
  cases.push_back({"purge", "purge:Orvend-Th02=16405", "", "", "logged 1 error", 5,
                   "purgeHandheldDatabase of Orvend-Th02 returned 16405",
                   " (fault plan: purge of Orvend-Th02 made to fail with 16405)"});
  const std::string th05 = handheld_ + "/Orvend-Th05.pdb: writing its new content: ";
  cases.push_back({"a full disk", "", ".Orvend-Th05.pdb.", "",
                   "FAILED with code 16641 (closeHandheldDatabase: " + th05 +
                       "cannot write: No space left on device)",
                   4, "closeHandheldDatabase of Orvend-Th05 returned 16641",
                   " (" + th05 + "cannot write: No space left on device)"});
  const std::string th03 = handheld_ + "/Orvend-Th03.pdb: writing its new content: ";
  cases.push_back({"an I/O error", "", "", ".Orvend-Th03.pdb.",
                   "FAILED with code 16641 (closeHandheldDatabase: " + th03 +
                       "cannot flush: Input/output error)",
                   3, "closeHandheldDatabase of Orvend-Th03 returned 16641",
                   " (" + th03 + "cannot flush: Input/output error)"});
  // The commit fails before its journal lasts: a full disk or an I/O error
  // while the journal is written.
  const std::string journal = "the HotSync could not be completed: handheld folder " + handheld_ +
                              ": cannot record the new set of databases (in " + handheld_ +
                              "/.orvend-commit.journal): ";
  cases.push_back({"a commit on a full disk", "", ".orvend-commit.journal.", "",
                   "did its part, but nothing was kept", 5,
                   journal + "cannot write: No space left on device", ""});
  cases.push_back({"a commit with an I/O error", "", "", ".orvend-commit.journal.",
                   "did its part, but nothing was kept", 5,
                   journal + "cannot flush: Input/output error", ""});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(oldSet_, handheld_);
    EXPECT_EQ(run(syncArgs(handheld_, c.plan), failing(c.failWrite, c.failFlush)), 1);
    EXPECT_EQ(snapshot(handheld_), oldSet_) << "the five files as they were, nothing else";
    EXPECT_EQ(outcomeLine(), "[outcome] Orvd (Orvend.Models): " + c.status + kMiddle +
                                 notWritten(c.opened) + "; the handheld is as it was: " + c.cause)
        << lastOut();
    if (c.detail.empty()) {  // the commit's own failure
      const std::string said = c.cause + "; the handheld keeps the databases it had";
      EXPECT_NE(lastErr().find("hotsync: " + said + "\n"), std::string::npos) << lastErr();
      EXPECT_EQ(lastErr().find("conduit Orvd"), std::string::npos) << lastErr();
      EXPECT_NE(lastFinished().find(", failed, the handheld is as it was: " +
                                    said.substr(said.find("handheld folder")) +
                                    " (exit status 1)"),
                std::string::npos)
          << lastFinished();
      continue;
    }
    const std::string said = "the HotSync failed, so the handheld is as it was: " + c.cause + c.detail;
    EXPECT_NE(lastOut().find("[error] " + said + "\n"), std::string::npos) << lastOut();
    EXPECT_NE(lastErr().find("hotsync: " + said + "\n"), std::string::npos) << lastErr();
    EXPECT_NE(lastFinished().find(", failed, the handheld is as it was: " + c.cause + c.detail +
                                  " (exit status 1)"),
              std::string::npos)
        << lastFinished();
  }
}

// Once the commit's journal lasts the new set is the current one: a rename
// that fails after it cannot bring the old files back, so the sync says
// that the new set stands and the next one finishes it (never "the handheld
// is as it was"); readers take the new set meanwhile, never a mix.
TEST_F(FailurePolicy, ACommitStoppedAfterItsJournalLastsLeavesTheNewSet) {
  listModels("new", 2, 3);  // Th01: 2 records, the old set's 3
  EXPECT_EQ(run(syncArgs(handheld_), failing("", "", "/Orvend-Th03.pdb")), 1);
  EXPECT_NE(lastErr().find("hotsync: the HotSync could not be completed: " + handheld_ +
                           "/Orvend-Th03.pdb: cannot replace the database: Input/output error; "
                           "the new databases are the current ones, and the next HotSync "
                           "finishes putting them in place\n"),
            std::string::npos)
      << lastErr();
  EXPECT_EQ(lastOut().find("the handheld is as it was"), std::string::npos) << lastOut();
  EXPECT_NE(outcomeLine().find("; records written: Orvend-Th01 2, "), std::string::npos)
      << outcomeLine();
  EXPECT_EQ(lastFinished().find("the handheld is as it was"), std::string::npos)
      << lastFinished();

  std::vector<pdbstore::SetFile> files;
  bool interrupted = false;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readAsOneSet(handheld_, {}, &files, &interrupted)));
  EXPECT_TRUE(interrupted);
  ASSERT_EQ(files.size(), 5u);
  for (const pdbstore::SetFile& file : files) {
    SCOPED_TRACE(file.fileName);
    EXPECT_NE(file.bytes, oldSet_.at(file.fileName)) << "the new set, every database of it";
  }
  pdbstore::PdbDatabase th01;
  ASSERT_TRUE(pdbstore::readPdbFile(files.front().path, &th01).ok());
  EXPECT_EQ(th01.records.size(), 2u);

  EXPECT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  EXPECT_EQ(recordsOf(handheld_, "Orvend-Th01").size(), 2u);
  EXPECT_EQ(snapshot(handheld_).size(), 5u) << "no journal or staged file left";
}

// A model file the transfer skips is no failure of the set: the others reach
// the handheld, and the one error entry is told (never "succeeded").
TEST_F(FailurePolicy, ASkippedModelFileStillChangesTheHandheld) {
  writeFile(folder_ + "XMLFiles.txt",
            readFile(folder_ + "XMLFiles.txt") + dir_.path() + "/missing.xml\n");
  EXPECT_EQ(run(syncArgs(handheld_)), 1);
  EXPECT_EQ(outcomeLine(),
            "[outcome] Orvd (Orvend.Models): logged 1 error; \"Desktop overwrites handheld\" "
            "(--sync-type); model files: 3 loaded, 0 refused, 1 unreadable; records written: "
            "Orvend-Th01 3, Orvend-Th02 9, Orvend-Th03 9, Orvend-Th05 9, Orvend-Th06 27")
      << lastOut();
  const auto now = snapshot(handheld_);
  for (const std::string& db : kDatabases) EXPECT_NE(now.at(fileOf(db)), oldSet_.at(fileOf(db)));
}

// A damaged database stops the sync, which names the way out; that way sets
// the damaged file aside, makes the database anew and keeps the rest.
TEST_F(FailurePolicy, ADamagedDatabaseIsSetAsideOnlyWhenAsked) {
  const std::string th03 = handheld_ + "/" + fileOf("Orvend-Th03");
  writeFile(th03, "not a database");
  const auto damaged = snapshot(handheld_);
  EXPECT_EQ(run(syncArgs(handheld_)), 1);
  EXPECT_EQ(snapshot(handheld_), damaged);
  EXPECT_NE(lastErr().find("\"hotsync sync --set-aside-damaged\" keeps it aside and makes the "
                           "database anew"),
            std::string::npos)
      << lastErr();

  std::vector<std::string> args = syncArgs(handheld_);
  args.push_back("--set-aside-damaged");
  EXPECT_EQ(run(args), 0) << lastErr();
  const auto now = snapshot(handheld_);
  EXPECT_EQ(now.at(fileOf("Orvend-Th03") + ".damaged"), "not a database");
  EXPECT_EQ(recordsOf(handheld_, "Orvend-Th03").size(), 9u);
  EXPECT_NE(lastOut().find("[plain] " + th03 + " was damaged ("), std::string::npos) << lastOut();
  EXPECT_NE(lastOut().find("it is kept as " + th03 + ".damaged, and this HotSync made the "
                           "database anew\n"),
            std::string::npos)
      << lastOut();
  // Without damage the option sets nothing aside; a second damage gets a
  // name of its own.
  EXPECT_EQ(run(args), 0) << lastErr();
  EXPECT_EQ(snapshot(handheld_).size(), now.size());
  writeFile(th03, "damaged again");
  EXPECT_EQ(run(args), 0) << lastErr();
  EXPECT_EQ(readFile(th03 + ".damaged-2"), "damaged again");
  EXPECT_EQ(readFile(th03 + ".damaged"), "not a database");
}

// How many syncs a HotSync.log tells of.
size_t syncsIn(const std::string& log) {
  size_t count = 0;
  for (size_t at = log.find("=== HotSync of"); at != std::string::npos;
       at = log.find("=== HotSync of", at + 1))
    ++count;
  return count;
}

// A next-sync-only choice stays for a sync that kept nothing. A sync whose
// standard output is a pipe nobody reads any more (`hotsync sync | true`)
// is not ended by SIGPIPE: its record is kept and the choice used up, as
// for any sync that changed the handheld.
TEST_F(FailurePolicy, TheRecordAndTheChoiceFollowWhatWasKeptNotWhatWasPrinted) {
  const std::string prefs = home_ + "/" + kUser + "/preferences.json";
  const std::string log = home_ + "/" + kUser + "/HotSync.log";
  ASSERT_EQ(run({HOTSYNC_BIN, "--user", kUser, "configure", "Orvd", "--choose", "1"}), 0)
      << lastErr();
  std::vector<std::string> args = {HOTSYNC_BIN, "--user", kUser, "sync", "--handheld", handheld_};

  std::vector<std::string> failingArgs = args;
  failingArgs.insert(failingArgs.end(), {"--fail", "close:Orvend-Th06=5"});
  EXPECT_EQ(run(failingArgs), 1);
  EXPECT_NE(outcomeLine().find("(the next-sync choice, kept for the next sync)"),
            std::string::npos)
      << outcomeLine();
  EXPECT_NE(readFile(prefs).find("\"nextSync\""), std::string::npos) << readFile(prefs);

  const size_t syncsBefore = syncsIn(readFile(log));
  const pid_t child = fork();
  if (child == 0) {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);  // nobody will read
    dup2(ends[1], 1);
    setenv("HOTSYNC_HOME", home_.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_TRUE(testsupport::waitChild(child, &status, "the sync writing to a closed pipe"));
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(syncsIn(readFile(log)), syncsBefore + 1) << "the sync is in HotSync.log";
  EXPECT_NE(readFile(home_ + "/" + kUser + "/last-sync.json").find("\"succeeded\": true"),
            std::string::npos);
  EXPECT_EQ(readFile(prefs).find("\"nextSync\""), std::string::npos) << readFile(prefs);
  EXPECT_EQ(recordsOf(handheld_, "Orvend-Th01").size(), 3u);
  EXPECT_NE(snapshot(handheld_), oldSet_);
}

// A trace that cannot be written whole is said to be cut short; the sync
// itself goes through.
TEST_F(FailurePolicy, ATraceCutByAFullDiskIsTold) {
  EXPECT_EQ(run(syncArgs(handheld_), failing("/HotSync-trace.log", "")), 0) << lastErr();
  EXPECT_NE(outcomeLine().find("; the trace of what it printed is cut short: No space left on "
                               "device"),
            std::string::npos)
      << outcomeLine();
  EXPECT_NE(lastErr().find("hotsync: the trace " + home_ + "/" + kUser +
                           "/HotSync-trace.log is cut short: No space left on device"),
            std::string::npos)
      << lastErr();
  EXPECT_NE(snapshot(handheld_), oldSet_);
}

// A small file system of its own (tmpfs), mounted for one test: skipped
// where this process may not mount.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& at, const std::string& options) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool remountReadOnly() {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

// A handheld folder that is read-only or full is refused before any conduit
// runs, naming the folder and the cause; one that fills up during the sync
// keeps the old set.
TEST_F(FailurePolicy, AReadOnlyOrFullFolderIsFoundBeforeTheTransfer) {
  const std::string mountPoint = dir_.path() + "/small";
  SmallFileSystem small(mountPoint, "size=256k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string folder = mountPoint + "/handheld";
  restore(oldSet_, folder);
  const auto before = snapshot(folder);

  // Models too large for the room left: the sync starts and the disk fills.
  listModels("big", 40, 60);
  EXPECT_EQ(run(syncArgs(folder)), 1);
  EXPECT_EQ(snapshot(folder), before);
  EXPECT_NE(lastErr().find("No space left on device"), std::string::npos) << lastErr();
  EXPECT_NE(lastErr().find("the HotSync failed, so the handheld is as it was: "),
            std::string::npos);

  // Filled to the last block: refused before the transfer.
  {
    std::string fill(4096, 'x');
    const std::string filler = mountPoint + "/filler";
    FILE* f = std::fopen(filler.c_str(), "w");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(fill.data(), 1, fill.size(), f) == fill.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  listModels("new", 3, 3);
  EXPECT_EQ(run(syncArgs(folder)), 2);
  EXPECT_NE(lastErr().find("hotsync: cannot start the HotSync: handheld folder " + folder +
                           " is full: its file system has "),
            std::string::npos)
      << lastErr();
  EXPECT_EQ(lastErr().find(".staged"), std::string::npos) << lastErr();
  EXPECT_EQ(snapshot(folder), before);

  ASSERT_TRUE(small.remountReadOnly());
  EXPECT_EQ(run(syncArgs(folder)), 2);
  EXPECT_NE(lastErr().find("hotsync: cannot start the HotSync: handheld folder " + folder +
                           " is on a read-only file system"),
            std::string::npos)
      << lastErr();
  EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
}  // namespace robust
