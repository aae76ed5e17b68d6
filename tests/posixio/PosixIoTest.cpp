#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "posixio/FaultPoint.h"
#include "posixio/PosixIo.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace posixio;

namespace {

// Directory iteration has no promised order, so the names are sorted to compare with a fixed list.
// It doesn't descend: a folder shows as its own name alone.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using testsupport::writeFile;

// What the file held each time a stop point was reached.
std::string watchedPath;
std::vector<std::string> seenAtStops;
void noteContents() {
  std::string bytes;
  seenAtStops.push_back(readFile(watchedPath, &bytes, kRecordLimit).ok() ? bytes : "(missing)");
}

// The replacement reaches each of its calls in turn, and until its rename
// the file holds the old bytes, after it the new ones.
TEST(AtomicWrite, ReplacesTheFileAtItsRenameAndLeavesNoTemporary) {
  testsupport::TempFolder dir("posixio");
  const std::string path = dir.file("prefs.json");
  watchedPath = path;
  const std::string bytes(40000, 'n');
  const struct {
    const char* when;
    FaultPoint point;
    bool seesNew;
  } stops[] = {
      {"before the write", {Call::Write, ".tmp", 1, FaultAction::StopBefore}, false},
      {"halfway through the write", {Call::Write, ".tmp", 1, FaultAction::StopHalfway}, false},
      {"after the flush", {Call::Flush, ".tmp", 1, FaultAction::StopAfter}, false},
      {"before the rename", {Call::Rename, "prefs.json", 1, FaultAction::StopBefore}, false},
      {"after the rename", {Call::Rename, "prefs.json", 1, FaultAction::StopAfter}, true},
      {"after the folder flush", {Call::FlushFolder, dir.path(), 1, FaultAction::StopAfter}, true},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.when);
    writeFile(path, "old");
    ::chmod(path.c_str(), 0600);
    seenAtStops.clear();
    FaultPoint point = stop.point;
    point.stop = noteContents;
    armFaultPoint(point);
    AtomicWriteOptions options;
    options.keepExistingMode = true;
    ASSERT_TRUE(writeFileAtomic(path, bytes, options).ok());
    disarmFaultPoint();
    EXPECT_EQ(seenAtStops, std::vector<std::string>{stop.seesNew ? bytes : "old"});

    std::string back;
    ASSERT_TRUE(readFile(path, &back, kRecordLimit).ok());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"prefs.json"});
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// A call made to fail fails the replacement at its step, names the path, and
// (before the rename) leaves the file and the folder as they were. Only the
// nth matching call fails.
TEST(AtomicWrite, AnInjectedFailureStopsTheReplacementAtItsStep) {
  testsupport::TempFolder dir("posixio");
  const std::string path = dir.file("prefs.json");
  const struct {
    Call call;
    std::string part;
    AtomicStep step;
    bool replaced;
  } cases[] = {
      {Call::Create, ".tmp", AtomicStep::CreateTemporary, false},
      {Call::Write, ".tmp", AtomicStep::Write, false},
      {Call::Flush, ".tmp", AtomicStep::Flush, false},
      {Call::Rename, "prefs.json", AtomicStep::Rename, false},
      {Call::FlushFolder, dir.path(), AtomicStep::FlushFolder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.step));
    writeFile(path, "old");
    // The second replacement's call fails; the first one's goes through.
    armFaultPoint({c.call, c.part, 2, FaultAction::Fail, ENOSPC});
    ASSERT_TRUE(writeFileAtomic(path, "first").ok());
    AtomicWriteFailure failed;
    const Status status = writeFileAtomic(path, "second", {}, &failed);
    disarmFaultPoint();
    EXPECT_EQ(faultPointMatches(), 2);
    EXPECT_EQ(status.code(), ENOSPC);
    EXPECT_EQ(failed.step, c.step);
    EXPECT_NE(failed.path.find(c.step == AtomicStep::FlushFolder ? dir.path() : dir.file("")),
              std::string::npos);
    std::string back;
    ASSERT_TRUE(readFile(path, &back, kRecordLimit).ok());
    EXPECT_EQ(back, c.replaced ? "second" : "first");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"prefs.json"});
  }
}

// Each failure names its step and the path it concerns, and leaves the
// folder as it was.
TEST(AtomicWrite, AFailureSaysWhichStepAndRemovesTheTemporary) {
  testsupport::TempFolder dir("posixio");
  // A folder can't be replaced by renaming a file onto it, so this write fails at its last step,
  // when the temporary already exists and has to be removed.
  fs::create_directory(dir.file("taken"));
  writeFile(dir.file("taken/inside"), "x");

  AtomicWriteFailure failed;
  Status status = writeFileAtomic(dir.file("taken"), "new", {}, &failed);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(failed.step, AtomicStep::Rename);
  EXPECT_EQ(failed.path, dir.file("taken"));
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"taken"});

  status = writeFileAtomic(dir.file("missing/file"), "new", {}, &failed);
  EXPECT_TRUE(status.notFound()) << status.text();
  EXPECT_EQ(failed.step, AtomicStep::CreateTemporary);
  // rfind from position 0 can match only at the start, which makes this a prefix test. The
  // temporary sits in the target's own folder, where a rename needn't cross file systems, and is
  // named from a dot, the target's name, another dot and a varying rest.
  EXPECT_EQ(failed.path.rfind(dir.file("missing/.file."), 0), 0u) << failed.path;
  EXPECT_TRUE(isAtomicTemporaryName(fileNameOf(failed.path)));
}

// The observer is told of each call before and after it; a non-zero answer
// before one fails it unmade, and no "after" follows.
std::vector<std::string> callsSeen;
int noteCall(Call call, Moment moment, const std::string& path, const std::string& other) {
  const std::string name = fileNameOf(path) + (other.empty() ? "" : ">" + fileNameOf(other));
  callsSeen.push_back((moment == Moment::Before ? "before " : "after ") +
                      std::to_string(int(call)) + " " + name);
  return call == Call::Remove && moment == Moment::Before ? EACCES : 0;
}

TEST(CallObserver, IsToldOfEachCallAndCanFailOne) {
  testsupport::TempFolder dir("posixio");
  writeFile(dir.file("a"), "x");
  callsSeen.clear();
  setCallObserver(noteCall);
  const Status renamed = renameFile(dir.file("a"), dir.file("b"));
  const Status removed = removeFile(dir.file("b"));
  setCallObserver(nullptr);
  EXPECT_TRUE(renamed.ok());
  EXPECT_EQ(removed.code(), EACCES);
  EXPECT_TRUE(fs::exists(dir.file("b"))) << "the failed removal was made";
  const std::string rename = std::to_string(int(Call::Rename));
  const std::string remove = std::to_string(int(Call::Remove));
  EXPECT_EQ(callsSeen,
            (std::vector<std::string>{"before " + rename + " a>b", "after " + rename + " a>b",
                                      "before " + remove + " b"}));
}

TEST(MakeDirectories, MakesEachMissingParentAndStopsAtAFileInTheWay) {
  testsupport::TempFolder dir("posixio");
  std::string failedAt;
  // The doubled and the trailing slash must not count as folders with empty names.
  ASSERT_TRUE(makeDirectories(dir.file("a/b//c/"), &failedAt).ok());
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
  std::vector<std::string> made;
  // A folder that already exists is a success that makes nothing, so the list stays empty.
  EXPECT_TRUE(makeDirectories(dir.file("a/b"), &failedAt, &made).ok());
  EXPECT_TRUE(made.empty());
  // "a" exists by now, so only x and y are listed, the parent before its child.
  ASSERT_TRUE(makeDirectories(dir.file("a/x/y"), &failedAt, &made).ok());
  EXPECT_EQ(made, (std::vector<std::string>{dir.file("a/x"), dir.file("a/x/y")}));

  writeFile(dir.file("a/file"), "");
  // The path reported is the file in the way, not "d", the first name that could not be made.
  const Status status = makeDirectories(dir.file("a/file/d/e"), &failedAt);
  EXPECT_EQ(status.code(), ENOTDIR);
  EXPECT_EQ(failedAt, dir.file("a/file"));
}

TEST(ReadFile, ReadsEveryByteAndTellsAMissingFile) {
  testsupport::TempFolder dir("posixio");
  std::string bytes;
  EXPECT_TRUE(readFile(dir.file("none"), &bytes, kRecordLimit).notFound());
  std::string big(100000, 'x');
  big[5] = '\0';
  writeFile(dir.file("big"), big);
  ASSERT_TRUE(readFile(dir.file("big"), &bytes, kRecordLimit).ok());
  EXPECT_EQ(bytes, big);
  EXPECT_EQ(readFile(dir.path(), &bytes, kRecordLimit).code(), EISDIR);
}

// What is no file of ours fails at once, before anything is allocated for
// it; the bound is inclusive.
TEST(ReadFile, RefusesSpecialFilesAndFilesOverItsBound) {
  testsupport::TempFolder dir("posixio");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  writeFile(dir.file("ten"), std::string(10, 'x'));
  std::string bytes = "kept";
  EXPECT_TRUE(readFile(dir.file("fifo"), &bytes, 100).isNotRegular());
  EXPECT_TRUE(readFile(dir.file("zero"), &bytes, 100).isNotRegular());
  EXPECT_EQ(readFile(dir.file("ten"), &bytes, 9).code(), EFBIG);
  EXPECT_EQ(bytes, "kept");
  ASSERT_TRUE(readFile(dir.file("ten"), &bytes, 10).ok());
  EXPECT_EQ(bytes, std::string(10, 'x'));
}

// An append never waits for a FIFO's reader, and refuses what is no file.
TEST(OpenForAppend, RefusesWhatIsNoRegularFile) {
  testsupport::TempFolder dir("posixio");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  UniqueFd fd;
  EXPECT_TRUE(openForAppend(dir.file("fifo"), true, &fd).isNotRegular());
  {
    // With a reader the open succeeds, and the kind is refused after it.
    UniqueFd reader;
    ASSERT_TRUE(openFile(dir.file("fifo"), O_RDONLY | O_NONBLOCK, 0, &reader).ok());
    EXPECT_TRUE(openForAppend(dir.file("fifo"), true, &fd).isNotRegular());
  }
  EXPECT_TRUE(openForAppend("/dev/null", false, &fd).isNotRegular());
  EXPECT_TRUE(openForAppend(dir.path(), false, &fd).isFolder());
  EXPECT_TRUE(openForAppend(dir.file("new"), false, &fd).notFound());
  ASSERT_TRUE(openForAppend(dir.file("new"), true, &fd).ok());
  EXPECT_TRUE(fd.valid());
}

// More pieces than one writev takes, empty ones among them, arrive whole
// and in order.
TEST(WriteAll, WritesEveryPieceInOrder) {
  testsupport::TempFolder dir("posixio");
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
  texts.push_back(std::string(200000, 'y'));
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string expected;
  for (const std::string& t : texts) expected += t;
  UniqueFd fd;
  ASSERT_TRUE(openFile(dir.file("out"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644, &fd).ok());
  ASSERT_TRUE(writeAll(fd.get(), pieces).ok());
  ASSERT_TRUE(fd.close().ok());
  std::string bytes;
  ASSERT_TRUE(readFile(dir.file("out"), &bytes, kRecordLimit).ok());
  EXPECT_EQ(bytes, expected);
  // A descriptor that takes no writes says why.
  EXPECT_EQ(writeAll(-1, pieces).code(), EBADF);
}

// The examining calls tell a link from what it leads to, and a missing name
// by its Status; the callers decide "exists" and "is a folder" from these.
TEST(Examine, StatFollowsALinkAndStatLinkDoesNot) {
  testsupport::TempFolder dir("posixio");
  writeFile(dir.file("file"), "abc");
  fs::create_symlink(dir.file("folder"), dir.file("link"));
  struct stat st;
  // The link's target doesn't exist yet: following it finds nothing, while the link itself can be
  // examined.
  EXPECT_TRUE(statFile(dir.file("link"), &st).notFound());
  ASSERT_TRUE(statLink(dir.file("link"), &st).ok());
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(isFolder(dir.file("link")));
  fs::create_directory(dir.file("folder"));
  // The same link, untouched, now counts as a folder because its target has been made.
  EXPECT_TRUE(isFolder(dir.file("link")));
  EXPECT_FALSE(isFolder(dir.file("file")));
  EXPECT_EQ(statFile(dir.file("file/inside"), &st).code(), ENOTDIR);

  UniqueFd fd;
  ASSERT_TRUE(openFile(dir.file("file"), O_RDONLY | O_CLOEXEC, 0, &fd).ok());
  ASSERT_TRUE(statOpen(fd.get(), &st).ok());
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(statOpen(-1, &st).code(), EBADF);
}

// A reader that asks for a regular file gets one, or is told at once what is
// there instead: a FIFO without a writer never holds it.
TEST(OpenRegularFile, OpensOnlyARegularFileAndNeverWaits) {
  testsupport::TempFolder dir("posixio");
  writeFile(dir.file("file"), "abc");
  fs::create_directory(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.file("file"), dir.file("link"));
  const struct {
    const char* name;
    Links links;
    int code;  // 0: opened
    bool notRegular;
  } cases[] = {
      {"file", Links::Follow, 0, false},     {"link", Links::Follow, 0, false},
      {"link", Links::Refuse, ELOOP, false}, {"folder", Links::Follow, EISDIR, false},
      {"fifo", Links::Follow, 0, true},      {"missing", Links::Follow, ENOENT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.links == Links::Refuse ? " (links refused)" : ""));
    UniqueFd fd;
    struct stat st {};
    const Status status = openRegularFile(dir.file(c.name), &fd, &st, c.links);
    EXPECT_EQ(status.isNotRegular(), c.notRegular);
    if (!c.notRegular) {
      EXPECT_EQ(status.code(), c.code);
    }
    EXPECT_EQ(fd.valid(), status.ok());
    if (status.ok()) {
      EXPECT_EQ(st.st_size, 3);
      std::string bytes;
      EXPECT_TRUE(readAll(fd.get(), &bytes).ok());
      EXPECT_EQ(bytes, "abc");
    }
  }
  EXPECT_EQ(Status::notRegular().text(), "not a regular file (a named pipe, socket or device)");
}

// Every descriptor posixio makes is closed in a program this one starts.
TEST(Descriptors, OpenedAndCopiedOnesAreClosedOnExec) {
  testsupport::TempFolder dir("posixio");
  writeFile(dir.file("file"), "abc");
  UniqueFd opened, copy;
  ASSERT_TRUE(openFile(dir.file("file"), O_RDONLY, 0, &opened).ok());
  EXPECT_NE(fcntl(opened.get(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(duplicate(opened.get(), &copy).ok());
  EXPECT_NE(fcntl(copy.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(duplicate(-1, &copy).code(), EBADF);
}

// A redirection sends what is written to one descriptor into a file and
// gives the descriptor back as it was; one that cannot start changes nothing.
TEST(Redirection, SendsADescriptorElsewhereAndGivesItBack) {
  testsupport::TempFolder dir("posixio");
  UniqueFd first, second;
  ASSERT_TRUE(openFile(dir.file("first"), O_WRONLY | O_CREAT, 0644, &first).ok());
  ASSERT_TRUE(openFile(dir.file("second"), O_WRONLY | O_CREAT, 0644, &second).ok());
  UniqueFd target;
  ASSERT_TRUE(duplicate(first.get(), &target).ok());
  {
    Redirection redirection;
    EXPECT_FALSE(redirection.start(target.get(), -1).ok());
    EXPECT_FALSE(redirection.active());
    ASSERT_TRUE(redirection.start(target.get(), second.get()).ok());
    EXPECT_TRUE(redirection.active());
    ASSERT_TRUE(writeAll(target.get(), "to the second").ok());
  }  // restored here
  ASSERT_TRUE(writeAll(target.get(), "to the first").ok());
  EXPECT_EQ(testsupport::readFile(dir.file("first")), "to the first");
  EXPECT_EQ(testsupport::readFile(dir.file("second")), "to the second");
}

TEST(ReadSome, ReadsUpToTheSizeAndNothingAtTheEnd) {
  testsupport::TempFolder dir("posixio");
  writeFile(dir.file("file"), "abcde");
  UniqueFd fd;
  ASSERT_TRUE(openFile(dir.file("file"), O_RDONLY | O_CLOEXEC, 0, &fd).ok());
  char buffer[4];
  size_t got = 99;
  // Five bytes through a four-byte buffer take three calls, giving 4, 1 and 0. The end of the file
  // is a success with a count of zero, not an error.
  ASSERT_TRUE(readSome(fd.get(), buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "abcd");
  ASSERT_TRUE(readSome(fd.get(), buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "e");
  ASSERT_TRUE(readSome(fd.get(), buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(readSome(-1, buffer, sizeof buffer, &got).code(), EBADF);
}

// A lock another descriptor holds is refused at once without waiting, and
// granted once it is let go.
TEST(LockFile, ALockHeldElsewhereIsRefusedWithoutWaiting) {
  testsupport::TempFolder dir("posixio");
  UniqueFd first, second;
  ASSERT_TRUE(openFile(dir.file("lock"), O_RDWR | O_CREAT | O_CLOEXEC, 0644, &first).ok());
  // Opened a second time rather than duplicated: a flock lock belongs to the open file, so a
  // duplicate would share the first lock instead of meeting it.
  ASSERT_TRUE(openFile(dir.file("lock"), O_RDWR | O_CLOEXEC, 0, &second).ok());
  ASSERT_TRUE(lockFile(first.get(), LOCK_EX | LOCK_NB).ok());
  // Without LOCK_NB this call would wait for ever, since the lock is released only further down in
  // the same thread.
  EXPECT_EQ(lockFile(second.get(), LOCK_SH | LOCK_NB).code(), EWOULDBLOCK);
  ASSERT_TRUE(lockFile(first.get(), LOCK_UN).ok());
  EXPECT_TRUE(lockFile(second.get(), LOCK_SH | LOCK_NB).ok());
}

TEST(RenameFile, ReplacesTheTargetOrSaysWhy) {
  testsupport::TempFolder dir("posixio");
  writeFile(dir.file("new"), "new");
  writeFile(dir.file("old"), "old");
  ASSERT_TRUE(renameFile(dir.file("new"), dir.file("old")).ok());
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"old"});
  EXPECT_EQ(testsupport::readFile(dir.file("old")), "new");
  // The first rename used up the name "new", so repeating it finds no source.
  EXPECT_TRUE(renameFile(dir.file("new"), dir.file("old")).notFound());
  EXPECT_TRUE(removeFile(dir.file("old")).ok());
  EXPECT_TRUE(removeFile(dir.file("old")).notFound());
}

TEST(Paths, SplitIntoFolderAndName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // A name without a slash lies in ".", and for "/c" the slash is kept as the folder, since an
  // empty string would not name the root.
  for (const Case& c : {Case{"a/b/c", "a/b", "c"}, Case{"c", ".", "c"}, Case{"/c", "/", "c"}}) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
  }
}

}  // namespace
