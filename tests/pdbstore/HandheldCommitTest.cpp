// Several databases replaced as one set: a commit stopped at each of its
// steps, a flush failing at each, recovery of what was left, and readers
// while commits run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "pdbstore/HandheldCommit.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace pdbstore;

namespace {

using Files = std::map<std::string, std::string>;  // file name -> bytes

using testsupport::readFile;
using testsupport::writeFile;

PdbDatabase database(const std::string& name, const std::string& tag, int records) {
  PdbDatabase db;
  db.name = name;
  db.uniqueIdSeed = uint32_t(records + 1);
  for (int i = 1; i <= records; ++i)
    db.records.push_back({0, uint32_t(i), tag + std::to_string(i)});
  return db;
}

// What the hook does: stop the process, or fail a flush, at the n-th time
// a step is reached.
CommitStep hookStep;
int hookNth = 1;
int hookSeen = 0;
int hookErrno = 0;  // 0: kill

int hook(CommitStep step, const std::string&) {
  if (step != hookStep || ++hookSeen != hookNth) return 0;
  if (hookErrno == 0) raise(SIGKILL);
  return hookErrno;
}

void arm(CommitStep step, int nth, int errnoValue) {
  hookStep = step;
  hookNth = nth;
  hookSeen = 0;
  hookErrno = errnoValue;
  setCommitHookForTesting(hook);
}

// A folder holding the old set (A and B); the new set replaces both and adds C.
class HandheldCommit : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { setCommitHookForTesting(nullptr); }
  // A fresh folder with the old set, for the next case of a table.
  void reset() {
    setCommitHookForTesting(nullptr);
    next_.clear();
    old_.clear();
    new_.clear();
    folder_.emplace("pdbstore-commit");
    dir_ = folder_->path();
    for (const auto& [name, records] : {std::pair{"A", 3}, std::pair{"B", 5}}) {
      const PdbDatabase db = database(name, "old", records);
      writeFile(dir_ + "/" + databaseFileName(name), serializePdb(db));
      old_[databaseFileName(name)] = serializePdb(db);
    }
    for (const auto& [name, records] : {std::pair{"A", 1}, std::pair{"B", 2}, std::pair{"C", 4}})
      next_.push_back(database(name, "new", records));
    for (const PdbDatabase& db : next_) new_[databaseFileName(db.name)] = serializePdb(db);
  }

  std::vector<StagedFile> stageNewSet() {
    std::vector<StagedFile> staged;
    for (const PdbDatabase& db : next_) {
      StagedFile s;
      std::string error;
      EXPECT_TRUE(stageDatabase(dir_, db, &s, &error)) << error;
      staged.push_back(s);
    }
    return staged;
  }

  // Stages the new set and commits it; false when staging failed.
  bool commitNewSet(CommitOutcome* outcome, std::string* error) {
    std::vector<StagedFile> staged;
    for (const PdbDatabase& db : next_) {
      StagedFile s;
      if (!stageDatabase(dir_, db, &s, error)) {
        discardStaged(dir_, staged);
        return false;
      }
      staged.push_back(s);
    }
    *outcome = commitStaged(dir_, staged, error);
    return true;
  }

  // The database files, and apart from them whatever else is left.
  Files databases() const {
    Files files;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename(), ignored;
      if (databaseNameFromFileName(name, &ignored)) files[name] = readFile(e.path());
    }
    return files;
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename(), ignored;
      if (!databaseNameFromFileName(name, &ignored)) names.push_back(name);
    }
    return names;
  }
  // The set a reader sees.
  Files readerView(bool* interrupted) const {
    std::vector<SetFile> files;
    std::string error;
    const std::vector<std::string> names = {databaseFileName("A"), databaseFileName("B"),
                                            databaseFileName("C")};
    EXPECT_TRUE(readAsOneSet(dir_, names, &files, interrupted, &error)) << error;
    Files seen;
    for (const SetFile& f : files) {
      EXPECT_EQ(f.error, "");
      if (f.present) seen[f.fileName] = f.bytes;
    }
    return seen;
  }

  std::optional<testsupport::TempFolder> folder_;
  std::string dir_;  // folder_'s path
  std::vector<PdbDatabase> next_;
  Files old_, new_;
};

}  // namespace

// Killed at each step, the folder reads as the old set or the new one, and
// recovery leaves that same set with nothing else beside it.
TEST_F(HandheldCommit, KilledAtEachStepLeavesOneSetThatRecoveryKeeps) {
  struct Case {
    const char* what;
    CommitStep step;
    int nth;
    bool becomesNew;
    Recovery::Kind recovery;
  };
  const Case cases[] = {
      {"while staging the second database", CommitStep::StagedFlush, 2, false,
       Recovery::RolledBack},
      {"before the journal", CommitStep::StagedFolderFlush, 1, false, Recovery::RolledBack},
      {"while writing the journal", CommitStep::JournalFlush, 1, false, Recovery::RolledBack},
      {"with the journal in place, unflushed", CommitStep::JournalFolderFlush, 1, true,
       Recovery::RolledForward},
      {"after the journal", CommitStep::JournalInPlace, 1, true, Recovery::RolledForward},
      {"between the first two renames", CommitStep::Renamed, 1, true, Recovery::RolledForward},
      {"between the last two renames", CommitStep::Renamed, 2, true, Recovery::RolledForward},
      {"before the journal's removal", CommitStep::AllRenamed, 1, true, Recovery::RolledForward},
      {"after the journal's removal", CommitStep::JournalRemoved, 1, true, Recovery::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      arm(c.step, c.nth, 0);
      CommitOutcome outcome;
      std::string error;
      commitNewSet(&outcome, &error);
      _exit(0);
    }
    int status = 0;
    ASSERT_TRUE(testsupport::waitChild(child, &status, "the commit stopped at a step"));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the hook was never reached";

    bool interrupted = false;
    EXPECT_EQ(readerView(&interrupted), c.becomesNew ? new_ : old_);
    EXPECT_EQ(interrupted, c.recovery != Recovery::Nothing);
    Recovery recovery;
    std::string error;
    ASSERT_TRUE(recoverInterruptedCommit(dir_, &recovery, &error)) << error;
    EXPECT_EQ(recovery.kind, c.recovery);
    EXPECT_EQ(databases(), c.becomesNew ? new_ : old_);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// A flush that fails before the journal lasts keeps the old set and says
// why; one that fails after it leaves the new set for recovery to settle.
TEST_F(HandheldCommit, AFailedFlushKeepsTheOldSetOrLeavesTheNewOneToFinish) {
  struct Case {
    CommitStep step;
    bool staged;  // staging succeeds
    CommitOutcome outcome;
  };
  const Case cases[] = {
      {CommitStep::StagedFlush, false, CommitOutcome::KeptOld},
      {CommitStep::StagedFolderFlush, true, CommitOutcome::KeptOld},
      {CommitStep::JournalFlush, true, CommitOutcome::KeptOld},
      {CommitStep::JournalFolderFlush, true, CommitOutcome::KeptOld},
      {CommitStep::RenamedFolderFlush, true, CommitOutcome::Unfinished},
      {CommitStep::RemovedFolderFlush, true, CommitOutcome::Unfinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.step));
    reset();
    arm(c.step, 1, EIO);
    CommitOutcome outcome = CommitOutcome::Committed;
    std::string error;
    EXPECT_EQ(commitNewSet(&outcome, &error), c.staged);
    setCommitHookForTesting(nullptr);
    EXPECT_NE(error.find(strerror(EIO)), std::string::npos) << error;
    if (!c.staged || c.outcome == CommitOutcome::KeptOld) {
      if (c.staged) {
        EXPECT_EQ(outcome, CommitOutcome::KeptOld);
        EXPECT_NE(error.find("the handheld keeps the databases it had"), std::string::npos);
      }
      EXPECT_EQ(databases(), old_);
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(outcome, CommitOutcome::Unfinished);
      EXPECT_NE(error.find("the next HotSync finishes"), std::string::npos) << error;
      EXPECT_EQ(databases(), new_);
      Recovery recovery;
      ASSERT_TRUE(recoverInterruptedCommit(dir_, &recovery, &error)) << error;
      EXPECT_EQ(databases(), new_);
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

// The journal's checksum is zlib's CRC-32: the check values of the standard,
// any split of the bytes continued from the last part, and short lengths
// against a bit-by-bit reference.
TEST(Crc32, IsZlibsCrcOverAnySplit) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  const auto bitwise = [](std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char b : bytes) {
      crc ^= uint8_t(b);
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(char(i * 37 + 200));
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const std::string_view whole(bytes.data(), n);
    EXPECT_EQ(crc32(whole), bitwise(whole)) << n;
    EXPECT_EQ(crc32(whole.substr(n / 3), crc32(whole.substr(0, n / 3))), bitwise(whole)) << n;
  }
}

// A staged file's size and checksum are those of the bytes it holds, for a
// small image and for one large enough to be checksummed on another thread
// (split across records that lie apart in memory).
TEST_F(HandheldCommit, StagedFilesCarryTheChecksumOfTheirBytes) {
  for (const int records : {3, 2000}) {
    PdbDatabase db = database("Big", "", 0);
    for (int i = 1; i <= records; ++i)
      db.records.push_back({0, uint32_t(i), std::string(1000 + i % 7, char('a' + i % 26))});
    StagedFile staged;
    std::string error;
    ASSERT_TRUE(stageDatabase(dir_, db, &staged, &error)) << error;
    const std::string bytes = readFile(dir_ + "/" + staged.stagedName);
    EXPECT_EQ(bytes, serializePdb(db)) << records;
    EXPECT_EQ(staged.size, bytes.size()) << records;
    EXPECT_EQ(staged.checksum, crc32(bytes)) << records;
    discardStaged(dir_, {staged});
  }
}

// A journal that was never complete is no commit; a complete one that cannot
// be finished changes nothing and says what is wrong.
TEST_F(HandheldCommit, RecoveryDropsATornJournalAndRefusesOneItCannotFinish) {
  const std::string journalPath = dir_ + "/" + kCommitJournalName;
  // The journal commitStaged would write, or the part before its end line.
  const auto journalOf = [](const std::vector<StagedFile>& staged, bool complete) {
    std::string text = "orvend-commit 1\n";
    char hex[9];
    for (const StagedFile& s : staged) {
      snprintf(hex, sizeof hex, "%08x", s.checksum);
      text += "staged " + s.stagedName + " " + s.fileName + " " + std::to_string(s.size) + " " +
              hex + "\n";
    }
    snprintf(hex, sizeof hex, "%08x", crc32(text));
    return complete ? text + "end " + std::to_string(staged.size()) + " " + hex + "\n" : text;
  };

  writeFile(journalPath, journalOf(stageNewSet(), false));
  Recovery recovery;
  std::string error;
  ASSERT_TRUE(recoverInterruptedCommit(dir_, &recovery, &error)) << error;
  EXPECT_EQ(recovery.kind, Recovery::RolledBack);
  EXPECT_EQ(databases(), old_);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Complete, but A's staged file is gone and A is still the old one.
  const std::vector<StagedFile> staged = stageNewSet();
  writeFile(journalPath, journalOf(staged, true));
  fs::remove(dir_ + "/" + staged[0].stagedName);
  EXPECT_FALSE(recoverInterruptedCommit(dir_, &recovery, &error));
  EXPECT_NE(error.find(databaseFileName("A")), std::string::npos) << error;
  EXPECT_EQ(databases(), old_);
  EXPECT_TRUE(fs::exists(journalPath));
  EXPECT_TRUE(fs::exists(dir_ + "/" + staged[1].stagedName));
}

// A reader never sees some databases of one commit and some of another, even
// while commits follow each other as fast as they can.
TEST_F(HandheldCommit, ReadersSeeOneSetWhileCommitsRun) {
  std::vector<PdbDatabase> sets[2];
  Files expected[2];
  for (int k = 0; k < 2; ++k) {
    for (const char* name : {"A", "B", "C"}) {
      sets[k].push_back(database(name, k == 0 ? "x" : "y", 2 + k));
      expected[k][databaseFileName(name)] = serializePdb(sets[k].back());
    }
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    for (int round = 0;; ++round) {
      std::vector<StagedFile> staged;
      std::string error;
      for (const PdbDatabase& db : sets[round % 2]) {
        StagedFile s;
        if (!stageDatabase(dir_, db, &s, &error)) _exit(1);
        staged.push_back(s);
      }
      if (commitStaged(dir_, staged, &error) != CommitOutcome::Committed) _exit(1);
    }
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      int status = 0;
      testsupport::waitChild(pid, &status, "the committing process");
    }
  } reaper{child};
  // A second of reads from the first commit on (on a busy machine the first
  // one may take a while to come).
  int reads = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool committed = false;
  while (std::chrono::steady_clock::now() < until) {
    bool interrupted = false;
    const Files seen = readerView(&interrupted);
    if (seen == old_) continue;  // before the first commit
    if (!committed) until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    committed = true;
    ASSERT_TRUE(seen == expected[0] || seen == expected[1]) << "read " << reads << " is a mix";
    ++reads;
  }
  EXPECT_GT(reads, 10);
}
