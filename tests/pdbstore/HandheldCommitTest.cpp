// Several databases replaced as one set: a commit stopped at each of its
// steps, a flush failing at each, recovery of what was left, and readers
// while commits run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <algorithm>
#include <optional>

#include "pdbstore/HandheldCommit.h"
#include "support/CommitSteps.h"
#include "support/StoreAssertions.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace pdbstore;

namespace {

using Files = std::map<std::string, std::string>;  // file name -> bytes

using testsupport::CommitStep;
using testsupport::readFile;
using testsupport::setCommitHookForTesting;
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
    // The handheld one level down, so that what a case puts beside it
    // ("../victim") stays inside this test's own folder.
    dir_ = folder_->path() + "/handheld";
    fs::create_directories(dir_);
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
      EXPECT_TRUE(testsupport::succeeded(stageDatabase(dir_, db, &s)));
      staged.push_back(s);
    }
    return staged;
  }

  // Stages the new set and commits it; false when staging failed.
  bool commitNewSet(CommitOutcome* outcome, std::string* error) {
    std::vector<StagedFile> staged;
    for (const PdbDatabase& db : next_) {
      StagedFile s;
      if (const Result written = stageDatabase(dir_, db, &s); !written.ok()) {
        *error = written.message();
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
    const std::vector<std::string> names = {databaseFileName("A"), databaseFileName("B"),
                                            databaseFileName("C")};
    EXPECT_TRUE(testsupport::succeeded(readAsOneSet(dir_, names, &files, interrupted)));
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
    const Result recovered = recoverInterruptedCommit(dir_, &recovery);
    ASSERT_TRUE(recovered.ok()) << recovered.message();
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
      const Result recovered = recoverInterruptedCommit(dir_, &recovery);
      ASSERT_TRUE(recovered.ok()) << recovered.message();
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
  // Past 64 bytes the register is folded 16 bytes at a time: every length
  // and start around the blocks, and a long run.
  std::string bytes;
  for (int i = 0; i < 304; ++i) bytes.push_back(char(i * 37 + 200));
  for (size_t n = 0; n <= 300; ++n) {
    const std::string_view whole(bytes.data() + n % 5, n);
    EXPECT_EQ(crc32(whole), bitwise(whole)) << n;
    EXPECT_EQ(crc32(whole.substr(n / 3), crc32(whole.substr(0, n / 3))), bitwise(whole)) << n;
  }
  std::string run(3 << 20, '\0');
  for (size_t i = 0; i < run.size(); ++i) run[i] = char((i * 2654435761u) >> 13);
  EXPECT_EQ(crc32(run), bitwise(run));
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
    ASSERT_TRUE(testsupport::succeeded(stageDatabase(dir_, db, &staged)));
    const std::string bytes = readFile(dir_ + "/" + staged.stagedName);
    EXPECT_EQ(bytes, serializePdb(db)) << records;
    EXPECT_EQ(staged.size, bytes.size()) << records;
    EXPECT_EQ(staged.checksum, crc32(bytes)) << records;
    // Its name carries the checksum too, to be told whole without a journal.
    const StoreFileName name = classifyStoreFileName(staged.stagedName);
    EXPECT_EQ(name.kind, StoreFileKind::Staged) << staged.stagedName;
    EXPECT_EQ(name.databaseFile, databaseFileName("Big"));
    EXPECT_EQ(name.checksum, staged.checksum);
    discardStaged(dir_, {staged});
  }
}

namespace {

// A commit journal naming staged, its end line counting count files and its
// end check matching the text.
std::string journalCounting(const std::vector<StagedFile>& staged, size_t count) {
  std::string text = "orvend-commit 1\n";
  char hex[9];
  for (const StagedFile& s : staged) {
    snprintf(hex, sizeof hex, "%08x", s.checksum);
    text += "staged " + s.stagedName + " " + s.fileName + " " + std::to_string(s.size) + " " +
            hex + "\n";
  }
  snprintf(hex, sizeof hex, "%08x", crc32(text));
  return text + "end " + std::to_string(count) + " " + hex + "\n";
}

// The text of a commit journal for staged, whole, as a commit writes it.
std::string journalOf(const std::vector<StagedFile>& staged) {
  return journalCounting(staged, staged.size());
}

// The same journal with one field of its first staged line replaced, its
// end check made to match again: only the field itself is wrong.
std::string withField(const std::vector<StagedFile>& staged, int field, const std::string& value) {
  std::string text = journalOf(staged);
  const size_t line = text.find('\n') + 1;
  size_t at = line;
  for (int f = 0; f < field; ++f) at = text.find(' ', at) + 1;
  const size_t end = text.find_first_of(" \n", at);
  text.replace(at, end - at, value);
  const size_t endLine = text.rfind("end ");
  char hex[9];
  snprintf(hex, sizeof hex, "%08x", crc32(text.substr(0, endLine)));
  return text.substr(0, endLine) + "end " + std::to_string(staged.size()) + " " + hex + "\n";
}

void flipByte(const std::string& path, size_t at) {
  std::string bytes = readFile(path);
  bytes[at % bytes.size()] ^= 0x10;
  writeFile(path, bytes);
}

// Faults for the hook: the nth time a step is reached, fail it with an errno.
struct Fault {
  CommitStep step;
  int nth;
  int errnoValue;
};
std::vector<Fault> faults;
std::map<CommitStep, int> faultSeen;

int faultHook(CommitStep step, const std::string&) {
  const int seen = ++faultSeen[step];
  for (const Fault& f : faults)
    if (f.step == step && f.nth == seen) return f.errnoValue;
  return 0;
}

void injectFaults(std::vector<Fault> list) {
  faults = std::move(list);
  faultSeen.clear();
  setCommitHookForTesting(faults.empty() ? nullptr : faultHook);
}

}  // namespace

// Folders a commit journal or its staged files were damaged in, or where
// something not ours took one of their names. Each leaves, after recovery,
// the set the readers showed before it: the new one, the old one, or (when
// recovery refuses, saying why and the way out) the files as they are.
TEST_F(HandheldCommit, DamagedJournalsAndStagedFilesLeaveTheSetTheReadersShow) {
  enum Left { Old, New, AsTheyAre };
  struct Case {
    const char* what;
    void (*damage)(const std::string& dir, std::vector<StagedFile>& staged);
    Left left;
    const char* said;  // in the refusal, or "" when recovery succeeds
  };
  const auto path = [](const std::string& dir, const std::string& name) { return dir + "/" + name; };
  static const auto putJournal = [](const std::string& dir, const std::string& text) {
    writeFile(dir + "/" + kCommitJournalName, text);
  };
  static const auto renameFirst = [](const std::string& dir, std::vector<StagedFile>& staged) {
    fs::rename(dir + "/" + staged[0].stagedName, dir + "/" + staged[0].fileName);
  };
  (void)path;
  const Case cases[] = {
      {"a whole journal", [](const std::string& dir, auto& staged) { putJournal(dir, journalOf(staged)); },
       New, ""},
      {"a whole journal after the first rename",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalOf(staged));
         renameFirst(dir, staged);
       },
       New, ""},
      {"a bit flipped after the first rename",
       [](const std::string& dir, auto& staged) {
         std::string text = journalOf(staged);
         text[text.size() / 2] ^= 0x04;
         putJournal(dir, text);
         renameFirst(dir, staged);
       },
       New, ""},
      {"cut after the first rename",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalOf(staged).substr(0, 40));
         renameFirst(dir, staged);
       },
       New, ""},
      {"emptied after the first rename",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, "");
         renameFirst(dir, staged);
       },
       New, ""},
      // Trusting the changed size would refuse: the staged file does not match it.
      {"a wrong end check over a changed size",
       [](const std::string& dir, auto& staged) {
         std::string text = journalOf(staged);
         const std::string size = " " + std::to_string(staged[0].size) + " ";
         text.replace(text.find(size), size.size(), " " + std::to_string(staged[0].size + 1) + " ");
         putJournal(dir, text);
       },
       New, ""},
      {"the word \"staged\" changed",
       [](const std::string& dir, auto& staged) { putJournal(dir, withField(staged, 0, "stagex")); },
       New, ""},
      {"a staged name of another database",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, withField(staged, 1, staged[1].stagedName));
       },
       New, ""},
      {"a staged name outside the folder",
       [](const std::string& dir, auto& staged) {
         fs::create_directories(dir + "/../victim");
         writeFile(dir + "/../victim/notes.pdb.x.staged", "someone's notes");
         putJournal(dir, withField(staged, 1, "../victim/notes.pdb.x.staged"));
       },
       New, ""},
      {"a database name outside the folder",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, withField(staged, 2, "../A.pdb"));
       },
       New, ""},
      {"a negative size",
       [](const std::string& dir, auto& staged) { putJournal(dir, withField(staged, 3, "-5")); },
       New, ""},
      {"a size with a sign",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, withField(staged, 3, "+" + std::to_string(staged[0].size)));
       },
       New, ""},
      {"a size past any number",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, withField(staged, 3, "99999999999999999999999"));
       },
       New, ""},
      {"a checksum that is not hex",
       [](const std::string& dir, auto& staged) { putJournal(dir, withField(staged, 4, "zzzzzzzz")); },
       New, ""},
      // A valid end check over fields that disagree with the folder or with
      // each other: the journal is not followed, the staged files' own
      // checksums are.
      {"a staged name's checksum that is not the journal's",
       [](const std::string& dir, auto& staged) {
         char other[9];
         snprintf(other, sizeof other, "%08x", staged[0].checksum ^ 0x01010101u);
         putJournal(dir, withField(staged, 4, other));
       },
       New, ""},
      {"another database's staged file with its own size and checksum",
       [](const std::string& dir, auto& staged) {
         std::vector<StagedFile> lines = staged;
         lines[0].stagedName = staged[1].stagedName;
         lines[0].size = staged[1].size;
         lines[0].checksum = staged[1].checksum;
         putJournal(dir, journalOf(lines));
       },
       New, ""},
      {"a repeated line",
       [](const std::string& dir, auto& staged) {
         std::vector<StagedFile> lines = staged;
         lines.push_back(staged[0]);
         putJournal(dir, journalOf(lines));
       },
       New, ""},
      // A journal followed would name the flipped file's mismatch with it.
      {"an end count one too high, beside a staged file flipped in one byte",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalCounting(staged, staged.size() + 1));
         flipByte(dir + "/" + staged[1].stagedName, 100);
       },
       AsTheyAre, "does not match its own checksum"},
      {"a wrong count",
       [](const std::string& dir, auto& staged) {
         std::string text = journalOf(staged);
         text.replace(text.rfind("end 3 "), 6, "end 2 ");
         putJournal(dir, text);
       },
       New, ""},
      {"a symlink in the journal's place",
       [](const std::string& dir, auto& staged) {
         writeFile(dir + "/../journal", journalOf(staged));
         fs::create_symlink(dir + "/../journal", dir + "/" + kCommitJournalName);
       },
       AsTheyAre, "is not a file"},
      {"a FIFO in the journal's place",
       [](const std::string& dir, auto&) {
         ASSERT_EQ(mkfifo((dir + "/" + kCommitJournalName).c_str(), 0644), 0);
       },
       AsTheyAre, "is not a file"},
      {"a staged file flipped in one byte",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalOf(staged));
         flipByte(dir + "/" + staged[1].stagedName, 100);
       },
       AsTheyAre, "does not match its commit journal"},
      {"a staged file flipped in one byte beside a damaged journal",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalOf(staged).substr(0, 30));
         flipByte(dir + "/" + staged[1].stagedName, 100);
       },
       AsTheyAre, "does not match its own checksum"},
      {"a staged file without its checksum beside a damaged journal",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, "");
         const std::string name = "." + staged[2].fileName + ".abcdefgh.staged";
         fs::rename(dir + "/" + staged[2].stagedName, dir + "/" + name);
       },
       AsTheyAre, "carries no checksum of its own"},
      {"a staged file gone, its database still the old one",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalOf(staged));
         fs::remove(dir + "/" + staged[0].stagedName);
       },
       AsTheyAre, "is gone and the database is not the one its commit journal names"},
      {"a symlink in a staged file's place",
       [](const std::string& dir, auto& staged) {
         putJournal(dir, journalOf(staged));
         const std::string stagedPath = dir + "/" + staged[0].stagedName;
         fs::rename(stagedPath, dir + "/../image");
         fs::create_symlink(dir + "/../image", stagedPath);
       },
       AsTheyAre, "is gone"},
      {"staged files without a journal",
       [](const std::string&, auto&) {}, Old, ""},
      {"one staged file without a journal",
       [](const std::string& dir, auto& staged) {
         fs::remove(dir + "/" + staged[0].stagedName);
         fs::remove(dir + "/" + staged[1].stagedName);
       },
       Old, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::remove_all(dir_ + "/../victim");
    fs::remove(dir_ + "/../journal");
    fs::remove(dir_ + "/../image");
    std::vector<StagedFile> staged = stageNewSet();
    c.damage(dir_, staged);
    const Files before = databases();
    const std::vector<std::string> leftBefore = leftovers();

    bool interrupted = false;
    std::vector<SetFile> files;
    std::string notice;
    ASSERT_TRUE(testsupport::succeeded(readAsOneSet(dir_, {}, &files, &interrupted, &notice)));
    Files seen;
    for (const SetFile& f : files)
      if (f.present && f.error.empty()) seen[f.fileName] = f.bytes;
    EXPECT_TRUE(interrupted);
    const Files expected = c.left == New ? new_ : c.left == Old ? old_ : before;
    EXPECT_EQ(seen, expected);

    Recovery recovery;
    const Result recovered = recoverInterruptedCommit(dir_, &recovery);
    EXPECT_EQ(databases(), expected);
    if (*c.said == '\0') {
      ASSERT_TRUE(recovered.ok()) << recovered.message();
      EXPECT_EQ(recovery.kind, c.left == New ? Recovery::RolledForward : Recovery::RolledBack);
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
      EXPECT_EQ(notice, kInterruptedCommitNotice);
    } else {
      EXPECT_TRUE(recovered.isDamaged()) << recovered.message();
      EXPECT_NE(recovered.message().find(c.said), std::string::npos) << recovered.message();
      EXPECT_EQ(leftovers(), leftBefore) << "a refusal changes nothing";
      EXPECT_NE(notice.find("cannot be finished: " + recovered.message()), std::string::npos)
          << notice;
      EXPECT_NE(notice.find(kSetAsideAdvice), std::string::npos) << notice;
    }
    if (fs::exists(dir_ + "/../victim")) {
      EXPECT_EQ(readFile(dir_ + "/../victim/notes.pdb.x.staged"), "someone's notes");
    }
  }
}

// What is not a file of ours, named like one, counts for nothing; a staged
// file beside a live session's lock is that session's, not an interrupted
// HotSync.
TEST_F(HandheldCommit, ReadersTellAnInterruptedHotSyncOnlyFromFilesOfOursWithNoSessionOn) {
  fs::create_directory(dir_ + "/." + databaseFileName("A") + ".abcdefgh.00000000.staged");
  ASSERT_EQ(mkfifo((dir_ + "/." + databaseFileName("B") + ".abcdefgh.staged").c_str(), 0644), 0);
  bool interrupted = true;
  EXPECT_EQ(readerView(&interrupted), old_);
  EXPECT_FALSE(interrupted);
  Recovery recovery;
  EXPECT_TRUE(recoverInterruptedCommit(dir_, &recovery).ok());
  EXPECT_EQ(recovery.kind, Recovery::Nothing);
  EXPECT_EQ(leftovers().size(), 2u) << "neither is ours to remove";

  stageNewSet();
  EXPECT_EQ(readerView(&interrupted), old_);
  EXPECT_TRUE(interrupted);
  const int lock = open((dir_ + "/" + kFolderLockName).c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  EXPECT_EQ(readerView(&interrupted), old_);
  EXPECT_FALSE(interrupted) << "a session holds the folder";
  close(lock);
}

// An I/O error at any step of recovery stops it there and leaves what the
// next attempt needs: the journal stays while a staged file it names does,
// and no journal stays beside a staged file that was removed. The next
// attempt then settles the same set.
TEST_F(HandheldCommit, AnIoErrorAtEachRecoveryStepLeavesWhatTheNextOneNeeds) {
  struct Case {
    CommitStep step;
    int nth;
    bool withJournal;
    size_t stagedLeft = 3;  // the first ones staged are gone
  };
  const Case cases[] = {
      {CommitStep::RenameStaged, 1, true},
      {CommitStep::RenameStaged, 3, true},
      {CommitStep::RenamedFolderFlush, 1, true},
      {CommitStep::RemoveJournal, 1, true},
      {CommitStep::RemovedFolderFlush, 1, true},
      {CommitStep::DropStaged, 1, false},
      {CommitStep::DropStaged, 2, false},
      {CommitStep::RemovedFolderFlush, 1, false},
      // A single leftover's removal is flushed too.
      {CommitStep::RemovedFolderFlush, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.step)) + "#" + std::to_string(c.nth) +
                 (c.withJournal ? " with a journal" : " without one") + ", " +
                 std::to_string(c.stagedLeft) + " staged");
    reset();
    std::vector<StagedFile> staged = stageNewSet();
    while (staged.size() > c.stagedLeft) {
      fs::remove(dir_ + "/" + staged.front().stagedName);
      staged.erase(staged.begin());
    }
    if (c.withJournal) writeFile(dir_ + "/" + kCommitJournalName, journalOf(staged));
    injectFaults({{c.step, c.nth, EIO}});
    Recovery recovery;
    Result recovered = recoverInterruptedCommit(dir_, &recovery);
    injectFaults({});
    EXPECT_TRUE(recovered.isIoError()) << recovered.message();
    EXPECT_NE(recovered.message().find(strerror(EIO)), std::string::npos) << recovered.message();
    if (fs::exists(dir_ + "/" + kCommitJournalName)) {
      for (const StagedFile& s : staged) {
        EXPECT_TRUE(fs::exists(dir_ + "/" + s.stagedName) ||
                    readFile(dir_ + "/" + s.fileName) == new_[s.fileName])
            << s.stagedName << " was removed beside the journal";
      }
    }
    recovered = recoverInterruptedCommit(dir_, &recovery);
    ASSERT_TRUE(recovered.ok()) << recovered.message();
    EXPECT_EQ(databases(), c.withJournal ? new_ : old_);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// Two faults in a row where the commit takes its journal back: the staged
// files are never removed while the journal may still be there.
TEST_F(HandheldCommit, ACommitThatCannotTakeItsJournalBackKeepsWhatFinishesIt) {
  struct Case {
    CommitStep second;
    CommitOutcome outcome;
    bool journalLeft;
    const Files& settled;
  };
  const Case cases[] = {
      {CommitStep::RemoveJournal, CommitOutcome::Unfinished, true, new_},
      {CommitStep::WithdrawnFolderFlush, CommitOutcome::KeptOld, false, old_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.second));
    reset();
    injectFaults({{CommitStep::JournalFolderFlush, 1, EIO}, {c.second, 1, EIO}});
    CommitOutcome outcome = CommitOutcome::Committed;
    std::string error;
    ASSERT_TRUE(commitNewSet(&outcome, &error)) << error;
    injectFaults({});
    EXPECT_EQ(outcome, c.outcome) << error;
    EXPECT_EQ(fs::exists(dir_ + "/" + kCommitJournalName), c.journalLeft);
    size_t stagedLeft = 0;
    for (const std::string& name : leftovers()) stagedLeft += isStagedFileName(name);
    EXPECT_EQ(stagedLeft, 3u) << error;
    EXPECT_EQ(databases(), old_);
    Recovery recovery;
    ASSERT_TRUE(recoverInterruptedCommit(dir_, &recovery).ok());
    EXPECT_EQ(databases(), c.settled);
  }
}

// A commit recovery refuses is set aside whole, with what each database file
// holds told; the folder is then settled for readers and for recovery. A
// set-aside stopped at any of its moves or flushes is refused in turn, and
// finished by the next one.
TEST_F(HandheldCommit, ARefusedCommitIsSetAsideWithWhatEachFileHolds) {
  struct Case {
    CommitStep step;
    int nth;           // 0: no fault
    bool stillRefused;  // by the recovery after the fault
  };
  const Case cases[] = {
      {CommitStep::SetAsideMove, 0, false},       {CommitStep::SetAsideFolderFlush, 1, true},
      {CommitStep::SetAsideMove, 1, true},        {CommitStep::SetAsideMove, 3, true},
      {CommitStep::SetAsideFolderFlush, 2, true}, {CommitStep::SetAsideMove, 4, true},
      {CommitStep::SetAsideFolderFlush, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.step)) + "#" + std::to_string(c.nth));
    reset();
    const std::vector<StagedFile> staged = stageNewSet();
    writeFile(dir_ + "/" + kCommitJournalName, journalOf(staged));
    fs::rename(dir_ + "/" + staged[0].stagedName, dir_ + "/" + staged[0].fileName);
    flipByte(dir_ + "/" + staged[1].stagedName, 100);
    const Files before = databases();
    Recovery recovery;
    ASSERT_TRUE(recoverInterruptedCommit(dir_, &recovery).isDamaged());

    if (c.nth > 0) {
      injectFaults({{c.step, c.nth, EIO}});
      const Result stopped = setInterruptedCommitAside(dir_, &recovery);
      injectFaults({});
      EXPECT_TRUE(stopped.isIoError()) << stopped.message();
      EXPECT_EQ(databases(), before);
      const Result refused = recoverInterruptedCommit(dir_, &recovery);
      EXPECT_EQ(refused.isDamaged(), c.stillRefused) << refused.message();
      if (c.stillRefused) {
        EXPECT_NE(refused.message().find("aside was stopped before it ended"), std::string::npos)
            << refused.message();
        bool interrupted = false;
        EXPECT_EQ(readerView(&interrupted), before);
        EXPECT_TRUE(interrupted);
      }
      EXPECT_EQ(databases(), before);
    }
    if (c.nth == 0 || c.stillRefused) {
      ASSERT_TRUE(setInterruptedCommitAside(dir_, &recovery).ok());
      EXPECT_EQ(recovery.kind, Recovery::SetAside);
    }
    if (c.nth == 0) {
      EXPECT_EQ(recovery.holdingNew, std::vector<std::string>{staged[0].fileName});
      EXPECT_EQ(recovery.holdingOld,
                (std::vector<std::string>{staged[1].fileName, staged[2].fileName}));
    }
    EXPECT_EQ(databases(), before);
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(classifyStoreFileName(left[0]).kind, StoreFileKind::SetAside);
    EXPECT_FALSE(left[0].ends_with(".unfinished")) << left[0];
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(dir_ + "/" + left[0]))
      aside.push_back(e.path().filename());
    std::sort(aside.begin(), aside.end());
    std::vector<std::string> expected{kCommitJournalName, staged[1].stagedName,
                                      staged[2].stagedName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(aside, expected);
    bool interrupted = true;
    readerView(&interrupted);
    EXPECT_FALSE(interrupted);
    ASSERT_TRUE(recoverInterruptedCommit(dir_, &recovery).ok());
    EXPECT_EQ(recovery.kind, Recovery::Nothing);
  }
}

// A database's replacement keeps the old file's mode whole (the umask would
// narrow it), and its owner where the process may set that.
TEST_F(HandheldCommit, TheNewSetKeepsEachFilesModeAndOwner) {
  // Modes the umask below would not give a new file (it gives 0640).
  const std::string a = dir_ + "/" + databaseFileName("A");
  const std::string b = dir_ + "/" + databaseFileName("B");
  ASSERT_EQ(chmod(a.c_str(), 0660), 0);
  ASSERT_EQ(chmod(b.c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(a.c_str(), 1234, 5678), 0);
  }
  const mode_t umaskWas = umask(027);
  CommitOutcome outcome;
  std::string error;
  ASSERT_TRUE(commitNewSet(&outcome, &error)) << error;
  umask(umaskWas);
  ASSERT_EQ(outcome, CommitOutcome::Committed) << error;
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  ASSERT_EQ(stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  ASSERT_EQ(stat((dir_ + "/" + databaseFileName("C")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "a new database is made under the umask";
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
        if (!stageDatabase(dir_, db, &s).ok()) _exit(1);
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
