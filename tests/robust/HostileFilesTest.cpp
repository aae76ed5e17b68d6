// Every file the programs read or append to, made hostile: a FIFO, a link
// to /dev/zero, a dangling and a looping link, a folder, a sparse file of
// gigabytes. Each program ends within its bound, with the status and a
// message that names the file; a handheld's database in any of those shapes
// names a way out that, run as printed, ends in a good sync, and the dry run
// ends as the sync does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"

namespace robust {
namespace {

enum class Kind { Fifo, Zero, Dangling, Loop, Folder, Huge };
constexpr Kind kKinds[] = {Kind::Fifo, Kind::Zero, Kind::Dangling,
                           Kind::Loop, Kind::Folder, Kind::Huge};
const char* kindName(Kind kind) {
  static const char* const kNames[] = {"FIFO",        "link to /dev/zero", "dangling link",
                                       "looping link", "folder",           "3 GiB file"};
  return kNames[int(kind)];
}

void makeHostile(const std::string& path, Kind kind) {
  fs::remove_all(path);
  fs::create_directories(fs::path(path).parent_path());
  switch (kind) {
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::Zero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Kind::Dangling:
      fs::create_symlink(path + ".nowhere", path);
      break;
    case Kind::Loop:
      fs::create_symlink(path, path);
      break;
    case Kind::Folder:
      fs::create_directories(path + "/inside");
      break;
    case Kind::Huge:
      writeFile(path, "");
      fs::resize_file(path, uint64_t(3) << 30);  // sparse: no room taken
      break;
  }
}

// The first line of a text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class HostileFiles : public HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    handheld_ = dir_.path() + "/hh";
    listModels("m", 2, 2);
    // A first sync leaves every file of the home and the handheld there.
    ASSERT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
  }

  // The program's status; its stderr in *err.
  int runTold(const std::vector<std::string>& argv, std::string* err) {
    const int status = run(argv);
    *err = lastErr();
    return status;
  }

  // One line of the table the closing note quotes.
  static void tell(const std::string& file, Kind kind, const std::string& program, int status,
                   const std::string& err) {
    std::printf("| %s | %s | %s | %d | %s |\n", file.c_str(), kindName(kind), program.c_str(),
                status, firstLine(err).c_str());
  }

  std::string handheld_;
};

// A file of the home or the state folder, what reads it, and the status for
// each kind (in kKinds' order). A failure names the file, on stderr or, for
// what the conduit reads, in the HotSync log; a dangling link is a missing
// file.
struct StateCase {
  const char* file;  // under the HotSync home
  const char* program;
  const char* statuses;
  bool toldInLog = false;
};

const StateCase kStateCases[] = {
    {"conduits.json", "sync", "222222"},
    {"conduits.json", "list", "220222"},
    {"conduits.json", "orvendreg", "110111"},
    {"robust/preferences.json", "sync", "220222"},
    {"robust/preferences.json", "configure", "220222"},
    {"robust/HotSync.log", "sync", "110110"},
    {"robust/history/000001.json", "log", "110111"},
    {"robust/last-sync.json", "sync", "000010"},
    {"robust/HotSync-trace.log", "sync", "000020"},
    {"robust/Orvend/XMLFiles.txt", "sync", "111111", true},
};

TEST_F(HostileFiles, EachFileOfTheHomeEndsEachProgramWithItsNameAndStatus) {
  const auto argsOf = [&](const std::string& program) -> std::vector<std::string> {
    if (program == "orvendreg") return {ORVENDREG_BIN};
    if (program == "list") return {HOTSYNC_BIN, "--home", home_, "--user", kUser, "list"};
    if (program == "log") {
      return {HOTSYNC_BIN, "--home", home_, "--user", kUser, "log", "--last", "5"};
    }
    if (program == "configure") {
      return {HOTSYNC_BIN, "--home", home_, "--user", kUser, "configure", "Orvd", "--choose",
              "desktop-overwrites-handheld"};
    }
    return syncArgs(handheld_);
  };
  const std::string pristineHome = dir_.path() + "/pristine";
  fs::copy(home_, pristineHome, fs::copy_options::recursive);
  for (const StateCase& c : kStateCases) {
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      const Kind kind = kKinds[k];
      SCOPED_TRACE(std::string(c.file) + " as a " + kindName(kind) + ", " + c.program);
      fs::remove_all(home_);
      fs::copy(pristineHome, home_, fs::copy_options::recursive);
      const std::string path = home_ + "/" + c.file;
      makeHostile(path, kind);
      std::string err;
      const int status = runTold(argsOf(c.program), &err);
      tell(c.file, kind, c.program, status, err);
      EXPECT_EQ(status, c.statuses[k] - '0') << err;
      if (status != 0 && kind != Kind::Dangling) {
        const std::string told = c.toldInLog ? readFile(home_ + "/robust/HotSync.log") : err;
        EXPECT_NE(told.find(path), std::string::npos) << told;
      }
    }
  }
}

// orvendreg's settings file and a model file are read the same guarded way.
TEST_F(HostileFiles, TheInstallersSettingsAndAModelFileAreNamed) {
  const std::string settings = dir_.path() + "/InstallWin.ini";
  const std::string model = dir_.path() + "/m1.xml";
  const std::string modelBytes = readFile(model);
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    std::string err;
    makeHostile(settings, kind);
    int status = runTold({ORVENDREG_BIN}, &err);
    tell("InstallWin.ini", kind, "orvendreg", status, err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("InstallWin.ini"), std::string::npos) << err;

    makeHostile(model, kind);
    status = runTold(syncArgs(handheld_), &err);
    tell("a model file", kind, "sync", status, err);
    EXPECT_EQ(status, 1) << err;
    const std::string log = readFile(home_ + "/" + kUser + "/HotSync.log");
    EXPECT_NE(log.rfind("Error reading XML file: " + model), std::string::npos);
    fs::remove_all(model);
    writeFile(model, modelBytes);
  }
}

// A database file in each shape: the sync names "--set-aside-damaged", the
// dry run ends as the sync does, and the way out, run as printed, keeps the
// thing aside and ends in a good sync, after which plain syncs are good.
// The viewers name the file and end at once.
TEST_F(HostileFiles, EachShapeOfADatabaseFileHasAWayOutThatWorks) {
  const std::string database = handheld_ + "/Orvend-Th03.pdb";
  const std::string good = readFile(database);
  constexpr char kWayOut[] = "\"hotsync sync --set-aside-damaged\"";
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    makeHostile(database, kind);
    std::string err, dryErr;
    const int status = runTold(syncArgs(handheld_), &err);
    tell("Orvend-Th03.pdb", kind, "sync", status, err.substr(err.find("the HotSync failed")));
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(database), std::string::npos) << err;
    EXPECT_NE(err.find(kWayOut), std::string::npos) << err;

    std::vector<std::string> dry = syncArgs(handheld_);
    dry.push_back("--dry-run");
    EXPECT_EQ(runTold(dry, &dryErr), status) << dryErr;
    EXPECT_NE(dryErr.find(kWayOut), std::string::npos) << dryErr;

    for (const auto& [tool, name] :
         {std::pair<std::string, std::string>{ORVEND_INSPECT_BIN, "orvend-inspect"},
          {ORVEND_EXPORT_BIN, "orvend-export"}}) {
      std::vector<std::string> argv = {tool, handheld_};
      if (name == "orvend-export") argv.push_back(dir_.path() + "/exported");
      const int viewed = runTold(argv, &err);
      tell("Orvend-Th03.pdb", kind, name, viewed, err);
      EXPECT_NE(viewed, 0);
      fs::remove_all(dir_.path() + "/exported");
    }

    std::vector<std::string> wayOut = syncArgs(handheld_);
    wayOut.push_back("--set-aside-damaged");
    EXPECT_EQ(runTold(wayOut, &err), 0) << err;
    EXPECT_EQ(readFile(database), good);
    struct stat aside;
    EXPECT_EQ(lstat((database + ".damaged").c_str(), &aside), 0);
    EXPECT_EQ(run(syncArgs(handheld_)), 0) << lastErr();
    fs::remove_all(database + ".damaged");
  }
}

// A header the application on the handheld cannot use: another creator,
// another database's name. The viewers and the sync agree that it is
// damaged, the sync names both, and its way out works.
TEST_F(HostileFiles, AHeaderTheApplicationCannotUseIsDamagedForEveryProgram) {
  struct Case {
    const char* database;
    size_t offset;  // the creator at 64, the name at 0
    char byte;
    const char* told;
  };
  const Case cases[] = {
      {"Orvend-Th05", 64, 'X', "its header names the creator 'Xrvd', not 'Orvd'"},
      {"Orvend-Th01", 0, '\xb0', "holds the database \"\\xB0rvend-Th01\", not \"Orvend-Th01\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    const std::string path = handheld_ + "/" + c.database + ".pdb";
    const std::vector<std::string> records = recordsOf(handheld_, c.database);
    std::string bytes = readFile(path);
    bytes[c.offset] = c.byte;
    writeFile(path, bytes);
    std::string err;
    EXPECT_EQ(runTold(syncArgs(handheld_), &err), 1);
    EXPECT_NE(err.find(path + ": " + c.told), std::string::npos) << err;
    EXPECT_NE(err.find("--set-aside-damaged"), std::string::npos) << err;
    EXPECT_NE(run({ORVEND_INSPECT_BIN, handheld_}), 0);
    EXPECT_NE(run({ORVEND_EXPORT_BIN, handheld_, dir_.path() + "/exported"}), 0);
    fs::remove_all(dir_.path() + "/exported");
    std::vector<std::string> wayOut = syncArgs(handheld_);
    wayOut.push_back("--set-aside-damaged");
    EXPECT_EQ(run(wayOut), 0) << lastErr();
    EXPECT_EQ(recordsOf(handheld_, c.database), records);
    EXPECT_EQ(readFile(path + ".damaged"), bytes);
    EXPECT_EQ(run({ORVEND_INSPECT_BIN, handheld_}), 0) << lastErr();
  }
}

// The handheld folder itself in each shape but a folder: the sync cannot
// start, names the folder, and its dry run ends alike.
TEST_F(HostileFiles, TheHandheldFolderInAnyOtherShapeEndsTheDryRunAsTheSync) {
  for (const Kind kind : kKinds) {
    if (kind == Kind::Folder) continue;
    SCOPED_TRACE(kindName(kind));
    makeHostile(handheld_, kind);
    std::string err, dryErr;
    const int status = runTold(syncArgs(handheld_), &err);
    tell("the handheld folder", kind, "sync", status, err);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("handheld folder " + handheld_), std::string::npos) << err;
    std::vector<std::string> dry = syncArgs(handheld_);
    dry.push_back("--dry-run");
    EXPECT_EQ(runTold(dry, &dryErr), status);
    EXPECT_EQ(dryErr, err);
  }
}

// A set-aside cut short after the damaged file got its second name: the
// rerun keeps that one, not a "-2" of the same bytes.
TEST_F(HostileFiles, ASetAsideCutShortIsNotKeptTwice) {
  const std::string database = handheld_ + "/Orvend-Th03.pdb";
  writeFile(database, std::string(100, '\0'));
  ASSERT_EQ(link(database.c_str(), (database + ".damaged").c_str()), 0);
  std::vector<std::string> wayOut = syncArgs(handheld_);
  wayOut.push_back("--set-aside-damaged");
  EXPECT_EQ(run(wayOut), 0) << lastErr();
  EXPECT_EQ(readFile(database + ".damaged"), std::string(100, '\0'));
  EXPECT_FALSE(fs::exists(database + ".damaged-2"));
  // A copy of the same bytes (from a file system without second names)
  // counts the same.
  writeFile(database, std::string(100, '\0'));
  EXPECT_EQ(run(wayOut), 0) << lastErr();
  EXPECT_FALSE(fs::exists(database + ".damaged-2"));
}

}  // namespace
}  // namespace robust
