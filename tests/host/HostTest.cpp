// The hotsync program end to end: a temporary HotSync home, the conduit
// registered through the Conduit Manager's calls, and the program run as a
// user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "condmgr/ConduitManager.h"
#include "orvend/Version.h"
#include "SyncLog.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "support/TestFiles.h"
#include "syncmgr/HostSession.h"

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Whether text has the shape of pattern: 'd' a digit, '+' a sign, others as they are.
bool hasShape(const std::string& text, const std::string& pattern) {
  // The lengths have to agree before the loop, which uses one index for both texts.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char p = pattern[i], c = text[i];
    // The cast matters because isdigit is undefined for negative char values. As 'd' and '+' are
    // taken by the pattern language, a pattern cannot ask for these two characters themselves:
    // "+dd:dd" matches both "+01:00" and "-05:30".
    if (p == 'd'   ? !std::isdigit(static_cast<unsigned char>(c))
        : p == '+' ? c != '+' && c != '-'
                   : c != p) {
      return false;
    }
  }
  return true;
}

// An empty part is found in any text, so a case that gives "" as its expected part checks nothing
// through this helper.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One finished run of the program: what it wrote to each stream and how it ended. A run ended by a
// signal has 128 plus the signal's number as its exit code, as a shell would report it.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A HotSync home with user "tester", in which conduits are registered and the
// program runs with HOTSYNC_HOME and HOTSYNC_USER set.
class HostTest : public ::testing::Test {
 protected:
  // The environment is set in the test's own process, because the Conduit Manager's calls made
  // here and the program started later both have to arrive at the same home. The child inherits it
  // through fork.
  void SetUp() override {
    home_ = root_ / "home";
    fs::create_directories(home_);
    setenv("HOTSYNC_HOME", home_.c_str(), 1);
    setenv("HOTSYNC_USER", "tester", 1);
  }

  // Worked out from home_ at each call, so a test that points home_ elsewhere moves the paths of
  // registerOrvend(), handheldFiles() and preferences() with it.
  fs::path userDir() const { return home_ / "tester"; }
  fs::path handheld() const { return userDir() / "handheld"; }

  // The entry has to exist before its fields can be set. Each conduit gets the same name,
  // Orvend.Models, so outputs tell conduits apart by creator. An ASSERT that fails here leaves
  // this helper but not the test that called it.
  void registerConduit(const char* creator, const std::string& library, const char* folder,
                       int priority) {
    ASSERT_EQ(CmCreateConduitEntry(creator, 0), 0);
    ASSERT_EQ(CmSetConduitLibrary(creator, library.c_str()), 0);
    ASSERT_EQ(CmSetConduitName(creator, "Orvend.Models"), 0);
    ASSERT_EQ(CmSetConduitFolder(creator, folder), 0);
    ASSERT_EQ(CmSetConduitPriority(creator, priority), 0);
  }

  // Orvd, with a model list naming the bundled examples.
  void registerOrvend() {
    // Priority 2 leaves room for a test to put another conduit before this one (1) or after it
    // (3).
    registerConduit("Orvd", CONDUIT_LIBRARY, "Orvend", 2);
    fs::create_directories(userDir() / "Orvend");
    std::string list;
    // The order of a directory listing is unspecified, so the model numbers that follow from this
    // list are too. Tests that check numbers or titles write a list of their own; the record
    // counts do not depend on the order.
    for (const auto& item : fs::directory_iterator(fs::path(ORVEND_SOURCE_DIR) / "examples")) {
      if (item.path().extension() == ".xml") list += item.path().string() + "\n";
    }
    writeFile(userDir() / "Orvend" / "XMLFiles.txt", list);
  }

  // Runs the program in a child process and returns once it has ended. Its output goes to files
  // rather than pipes, so a long output cannot block the child while the parent waits. The
  // arguments are taken by value because the child puts the program's name in front of them.
  ProgramRun hotsync(std::vector<std::string> args) const {
    ProgramRun run;
    fs::path out = root_ / "stdout", err = root_ / "stderr";
    pid_t child = fork();
    if (child == 0) {
      // O_TRUNC empties what the previous run of the same test left, since each run uses the same
      // two files.
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      setsid();  // no controlling terminal: the dialog cannot show
      // The program's name has to go in before the pointers are collected: the insertion may move
      // the strings, and argv would then point at their old places.
      args.insert(args.begin(), HOTSYNC_PROGRAM);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(HOTSYNC_PROGRAM, argv.data());
      // Reached only when execv failed. _exit ends the child without running the exit handlers or
      // flushing the stream buffers it copied from the test process.
      _exit(127);
    }
    int status = 0;
    EXPECT_TRUE(testsupport::waitChild(child, &status, "hotsync"));
    // A normal end gives the program's own status; an end by signal gives 128 plus its number, so
    // SIGTERM (15) reads as 143.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
  }

  // A missing handheld folder gives an empty list, so a comparison with {} holds both when the
  // folder was not made and when it holds no database. The names are sorted because the directory
  // gives them in no fixed order.
  std::vector<std::string> handheldFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(handheld())) return names;
    for (const auto& item : fs::directory_iterator(handheld())) {
      if (item.path().extension() == ".pdb") names.push_back(item.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Looks in the user's folder of the home, so it fits a home that keeps everything in one folder.
  // With separate XDG folders the preferences are kept elsewhere.
  nlohmann::json preferences() const {
    return nlohmann::json::parse(readFile(userDir() / "preferences.json"));
  }

  // Has to be declared before root_: members are initialised in the order of their declaration,
  // and root_ is taken from this folder's path.
  testsupport::TempFolder folder_{"orvend-host"};
  fs::path root_ = folder_.path();
  fs::path home_;
};

// The outcome line of a transfer of the three examples.
const std::string kExamplesOutcome =
    "[outcome] Orvd (Orvend.Models): succeeded; \"Desktop overwrites handheld\" (your default); "
    "model files: 3 loaded, 0 refused, 0 unreadable; records written: Orvend-Th01 3, "
    "Orvend-Th02 5, Orvend-Th03 12, Orvend-Th05 14, Orvend-Th06 21\n";

// In sorted order, as handheldFiles() returns the names, so the two can be compared directly.
const std::vector<std::string> kFiveDatabases = {
    "Orvend-Th01.pdb", "Orvend-Th02.pdb", "Orvend-Th03.pdb", "Orvend-Th05.pdb", "Orvend-Th06.pdb"};

// One user's way through the program: configure stores a default, list shows it, sync acts on it,
// and log and show read back what the sync left. Each step depends on the one before it.
TEST_F(HostTest, ConfigureSyncLogAndShow) {
  registerOrvend();
  ProgramRun configure =
      hotsync({"configure", "Orvd", "--choose", "desktop-overwrites-handheld", "--set-default"});
  ASSERT_EQ(configure.exitCode, 0) << configure.err;
  EXPECT_EQ(configure.out,
            "Orvd (Orvend.Models): Desktop overwrites handheld (desktop-overwrites-handheld), "
            "from now on\n");
  // The preferences keep the sync type, not the dialog's number: "Desktop overwrites handheld" is
  // 1 in the dialog but sync type 3.
  EXPECT_EQ(preferences()["conduits"]["Orvd"], (nlohmann::json{{"permanent", 3}}));

  ProgramRun list = hotsync({"list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_TRUE(contains(list.out, "Orvd  Orvend.Models\n")) << list.out;
  // 257 is 0x0101: a high byte of 1 and a low byte of 1, shown as 1.1.
  EXPECT_TRUE(contains(list.out, "version:          1.1 (257)")) << list.out;
  EXPECT_TRUE(contains(list.out,
                       "default action:   Desktop overwrites handheld "
                       "(desktop-overwrites-handheld), set by you\n"
                       "  pending choice:   none\n"
                       "  next sync:        Desktop overwrites handheld "
                       "(desktop-overwrites-handheld)\n"))
      << list.out;
  EXPECT_TRUE(contains(list.out, "FileDescription:  orvendsync DLL")) << list.out;
  EXPECT_TRUE(contains(list.out, "folder:           " + (userDir() / "Orvend").string() + "/"));

  ProgramRun sync = hotsync({"sync"});
  ASSERT_EQ(sync.exitCode, 0) << sync.out << sync.err;
  // The whole output is compared, so an extra line such as a warning or a piece of the reader's
  // trace would fail here.
  EXPECT_EQ(sync.out, "[start]\n[end] Orvend.Models\n" + kExamplesOutcome);
  EXPECT_EQ(handheldFiles(), kFiveDatabases);
  // The reader's trace went to the trace file, not to the terminal.
  EXPECT_FALSE(readFile(userDir() / "HotSync-trace.log").empty());
  EXPECT_TRUE(contains(readFile(userDir() / "HotSync.log"), "=== HotSync of tester started"));

  ProgramRun log = hotsync({"log", "--json"});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  const nlohmann::json logged = nlohmann::json::parse(log.out)["syncs"];
  ASSERT_EQ(logged.size(), 1u);
  // The record in the history and last-sync.json have to be the same document, which is compared
  // parsed and not as text.
  EXPECT_EQ(logged[0], nlohmann::json::parse(readFile(userDir() / "last-sync.json")));
  // Without options, log prints again just what the sync printed, so one expected text serves for
  // both.
  EXPECT_EQ(hotsync({"log"}).out, sync.out);

  ProgramRun show = hotsync({"show", handheld().string(), "--json"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  const nlohmann::json databases = nlohmann::json::parse(show.out)["databases"];
  ASSERT_EQ(databases.size(), 5u);
  EXPECT_EQ(databases[0]["name"], "Orvend-Th01");
  EXPECT_EQ(databases[0]["creator"], "Orvd");
  EXPECT_EQ(databases[0]["type"], "Th01");
  EXPECT_FALSE(databases[0]["records"].empty());
  const nlohmann::json& first = databases[0]["records"][0];
  EXPECT_EQ(first["index"], 0);
  // Two hexadecimal digits for each byte of the record.
  EXPECT_EQ(first["hex"].get<std::string>().size(), first["length"].get<size_t>() * 2);

  ProgramRun text = hotsync({"show", (handheld() / "Orvend-Th03.pdb").string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "  type:         Th03  creator: Orvd")) << text.out;
  EXPECT_TRUE(contains(text.out, "  #0  id 0x")) << text.out;
}

// The trace file holds the reader's trace and its parse results in the order
// they were printed, and each sync replaces it whole.
TEST_F(HostTest, TraceHoldsParseResultsInOrderAndIsReplacedEachSync) {
  registerOrvend();
  const std::string ponv = (fs::path(ORVEND_SOURCE_DIR) / "examples" / "ponv.xml").string();
  const fs::path broken = root_ / "broken.xml";
  writeFile(broken, "<linLogModel title=\"x\">\n<description>");
  // A good file, a broken one and the good one again: the trace has to show a walk, then the parse
  // error, then a second walk. If results and walks were buffered apart, this order would be lost.
  writeFile(userDir() / "Orvend" / "XMLFiles.txt",
            ponv + "\n" + broken.string() + "\n" + ponv + "\n");
  // The broken file makes the exit status 1, but the files around it are still read and traced.
  ASSERT_EQ(hotsync({"sync", "--sync-type", "3"}).exitCode, 1);
  const std::string trace = readFile(userDir() / "HotSync-trace.log");
  const std::string loaded = "XML document loaded successfully\n#document\n";
  const size_t first = trace.find(loaded);
  const size_t error = trace.find("Error on line 2, position");
  // The search starts one character on, so it finds the second walk. Were the first missing, npos
  // + 1 would wrap to 0, a case the assertion on first stops.
  const size_t second = trace.find(loaded, first + 1);
  // Position 0 means the trace begins with the first file's walk, with nothing left over in front
  // of it.
  ASSERT_EQ(first, 0u) << trace;
  ASSERT_NE(error, std::string::npos) << trace;
  EXPECT_LT(trace.find("linLogModel"), error) << trace;  // the first file's walk came before
  ASSERT_NE(second, std::string::npos) << trace;
  EXPECT_LT(error, second) << trace;
  // No third walk: two good files give two, so no output was repeated.
  EXPECT_EQ(trace.find(loaded, second + 1), std::string::npos) << trace;

  // A list with the broken file alone can produce no walk, so a "#document" in the new trace could
  // come only from the previous sync.
  writeFile(userDir() / "Orvend" / "XMLFiles.txt", broken.string() + "\n");
  ASSERT_EQ(hotsync({"sync", "--sync-type", "3"}).exitCode, 1);
  const std::string again = readFile(userDir() / "HotSync-trace.log");
  EXPECT_EQ(again.find("#document"), std::string::npos) << again;
  EXPECT_TRUE(contains(again, "Error on line 2, position")) << again;
  EXPECT_FALSE(fs::exists(userDir() / "HotSync-trace.log.old"));
}

// A trace many times the size of the host's output blocks, of results and
// walks that alternate file by file, arrives whole and in order.
TEST_F(HostTest, LongTraceArrivesWholeAndInOrder) {
  registerOrvend();
  const std::string ponv = (fs::path(ORVEND_SOURCE_DIR) / "examples" / "ponv.xml").string();
  const fs::path broken = root_ / "broken.xml";
  writeFile(broken, "<linLogModel title=\"x\">\n<description>");
  std::string list;
  constexpr int kPairs = 500;
  // 500 pairs make 1000 files, and each pair adds one walk and one error to the trace.
  for (int i = 0; i < kPairs; ++i) list += ponv + "\n" + broken.string() + "\n";
  writeFile(userDir() / "Orvend" / "XMLFiles.txt", list);
  ASSERT_EQ(hotsync({"sync", "--sync-type", "3"}).exitCode, 1);
  const std::string trace = readFile(userDir() / "HotSync-trace.log");
  // 2u << 18 is 524288 bytes. A shorter trace would not cross enough block boundaries to test
  // anything.
  ASSERT_GT(trace.size(), 2u << 18);  // more than two blocks
  const std::string loaded = "XML document loaded successfully\n#document\n";
  size_t at = 0;
  for (int i = 0; i < kPairs; ++i) {
    // At the start of each round, at is the byte after the previous error's line. The next walk
    // has to begin exactly there, so a lost, repeated or misplaced piece fails at the pair where
    // it happens.
    ASSERT_EQ(trace.compare(at, loaded.size(), loaded), 0) << "pair " << i;
    const size_t error = trace.find("Error on line 2, position", at);
    ASSERT_NE(error, std::string::npos) << "pair " << i;
    // The next walk must follow this pair's error line directly. For the last pair there must be
    // none, hence npos.
    EXPECT_EQ(trace.find(loaded, at + 1),
              i + 1 < kPairs ? trace.find('\n', error) + 1 : std::string::npos)
        << "pair " << i;
    at = trace.find('\n', error) + 1;
  }
  // After the last pair, at has to be the end of the file: nothing may follow the last error line.
  EXPECT_EQ(at, trace.size());
}

// A default and a choice for the next sync are stored side by side. The choice wins once and is
// then removed, so the second sync falls back to the default and transfers.
TEST_F(HostTest, NextSyncOnlyChoiceIsUsedUpByOneSync) {
  registerOrvend();
  ASSERT_EQ(hotsync({"configure", "Orvd", "--choose", "desktop-overwrites-handheld",
                      "--set-default"})
                .exitCode,
            0);
  ProgramRun once = hotsync({"configure", "Orvd", "--choose", "do-nothing"});
  ASSERT_EQ(once.exitCode, 0) << once.err;
  EXPECT_EQ(once.out, "Orvd (Orvend.Models): Do nothing (do-nothing), for the next HotSync only\n");
  // Both choices are in the preferences at this point, and the pending one decides the next sync.
  EXPECT_TRUE(contains(hotsync({"list"}).out,
                       "  pending choice:   Do nothing (do-nothing), next sync only\n"
                       "  next sync:        Do nothing (do-nothing)\n"));

  ProgramRun first = hotsync({"sync"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Doing nothing logs one plain line and no [start] or [end]. The outcome line names where the
  // action came from and that it has been used up.
  EXPECT_EQ(first.out,
            "[plain] Orvend - sync configure to Do Nothing\n"
            "[outcome] Orvd (Orvend.Models): did nothing, as chosen; \"Do nothing\" (the next-sync "
            "choice, now used up)\n");
  EXPECT_TRUE(handheldFiles().empty());
  // The object is compared whole: the next-sync key is gone, not set to some neutral value, and
  // the default is untouched.
  EXPECT_EQ(preferences()["conduits"]["Orvd"], (nlohmann::json{{"permanent", 3}}));

  ProgramRun second = hotsync({"sync"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "[start]\n[end] Orvend.Models\n" + kExamplesOutcome);
  EXPECT_EQ(handheldFiles(), kFiveDatabases);

  // --sync-type overrides the stored choice and leaves it in place.
  ASSERT_EQ(hotsync({"configure", "Orvd", "--choose", "0"}).exitCode, 0);
  // The stored 0 is the dialog's "Synchronize the files"; the 6 given here is the sync type for
  // doing nothing. The override decides this run, and the stored 0 must still be there after it.
  ProgramRun overridden = hotsync({"sync", "--sync-type", "6"});
  EXPECT_TRUE(contains(overridden.out, "[plain] Orvend - sync configure to Do Nothing\n"));
  EXPECT_EQ(preferences()["conduits"]["Orvd"]["nextSync"], 0);
}

// Every folder and file under dir, each file with its bytes; but the dry
// run's trace, which every dry run replaces.
std::map<std::string, std::string> contentsUnder(const fs::path& dir) {
  // Keyed by path, so two snapshots compare equal whatever order the directories are walked in.
  std::map<std::string, std::string> contents;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.path().filename() == "HotSync-dry-run-trace.log") continue;
    // Folders get an entry as well, so an empty folder newly made by a run shows up as a
    // difference.
    contents[item.path().string()] = item.is_directory() ? "<folder>" : readFile(item.path());
  }
  return contents;
}

// The databases a sync's record says the conduit wrote, with their records.
std::map<std::string, unsigned> databasesWritten(const nlohmann::json& doc) {
  // Looks at the first conduit of the document, which is enough where one is registered. A
  // database that was written with 0 records is counted; one that was not written is left out.
  std::map<std::string, unsigned> written;
  for (const auto& db : doc["conduits"][0]["databases"]) {
    if (db["written"] == true) written[db["name"]] = db["records"];
  }
  return written;
}

// Each block changes the model list, runs a dry run and then the real sync, and compares the two.
// The blocks build on each other: the handheld one block leaves is what the next block's dry run
// measures its changes against.
TEST_F(HostTest, DryRunKeepsNothingAndTellsWhatTheSyncWouldChange) {
  registerOrvend();
  // Writes the models in the order given, which fixes their numbers: the first becomes model 1.
  // The list from registerOrvend() has no fixed order and would not do here.
  auto listModels = [this](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names)
      list += (fs::path(ORVEND_SOURCE_DIR) / "examples" / name).string() + "\n";
    writeFile(userDir() / "Orvend" / "XMLFiles.txt", list);
  };
  // A dry run, which must leave the handheld, the log, the history and the
  // preferences byte for byte as they were, then the sync it foretells,
  // which must write the records the dry run counted.
  auto dryRunThenSync = [this](const std::vector<std::string>& options) {
    std::vector<std::string> dryRun = {"sync", "--dry-run"};
    dryRun.insert(dryRun.end(), options.begin(), options.end());
    // The snapshot covers the whole home, so a change to the handheld, the logs, the history or
    // the preferences shows, as would a new empty folder.
    const auto before = contentsUnder(home_);
    ProgramRun dry = hotsync(dryRun);
    EXPECT_EQ(contentsUnder(home_), before) << "a dry run changed the home";
    // The real sync gets --json whatever the options say, because its output is parsed below.
    std::vector<std::string> sync = {"sync", "--json"};
    sync.insert(sync.end(), options.begin(), options.end());
    ProgramRun real = hotsync(sync);
    EXPECT_EQ(real.exitCode, 0) << real.err;
    // The dry run's exit status is left to the caller, while the real sync has to succeed for its
    // counts to mean anything.
    return std::make_pair(dry, nlohmann::json::parse(real.out));
  };

  // A choice for the next sync only is not used up by a dry run; into a
  // handheld folder that does not exist yet, which a dry run does not make.
  listModels({"cardiac-risk.xml", "ponv.xml"});
  ASSERT_EQ(hotsync({"configure", "Orvd", "--choose", "desktop-overwrites-handheld"}).exitCode, 0);
  {
    // The choice stored above is the only thing that makes this pair transfer. Were the dry run to
    // use it up, the real sync would fall back to the conduit's default and transfer nothing.
    auto [dry, real] = dryRunThenSync({"--json"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const nlohmann::json doc = nlohmann::json::parse(dry.out);
    EXPECT_EQ(doc["format"], "hotsync-dry-run/1");
    EXPECT_TRUE(contains(doc["conduits"][0]["outcome"], "succeeded (dry run); "
                         "\"Desktop overwrites handheld\" (the next-sync choice, which a dry "
                         "run does not use up)"));
    EXPECT_EQ(databasesWritten(doc), databasesWritten(real));
    EXPECT_EQ(databasesWritten(real).size(), 5u);
    // With no handheld folder yet, no database exists, so each record the dry run counts is one
    // that would be added.
    for (const auto& db : doc["changes"]["databases"]) {
      EXPECT_FALSE(db["existsNow"]);
      EXPECT_EQ(db["records"], databasesWritten(real)[db["name"]]) << db;
      EXPECT_EQ(db["added"], db["records"]);
    }
    EXPECT_EQ(doc["changes"]["models"],
              nlohmann::json::parse(R"({"added": [
                  {"number": 1, "title": "Coronary heart disease, 10-year risk"},
                  {"number": 2, "title": "Postoperative nausea and vomiting"}],
                "removed": [], "changed": [], "unchanged": 0})"));
    // The real sync still found the next-sync choice, which proves that the dry run left it in
    // place.
    EXPECT_EQ(real["conduits"][0]["action"]["source"], "next-sync");
  }

  // A model put between the others: the models after it move up a number.
  listModels({"cardiac-risk.xml", "schlafapnoe.xml", "ponv.xml"});
  {
    auto [dry, real] = dryRunThenSync({"--sync-type", "desktop-overwrites-handheld"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    // How Orvend-Th01 gets its counts: model 1's record is unchanged, the old record of model 2 is
    // removed, and new records for numbers 2 and 3 are added. Before, 1 + 1 = 2 records; after, 1
    // + 2 = 3.
    EXPECT_TRUE(contains(dry.out,
                         "[outcome] Orvd (Orvend.Models): succeeded (dry run); \"Desktop "
                         "overwrites handheld\" (--sync-type); model files: 3 loaded, 0 refused, "
                         "0 unreadable; records it would write: Orvend-Th01 3, Orvend-Th02 5, "
                         "Orvend-Th03 12, Orvend-Th05 14, Orvend-Th06 21\n"
                         "[dry run] nothing was written: the handheld, HotSync.log, the sync "
                         "history and the preferences are as they were\n"
                         "[dry run] Orvend-Th01: would hold 3 records, holds 2 now (2 added, 1 "
                         "removed, 1 unchanged)\n"))
        << dry.out;
    // Models are matched by number, not by title. The nausea model moved from 2 to 3, so it is
    // reported as added at 3, while number 2 is reported as changed to the model that was put in
    // its place.
    EXPECT_TRUE(contains(dry.out,
                         "[dry run] models: 1 added, 0 removed, 1 changed, 1 unchanged\n"
                         "[dry run]   added: model 3 \"Postoperative nausea and vomiting\"\n"
                         "[dry run]   changed: model 2 \"Obstruktive Schlafapnoe (AHI ab 15/h)\" "
                         "(on the handheld now: \"Postoperative nausea and vomiting\")\n"))
        << dry.out;
    EXPECT_EQ(databasesWritten(real)["Orvend-Th01"], 3u);
    EXPECT_EQ(databasesWritten(real)["Orvend-Th06"], 21u);
  }

  // Models dropped from the list; the same again changes nothing.
  listModels({"cardiac-risk.xml"});
  {
    auto [dry, real] = dryRunThenSync({"--sync-type", "desktop-overwrites-handheld", "--json"});
    const nlohmann::json models = nlohmann::json::parse(dry.out)["changes"]["models"];
    // The raw string needs the delimiter j: the first title ends in a parenthesis followed by a
    // quote, which would close a plain raw string early.
    EXPECT_EQ(models["removed"], nlohmann::json::parse(R"j([
                  {"number": 2, "title": "Obstruktive Schlafapnoe (AHI ab 15/h)"},
                  {"number": 3, "title": "Postoperative nausea and vomiting"}])j"));
    EXPECT_EQ(models["unchanged"], 1);
    // The real sync has just written this same list, so a further dry run has to find nothing to
    // change.
    ProgramRun again = hotsync({"sync", "--dry-run", "--sync-type", "desktop-overwrites-handheld"});
    EXPECT_TRUE(contains(again.out, "[dry run] Orvend-Th01: unchanged, 1 record\n"));
    EXPECT_TRUE(contains(again.out, "[dry run] models: 0 added, 0 removed, 0 changed, 1 unchanged\n"));
  }

  // A sync that would fail: the dry run fails as it would, and says that
  // the handheld would not change.
  listModels({"cardiac-risk.xml", "ponv.xml"});
  const auto before = contentsUnder(home_);
  // The fault plan makes writes to Orvend-Th02 return 1. A dry run obeys it as a sync would, so
  // failures can be tried without touching the handheld.
  ProgramRun failing = hotsync({"sync", "--dry-run", "--sync-type", "desktop-overwrites-handheld",
                                "--fail", "write:Orvend-Th02=1"});
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(contentsUnder(home_), before);
  // The wording says that the real sync would leave the handheld alone too, because a failed sync
  // keeps none of its writes.
  EXPECT_TRUE(contains(failing.out,
                       "[dry run] a HotSync would change nothing on the handheld either: "))
      << failing.out;
}

// The priorities put a conduit without a library file before Orvd and one with an unusable library
// after it. Neither failure may stop the others, yet each makes the exit status 1.
TEST_F(HostTest, BrokenLibrariesAreLoggedAndTheOthersStillRun) {
  registerOrvend();
  registerConduit("Bad1", (root_ / "missing.so").string(), "Bad1", 1);
  registerConduit("Bad2", OTHER_LIBRARY, "Bad2", 3);
  ProgramRun sync = hotsync({"sync", "--sync-type", "0"});
  EXPECT_EQ(sync.exitCode, 1);
  std::istringstream lines(sync.out);
  std::vector<std::string> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(line);
  // The size is asserted first, as the checks below index the lines up to 6.
  ASSERT_EQ(entries.size(), 7u) << sync.out;
  EXPECT_TRUE(
      contains(entries[0], "[error] conduit Bad1 (Orvend.Models): cannot load its library"));
  EXPECT_TRUE(contains(entries[0], "missing.so")) << entries[0];
  EXPECT_TRUE(contains(entries[1], "[outcome] Bad1 (Orvend.Models): did not run: cannot load"));
  EXPECT_EQ(entries[2], "[start]");
  EXPECT_EQ(entries[3], "[end] Orvend.Models");
  // Sync type 0 moves no records, but the conduit still runs and logs its start and end, which
  // shows that Bad1's failure did not stop the run.
  EXPECT_TRUE(contains(entries[4], "[outcome] Orvd (Orvend.Models): transferred nothing"));
  EXPECT_TRUE(contains(entries[5], "[error] conduit Bad2")) << entries[5];
  EXPECT_TRUE(contains(entries[5], "GetConduitName")) << entries[5];
  EXPECT_TRUE(contains(entries[6], "[outcome] Bad2 (Orvend.Models): did not run")) << entries[6];
  EXPECT_TRUE(contains(sync.err, "conduit Bad1 did not run")) << sync.err;

  // The list shows the broken conduit in its place and goes on to the others; the exit status 1
  // tells a script that one could not be loaded.
  ProgramRun list = hotsync({"list"});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_TRUE(contains(list.out, "Bad1  Orvend.Models  BROKEN: ")) << list.out;
  EXPECT_TRUE(contains(list.out, "Orvd  Orvend.Models\n")) << list.out;
}

// An open that fails midway, after two databases have been written. The sync has to report the
// code, name the cause and leave the handheld as it was.
TEST_F(HostTest, FaultPlanFailsTheTransfer) {
  registerOrvend();
  // The plan reads OPERATION:DATABASE=CODE. 16388 is the code the conduit logs as
  // SYNCERR_FILE_NOT_OPEN.
  ProgramRun sync = hotsync({"sync", "--sync-type", "3", "--fail", "open:Orvend-Th03=16388"});
  EXPECT_EQ(sync.exitCode, 1);
  // The outcome line lists Orvend-Th01 and Orvend-Th02 as not written, because a failed session
  // drops the databases that were already filled.
  EXPECT_EQ(sync.out,
            "[start]\n"
            "[error] <Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_NOT_OPEN\n"
            "[failed] Orvend.Models\n"
            "[outcome] Orvd (Orvend.Models): FAILED with code 16388 (fault plan: open of "
            "Orvend-Th03 made to fail with 16388); \"Desktop overwrites handheld\" (--sync-type); "
            "model files: 3 loaded, 0 refused, 0 unreadable; not written: Orvend-Th01, "
            "Orvend-Th02; the handheld is as it was: openHandheldDatabase of Orvend-Th03 "
            "returned 16388\n"
            "[error] the HotSync failed, so the handheld is as it was: openHandheldDatabase of "
            "Orvend-Th03 returned 16388 (fault plan: open of Orvend-Th03 made to fail with "
            "16388)\n");
  EXPECT_TRUE(contains(sync.err, "conduit Orvd returned 16388")) << sync.err;
  // Th01 and Th02 were written before the failure, but not kept.
  EXPECT_EQ(handheldFiles(), std::vector<std::string>{});
  ProgramRun log = hotsync({"log"});
  // The record keeps the failure in full, so log gives the same text later, down to the fault
  // plan's part in it.
  EXPECT_EQ(log.out, sync.out);
}

// Log texts carry paths as the file system's bytes: a UTF-8 path reads as
// written, while a Windows-1252 byte that is not UTF-8 is converted.
TEST_F(HostTest, LogShowsPathsAsTheyAreWritten) {
  registerOrvend();
  // The literal is split before "e.xml" because a \x escape takes in all the hexadecimal digits
  // that follow it, and 'e' is one. "K\xF6rper" needs no split: 'r' is not a hexadecimal digit.
  writeFile(userDir() / "Orvend" / "XMLFiles.txt",
            "/nowhere/Gr\xC3\xB6\xC3\x9F"
            "e.xml\n"
            "/nowhere/K\xF6rper.xml\n");
  ProgramRun sync = hotsync({"sync", "--sync-type", "3"});
  EXPECT_EQ(sync.exitCode, 1) << sync.err;
  ProgramRun log = hotsync({"log", "--json"});
  // The bytes C3 B6 and C3 9F are valid UTF-8 and have to come through unchanged; converting them
  // as Windows-1252 would give two characters for each.
  EXPECT_TRUE(contains(log.out,
                       "Error reading XML file: /nowhere/Gr\xC3\xB6\xC3\x9F"
                       "e.xml\","))
      << log.out;
  // The lone byte F6 is not valid UTF-8, so it is read as Windows-1252 and written as C3 B6.
  EXPECT_TRUE(contains(log.out, "Error reading XML file: /nowhere/K\xC3\xB6rper.xml\","))
      << log.out;
}

// The record is written without the JSON library building it, entry by
// entry: its bytes are still those the library writes for the same
// document, with texts that need escaping, a reason and a hint among them.
TEST_F(HostTest, TheRecordIsTheJsonLibrarysOwnText) {
  registerOrvend();
  // The title holds a byte that is not UTF-8 in a file that names no encoding, which brings both a
  // reason and a hint into the record.
  writeFile(root_ / "cp1252.xml", "<linLogModel title='K\xF6rper'/>");
  // The first path holds the characters JSON has to escape: a quote, a backslash, a tab and the
  // control character 1.
  const std::string list = "/nowhere/quote\"back\\slash\ttab\x01.xml\n" +
                           (root_ / "cp1252.xml").string() +
                           "\n/nowhere/Gr\xC3\xB6\xC3\x9F"
                           "e.xml\n";
  writeFile(userDir() / "Orvend" / "XMLFiles.txt", list);
  ProgramRun sync = hotsync({"sync", "--sync-type", "3", "--json"});
  ASSERT_EQ(sync.exitCode, 1) << sync.err;
  // Parses the text and writes it again with the library. ordered_json keeps the keys in the order
  // they were read, where plain json would sort them and the bytes would differ. The layout is an
  // indent of two with a newline at the end.
  const auto reDumped = [](const std::string& text) {
    return nlohmann::ordered_json::parse(text).dump(2, ' ', false,
                                                    nlohmann::json::error_handler_t::replace) +
           "\n";
  };
  // Equal bytes mean that indentation, escapes and number formats are already the library's own.
  EXPECT_EQ(sync.out, reDumped(sync.out));
  EXPECT_EQ(readFile(userDir() / "last-sync.json"), sync.out);
  // These checks make sure that the difficult parts are in the document at all; without them the
  // comparison above could pass on a simpler one.
  EXPECT_TRUE(contains(sync.out, "quote\\\"back\\\\slash\\ttab\\u0001.xml")) << sync.out;
  EXPECT_TRUE(contains(sync.out, "\"reason\": ")) << sync.out;
  EXPECT_TRUE(contains(sync.out, "\"hint\": ")) << sync.out;
}

// Two kinds of refusal: status 2 when the command or its setup is wrong and nothing can start, and
// 1 when the command is valid but finds nothing it can show. The message has to name what was at
// fault.
TEST_F(HostTest, BadInputIsRefusedClearly) {
  registerOrvend();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // in standard error
  } cases[] = {
      {{"frobnicate"}, 2, "frobnicate"},
      {{"sync", "--bogus"}, 2, "--bogus"},
      {{"configure", "Orvd", "--choose", "7"}, 2, "hotsync: --choose: \"7\" is not an action"},
      {{"configure", "Zzzz", "--choose", "1"}, 2, "no conduit is registered under the creator ID"},
      {{"--home", (root_ / "nowhere").string(), "list"}, 2, "is not an existing folder"},
      {{"sync", "--fail", "explode:everything"}, 2, "bad --fail"},
      {{"--user", "..", "list"}, 2, "cannot name a folder"},
      {{"log"}, 1, "no HotSync has run yet"},
      {{"show", (root_ / "absent.pdb").string()}, 1, "no such file or folder"},
  };
  for (const Case& c : cases) {
    // Shows the first arguments when a check fails, as the same checks serve each case.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ProgramRun run = hotsync(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
  }
  // A damaged registry and a damaged .pdb file are reported, not trusted.
  writeFile(userDir() / "broken.pdb", "not a database");
  // A damaged file given to show is status 1, unlike the damaged registry below, which is status
  // 2.
  ProgramRun show = hotsync({"show", (userDir() / "broken.pdb").string()});
  EXPECT_EQ(show.exitCode, 1);
  EXPECT_TRUE(contains(show.err, "broken.pdb")) << show.err;
  // Done last, because the registry is overwritten in place and later commands of this test would
  // fail on it.
  writeFile(home_ / "conduits.json", "{ this is not json");
  ProgramRun list = hotsync({"list"});
  EXPECT_EQ(list.exitCode, 2);
  EXPECT_TRUE(contains(list.err, "conduits.json")) << list.err;
}

// The test process holds the session on the handheld folder itself, so the program, a separate
// process, finds it taken.
TEST_F(HostTest, LockedHandheldIsRefused) {
  registerOrvend();
  std::string error;
  ASSERT_EQ(syncmgr::beginSession(handheld().string(), &error), 0) << error;
  ProgramRun sync = hotsync({"sync"});
  // Ended before the checks, so the session is released whatever they find.
  syncmgr::endSession();
  // Status 2, not 1: the sync did not start, so there is no conduit result to report.
  EXPECT_EQ(sync.exitCode, 2);
  EXPECT_TRUE(contains(sync.err, "cannot start the HotSync")) << sync.err;
  EXPECT_TRUE(handheldFiles().empty());
}

// Registration accepts the name, as registerConduit() asserts, so it is the program that has to
// refuse it when it reads the registry. Joined to the user's folder, ".." would lead out of it
// into the home.
TEST_F(HostTest, UnsafeFolderNameFromTheRegistryIsRefused) {
  registerConduit("Orvd", CONDUIT_LIBRARY, "..", 2);
  ProgramRun sync = hotsync({"sync", "--sync-type", "0"});
  EXPECT_EQ(sync.exitCode, 1);
  EXPECT_TRUE(contains(sync.out, "[error] conduit Orvd is registered with the folder name \"..\""))
      << sync.out;
}

// The dialog on a real terminal: Down, Space, Enter choose "Desktop
// overwrites handheld" as the default, and the terminal is left as found.
TEST_F(HostTest, TerminalDialogThroughPseudoTerminal) {
  registerOrvend();
  int master = -1;
  // Unlike hotsync(), which cuts the terminal off with setsid, forkpty makes the new terminal the
  // child's controlling terminal and its standard streams, so the dialog can show.
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(HOTSYNC_PROGRAM, HOTSYNC_PROGRAM, "configure", "Orvd", nullptr);
    _exit(127);
  }
  std::string screen;
  // Gathers output until the wanted text has appeared or ten seconds have passed. The screen text
  // is not cleared between calls, so a wait has to name something that was not shown before, such
  // as "[x] Set as default" after the box is ticked.
  auto readUntil = [&](const std::string& wanted) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!contains(screen, wanted) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      // The short timeout brings the loop back to its deadline check when the program prints
      // nothing.
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t n = read(master, buffer, sizeof buffer);
      // On Linux, reading the master fails once the child has closed its side. That ends the wait,
      // and the text gathered so far still decides the result.
      if (n <= 0) break;
      screen.append(buffer, size_t(n));
    }
    return contains(screen, wanted);
  };
  auto press = [&](const char* keys) {
    ASSERT_EQ(write(master, keys, strlen(keys)), ssize_t(strlen(keys)));
    // Gives the program time to take one key before the next arrives. The arrow key is three bytes
    // that belong together, and a key sent right behind them could be read along with them.
    usleep(100 * 1000);
  };
  ASSERT_TRUE(readUntil("Set as default")) << screen;
  EXPECT_TRUE(contains(screen, "Change HotSync Action"));
  EXPECT_TRUE(contains(screen, "Orvend.Models"));
  // The marker > is the cursor and (*) the chosen action; the dialog opens with both on action 0.
  EXPECT_TRUE(contains(screen, "> (*) 0 Synchronize the files"));
  // The escape sequence of the Down key. It moves the choice along with the cursor, as the check
  // for action 1 below shows.
  press("\x1b[B");
  // Space ticks "Set as default", which makes the choice a permanent one instead of one for the
  // next sync.
  press(" ");
  ASSERT_TRUE(readUntil("[x] Set as default")) << screen;
  EXPECT_TRUE(contains(screen, "> (*) 1 Desktop overwrites handheld"));
  press("\r");
  // The message comes after the dialog has closed, so the terminal mode read next is the one the
  // program leaves behind.
  EXPECT_TRUE(readUntil("from now on")) << screen;
  termios mode{};
  bool haveMode = tcgetattr(master, &mode) == 0;
  int status = 0;
  // The child is waited for before the master is closed: closing it first would hang up the
  // terminal under a program still running.
  EXPECT_TRUE(testsupport::waitChild(child, &status, "hotsync on a terminal")) << screen;
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (haveMode) {
    // Line input and echo have to be on again. The dialog reads single keys, and a terminal left
    // in that state would show the user nothing of what is typed. The check is skipped when the
    // mode could not be read.
    EXPECT_TRUE((mode.c_lflag & ICANON) && (mode.c_lflag & ECHO));
  }
  // Same result as configure with --choose and --set-default: the dialog's action 1 is stored as
  // sync type 3.
  EXPECT_EQ(preferences()["conduits"]["Orvd"], (nlohmann::json{{"permanent", 3}}));
}

// Host runs, each from a fresh registration with the examples listed and no
// action chosen: what it prints, where, and the exit status.
TEST_F(HostTest, RunsSayWhatTheyDidAndExitAccordingly) {
  // Standard output is checked for a part of it. For standard error an empty text is stricter: it
  // demands that nothing was written there.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error ("" : empty)
    bool transferred;
  } cases[] = {
      // Out of the box the action transfers nothing, and the line says so.
      {{"sync"},
       0,
       "[outcome] Orvd (Orvend.Models): transferred nothing; \"Synchronize the files\" (the "
       "conduit's default); Orvend.Models transfers only under \"Desktop overwrites handheld\": "
       "choose it with \"hotsync configure Orvd --choose desktop-overwrites-handheld "
       "--set-default\", or for one sync \"hotsync sync --sync-type "
       "desktop-overwrites-handheld\"\n",
       "",
       false},
      {{"sync", "--sync-type", "handheld-overwrites-desktop"},
       0,
       "transferred nothing; \"Handheld overwrites desktop\" (--sync-type); Orvend.Models "
       "transfers only under",
       "",
       false},
      {{"sync", "--sync-type", "desktop-overwrites-handheld"},
       0,
       "[outcome] Orvd (Orvend.Models): succeeded; \"Desktop overwrites handheld\" (--sync-type); "
       "model files: 3 loaded",
       "",
       true},
      {{"sync", "--sync-type", "3"}, 0, "succeeded", "", true},
      {{"sync", "--sync-type", "6"}, 0, "did nothing, as chosen", "", false},
      {{"sync", "--sync-type", "99"},
       2,
       "",
       "hotsync: --sync-type: \"99\" is not an action (one of synchronize, slow-synchronize, "
       "handheld-overwrites-desktop, desktop-overwrites-handheld, do-nothing; the legacy sync "
       "type numbers are 0 synchronize, 1 slow-synchronize, 2 handheld-overwrites-desktop, 3 "
       "desktop-overwrites-handheld, 6 do-nothing)\n",
       false},
      {{"sync", "--sync-type", "4"}, 2, "", "is not an action", false},
      {{"sync", "--sync-type", "desktop"}, 2, "", "is not an action", false},
      {{"configure", "Orvd", "--choose", "desktop-overwrites-handheld"},
       0,
       "Orvd (Orvend.Models): Desktop overwrites handheld (desktop-overwrites-handheld), for "
       "the next HotSync only\n",
       "",
       false},
      {{"configure", "Orvd", "--choose", "2", "--set-default"},
       0,
       "Handheld overwrites desktop (handheld-overwrites-desktop), from now on",
       "",
       false},
      {{"configure", "Orvd", "--choose", "slow-synchronize"},
       2,
       "",
       "hotsync: --choose: \"slow-synchronize\" is not an action of the dialog (one of "
       "synchronize, desktop-overwrites-handheld, handheld-overwrites-desktop, do-nothing; the "
       "legacy dialog numbers are 0 synchronize, 1 desktop-overwrites-handheld, 2 "
       "handheld-overwrites-desktop, 3 do-nothing)\n",
       false},
      {{"--version"}, 0, "hotsync " ORVEND_VERSION "\n", "", false},
      {{"sync", "--bogus"}, 2, "", "hotsync: unknown option --bogus\n", false},
      {{"--bogus"}, 2, "", "hotsync: unknown option --bogus\n", false},
      {{"list", "extra", "--x"},
       2,
       "",
       "hotsync: unknown option --x; unexpected argument extra\n",
       false},
      {{"configure", "Orvd"},
       1,
       "",
       "hotsync: Orvd (Orvend.Models): the sync action was not changed: there is no terminal "
       "for the dialog (answer it with --choose ACTION",
       false},
      // Each command's help says what its exit statuses mean.
      {{"--help"}, 0, "Each command's --help says what its statuses mean.", "", false},
      {{"sync", "--help"}, 0, "  143  terminated (SIGTERM): nothing it wrote was kept", "", false},
      {{"list", "--help"},
       0,
       "  1    listed, but a registered library cannot be loaded",
       "",
       false},
      {{"configure", "--help"},
       0,
       "  1    nothing was stored: the dialog was cancelled",
       "",
       false},
      {{"log", "--help"}, 0, "  1    no HotSync has run yet for the user", "", false},
      {{"show", "--help"}, 0, "  1    a file cannot be read or is not a Palm database", "", false},
      {{"sync", "--json", "--trace"}, 2, "", "excludes --", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] + " " : "") +
                 (c.args.size() > 2 ? c.args[2] : ""));
    // The home is rebuilt for each case, since some store a choice and others fill the handheld;
    // either would change what the next one does.
    fs::remove_all(home_);
    fs::create_directories(home_);
    registerOrvend();
    ProgramRun run = hotsync(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Passes for an empty expected text, so a case that should print nothing on standard output is
    // judged by its exit status and standard error.
    EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(contains(run.err, c.err)) << run.err;
    }
    // Checked for commands other than sync as well: configure, list, log and show must not create
    // databases.
    EXPECT_EQ(handheldFiles(), c.transferred ? kFiveDatabases : std::vector<std::string>{});
  }
}

// Every model file that did not arrive is an error entry with its reason
// under it, the sync exits 1, and a path with an invisible character is
// shown quoted. The entries' texts stay the conduit's own.
TEST_F(HostTest, FailedModelFilesSayWhyAndFailTheSync) {
  registerOrvend();
  const std::string ponv = (fs::path(ORVEND_SOURCE_DIR) / "examples" / "ponv.xml").string();
  const fs::path broken = root_ / "broken.xml";
  writeFile(broken, "<linLogModel>\n<pages>\n  <page></pages>\n</linLogModel>\n");
  const std::string missing = (root_ / "missing.xml").string();
  // A byte order mark at the start of the list becomes part of the first path, as the list is read
  // as bytes. The file named this way does not exist.
  const std::string withBom = "\xEF\xBB\xBF" + ponv;  // a list saved with a byte order mark
  const std::string trailingBlank = ponv + " ";
  const std::string list = (userDir() / "Orvend" / "XMLFiles.txt").string();
  // Seven lines, of which one loads: the path with the byte order mark, a missing file, a broken
  // file, the good one, a path with a trailing blank, a folder and a relative path. That gives the
  // outcome's 1 loaded and 6 unreadable.
  writeFile(list,
            withBom + "\n" + missing + "\n" + broken.string() + "\n" + ponv + "\n" + trailingBlank +
                "\n" + root_.string() + "\nmodels/ponv.xml\n");
  ProgramRun sync = hotsync({"sync", "--sync-type", "desktop-overwrites-handheld"});
  // One model loaded and was transferred, yet the status is 1: a model file that did not arrive
  // counts as a failure even when the rest succeeded.
  EXPECT_EQ(sync.exitCode, 1);
  // The conduit's entries follow the order of the list. After [end] come findings about the list
  // itself, with its line numbers 1, 5 and 7. They explain three of the errors above from the
  // author's side, so these lines are told twice.
  EXPECT_EQ(sync.out,
            "[start]\n"
            "[error] Error reading XML file: \"\\uFEFF" +
                ponv +
                "\"\n"
                "        The file could not be opened: No such file or directory (the path begins "
                "with a byte order mark: save the list without one)\n"
                "[error] Error reading XML file: " +
                missing +
                "\n"
                "        The file could not be opened: No such file or directory\n"
                "[error] Error reading XML file: " +
                broken.string() +
                "\n"
                "        Mismatched tag at line 3, position 11\n"
                "[error] Error reading XML file: \"" +
                trailingBlank +
                "\"\n"
                "        The file could not be opened: No such file or directory (the path begins "
                "or ends with a blank)\n"
                "[error] Error reading XML file: " +
                root_.string() +
                "\n"
                "        The file could not be opened: it is a folder\n"
                "[error] Error reading XML file: models/ponv.xml\n"
                "        The file could not be opened: No such file or directory (a relative path "
                "is taken from the directory the sync runs in, " +
                fs::current_path().string() +
                ")\n"
                "[end] Orvend.Models\n" +
                list +
                ":1: error: the list begins with a byte order mark, which a sync takes as the "
                "start of the first path: save the list without one (UTF-8 without BOM); a sync "
                "skips the line (\"Error reading XML file\") [list-bom]\n" +
                list +
                ":5: error: the path ends with a blank, which a sync takes as part of the "
                "file's name: remove it; a sync skips the line (\"Error reading XML file\") "
                "[list-blank]\n" +
                list +
                ":7: note: a relative path is taken from the directory the sync runs in, not "
                "from the list's folder; here it is taken from the current directory "
                "[relative-path]\n"
                "[outcome] Orvd (Orvend.Models): logged 6 errors; \"Desktop overwrites handheld\" "
                "(--sync-type); model files: 1 loaded, 0 refused, 6 unreadable; records written: "
                "Orvend-Th01 1, Orvend-Th02 1, Orvend-Th03 3, Orvend-Th05 0, Orvend-Th06 6\n");
  EXPECT_TRUE(contains(sync.err, "hotsync: conduit Orvd logged 6 error entries\n")) << sync.err;
  EXPECT_TRUE(contains(sync.err, (userDir() / "HotSync-trace.log").string())) << sync.err;
  // The log keeps the texts as the conduit wrote them, the reasons beside.
  const nlohmann::json last = nlohmann::json::parse(readFile(userDir() / "last-sync.json"));
  EXPECT_EQ(last["entries"][1]["text"], "Error reading XML file: " + withBom);
  EXPECT_EQ(last["entries"][3]["reason"], "Mismatched tag at line 3, position 11");
  // The reasons come out the same from the stored record, so they are kept with the entries and
  // not worked out anew.
  EXPECT_EQ(hotsync({"log"}).out, sync.out);
  EXPECT_TRUE(contains(readFile(userDir() / "HotSync.log"), "        Mismatched tag at line 3"));

  // A missing model list fails the conduit and says so.
  fs::remove(userDir() / "Orvend" / "XMLFiles.txt");
  // Without the list the conduit itself fails, with code 1. That differs from files that fail
  // singly, where the conduit finishes and its logged errors make the status 1.
  ProgramRun noList = hotsync({"sync", "--sync-type", "3"});
  EXPECT_EQ(noList.exitCode, 1);
  EXPECT_TRUE(contains(noList.out,
                       "[outcome] Orvd (Orvend.Models): FAILED with code 1; \"Desktop "
                       "overwrites handheld\" (--sync-type); the model list could not "
                       "be opened; the handheld was not changed\n"))
      << noList.out;

  // When no file loads, nothing reaches the handheld, and the line says so.
  struct Case {
    std::string list;
    int exitCode;
    std::string outcome;
  } cases[] = {
      {missing + "\n" + broken.string() + "\n", 1,
       "[outcome] Orvd (Orvend.Models): logged 2 errors; \"Desktop overwrites handheld\" "
       "(--sync-type); model files: 0 loaded, 0 refused, 2 unreadable; the handheld was not "
       "changed\n"},
      {"", 0,
       "[outcome] Orvd (Orvend.Models): transferred nothing; \"Desktop overwrites handheld\" "
       "(--sync-type); model files: 0 loaded, 0 refused, 0 unreadable; the handheld was not "
       "changed\n"},
  };
  // An empty list and a list whose files all fail leave the handheld equally unchanged, but only
  // the second is an error: exit status 0 against 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // The first sync of this test filled the handheld, so the folder has to go before an empty one
    // can prove anything.
    fs::remove_all(handheld());
    writeFile(userDir() / "Orvend" / "XMLFiles.txt", c.list);
    ProgramRun run = hotsync({"sync", "--sync-type", "3"});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(contains(run.out, c.outcome)) << run.out;
    EXPECT_EQ(handheldFiles(), std::vector<std::string>{});
  }
}

// The mistakes model authors make, one a file (or one in the list), each
// told by the sync, the dry run and a strict sync with its file and line:
// a warning keeps the exit status, the list's errors fail the sync as the
// conduit's entries do, and a strict sync keeps nothing of the session.
TEST_F(HostTest, EachAuthoringMistakeIsToldByEverySync) {
  registerOrvend();
  const std::string ponvPath = (fs::path(ORVEND_SOURCE_DIR) / "examples" / "ponv.xml").string();
  const std::string ponv = readFile(ponvPath);
  const std::string list = (userDir() / "Orvend" / "XMLFiles.txt").string();
  const std::string model = (root_ / "model.xml").string();
  // Replaces the first occurrence of a piece of text, starting from ponv.xml unless another text
  // is given. Calls can be nested to change two places, as for an opening tag and its closing tag.
  // A piece that is not found fails the test instead of leaving a case without its mistake.
  auto edited = [&](const std::string& from, const std::string& to, std::string text = "") {
    if (text.empty()) text = ponv;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string file;  // the model file's text; empty: ponv.xml as it is
    std::string list;  // the list's text; empty: ponv.xml and the model file
    std::string place;  // "FILE:LINE" of the finding
    const char* code;
    int exitCode;    // of the sync and the dry run
    bool refused;    // a strict sync keeps nothing
  };
  // The line numbers are those of examples/ponv.xml. The edits add and remove no line breaks, so
  // they hold for the edited copy too, but a line added to the example shifts them.
  const std::vector<Case> cases = {
      {"a typo'd description",
       edited("</description>", "</descripton>", edited("<description>", "<descripton>")),
       "", model + ":3", "unknown-element", 0, true},
      {"a bta inside betas", edited("<beta>1.27</beta>", "<bta>1.27</bta>"), "", model + ":41",
       "unknown-element", 0, true},
      {"displayCI in lower case", edited("<displayCI>No", "<displayCI>yes"), "", model + ":46",
       "display-ci", 0, true},
      {"three labels for two codes", edited("<values>no;yes</values>", "<values>no;yes;maybe</values>"),
       "", model + ":15", "values-surplus", 0, true},
      {"a decimal comma", edited("<beta>1.27", "<beta>1,27"), "", model + ":41", "not-a-number", 0,
       true},
      {"a word for a number", edited("<beta>0.65", "<beta>abc"), "", model + ":42", "not-a-number",
       0, true},
      {"an MSE with a comma", edited("<MSE>0.2064", "<MSE>0,2064"), "", model + ":45",
       "not-a-number", 0, true},
      {"labels the handheld shows alike",
       edited("<values>no;yes</values>", "<values>\u2264 50;\u2265 50</values>"), "", model + ":15",
       "same-label", 0, true},
      {"a character the handheld lacks", edited("title=\"Postoperative", "title=\"\u03b1 Postoperative"),
       "", model + ":2", "unshowable-character", 0, true},
      {"an empty beta", edited("<beta>0.72</beta>", "<beta term=\"smoker\"></beta>"), "",
       model + ":43", "attribute-name-stored", 0, true},
      {"a list with a byte order mark", "", "\xEF\xBB\xBF" + ponvPath + "\n", list + ":1", "list-bom", 1,
       true},
      {"a trailing blank", "", ponvPath + " \n", list + ":1", "list-blank", 1, true},
      {"a Windows path", "", ponvPath + "\nC:\\Models\\risk.xml\n", list + ":2", "list-windows-path",
       1, true},
      {"an empty line", "", ponvPath + "\n\n" + ponvPath + "\n", list + ":3", "list-not-read", 1,
       true},
      {"a relative path", "", fs::relative(ponvPath).string() + "\n", list + ":1", "relative-path",
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.file.empty()) writeFile(model, c.file);
    // Cases without a model text bring a list of their own, so a model.xml left from an earlier
    // case is not named by it. The default list puts the good file first and the edited one
    // second.
    writeFile(list, c.list.empty() ? ponvPath + "\n" + model + "\n" : c.list);
    // A plain sync goes first, so that the strict and dry runs below have a handheld they could
    // change. Its status may be 0 or 1, depending on the case; 2 would mean that it did not start.
    ASSERT_NE(hotsync({"sync", "--sync-type", "3", "--no-strict"}).exitCode, 2);
    // The names and bytes of the databases now on the handheld. Comparing two snapshots finds a
    // changed, added or removed database.
    auto snapshot = [&] {
      std::map<std::string, std::string> files;
      for (const std::string& name : handheldFiles()) files[name] = readFile(handheld() / name);
      return files;
    };
    const std::string told = c.place + ":";
    const std::string code = "[" + std::string(c.code) + "]";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sync", "--sync-type", "3", "--dry-run"},
          std::vector<std::string>{"sync", "--sync-type", "3", "--strict"},
          std::vector<std::string>{"sync", "--sync-type", "3", "--strict", "--dry-run"}}) {
      SCOPED_TRACE(args.back());
      const std::map<std::string, std::string> before = snapshot();
      const ProgramRun run = hotsync(args);
      const bool strict = std::find(args.begin(), args.end(), "--strict") != args.end();
      // Strictness turns the status to 1 where the finding is one that refuses a sync. The
      // relative path is a mere note, so its strict sync keeps the status 0.
      EXPECT_EQ(run.exitCode, strict && c.refused ? 1 : c.exitCode) << run.out << run.err;
      bool found = false;
      // The same place can carry more than one finding, so each occurrence is looked at up to the
      // end of its line. Place and code have to stand on one line; a code from another finding
      // does not count.
      for (size_t at = run.out.find(told); at != std::string::npos; at = run.out.find(told, at + 1)) {
        found |= run.out.substr(at, run.out.find('\n', at) - at).find(code) != std::string::npos;
      }
      EXPECT_TRUE(found) << run.out;
      if (strict && c.refused) {
        EXPECT_TRUE(contains(run.out, "the handheld is as it was: --strict")) << run.out;
      }
      // Left out is the strict sync of a case that is not refused, as that one may write.
      if ((strict && c.refused) || args.back() == "--dry-run") {
        EXPECT_EQ(snapshot(), before) << "the handheld changed";
      }
    }
  }
}

// A user's syncs can be strict by default: hotsync configure --strict keeps
// it in the preferences, --no-strict sets one sync or the default back.
TEST_F(HostTest, StrictIsAUsersDefaultToo) {
  registerOrvend();
  const std::string typo = (root_ / "typo.xml").string();
  // The misspelt element is a warning: a plain sync passes over it with status 0, and a strict one
  // refuses it. That makes the file a test for which mode is in force.
  writeFile(typo, "<linLogModel title=\"t\">\n  <descripton>d</descripton>\n</linLogModel>\n");
  writeFile(userDir() / "Orvend" / "XMLFiles.txt", typo + "\n");
  ProgramRun set = hotsync({"configure", "--strict"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_TRUE(contains(set.out, "HotSyncs of tester are strict from now on")) << set.out;
  EXPECT_EQ(preferences()["strict"], true);
  // No option is given here, so the status 1 can come only from the stored default.
  EXPECT_EQ(hotsync({"sync", "--sync-type", "3"}).exitCode, 1);
  EXPECT_EQ(handheldFiles(), std::vector<std::string>{});
  // The option overrides the default for this sync alone; the preference is still there until the
  // configure below removes it.
  EXPECT_EQ(hotsync({"sync", "--sync-type", "3", "--no-strict"}).exitCode, 0);
  EXPECT_EQ(handheldFiles(), kFiveDatabases);
  EXPECT_EQ(hotsync({"configure", "--no-strict"}).exitCode, 0);
  // Going back removes the key instead of storing false, so the preferences look as if it had not
  // been set.
  EXPECT_FALSE(preferences().contains("strict"));
  EXPECT_EQ(hotsync({"sync", "--sync-type", "3"}).exitCode, 0);
  // --choose still needs the conduit it answers for.
  EXPECT_EQ(hotsync({"configure", "--strict", "--choose", "do-nothing"}).exitCode, 2);
}

// A file that parses but holds no model still loads, as the reader says it
// does; the log names it, the outcome line counts it and the record lists
// it, and the sync still succeeds.
TEST_F(HostTest, FileWithoutAModelLoadsWithAWarning) {
  registerOrvend();
  const std::string ponv = (fs::path(ORVEND_SOURCE_DIR) / "examples" / "ponv.xml").string();
  const std::string page = (root_ / "index.html").string(), bare = (root_ / "bare.xml").string();
  writeFile(page, "<html><body><p>Risk</p></body></html>\n");
  writeFile(bare, "<linLogModel/>\n");
  // The good model stands between the two without one, which shows that a file without a model
  // does not stop the files after it.
  writeFile(userDir() / "Orvend" / "XMLFiles.txt", page + "\n" + ponv + "\n" + bare + "\n");
  ProgramRun sync = hotsync({"sync", "--sync-type", "3"});
  EXPECT_EQ(sync.exitCode, 0) << sync.err;
  // How the warnings add up: index.html has four, of which three lines are shown and "1 more"
  // stands for the last, and bare.xml has two, which makes 6 in 2 files. Each empty model gets a
  // record in Orvend-Th01, hence 3 there; the other counts are those of ponv.xml alone.
  EXPECT_EQ(sync.out,
            "[start]\n"
            "[plain] Warning: model file " +
                page +
                " holds no linLogModel element; it reaches the handheld as an empty model\n"
                "[plain] Warning: model file " +
                bare +
                " holds an empty linLogModel element (no title, variables, pages or "
                "coefficients); it reaches the handheld as an empty model\n"
                "[end] Orvend.Models\n" +
                // The author's checks say it too, a few lines a file.
                page +
                ": warning: the file holds no linLogModel element; it reaches the handheld as "
                "an empty model [no-model]\n" +
                page + ":1:1: warning: unknown element 'html': the reader ignores it [unknown-element]\n" +
                page + ":1:7: warning: unknown element 'body': the reader ignores it [unknown-element]\n" +
                page + ": 1 more (hotsync log --json lists them all)\n" + bare +
                ":1:1: warning: 'linLogModel' has no attribute, so the model has an empty title "
                "[no-title]\n" +
                bare +
                ":1:1: warning: the file holds an empty linLogModel element (no title, variables, "
                "pages or coefficients); it reaches the handheld as an empty model [no-model]\n"
                "[outcome] Orvd (Orvend.Models): succeeded; \"Desktop overwrites handheld\" "
                "(--sync-type); model files: 3 loaded (2 hold no model, 2 with 6 warnings), 0 refused, 0 "
                "unreadable; records written: Orvend-Th01 3, Orvend-Th02 1, Orvend-Th03 3, "
                "Orvend-Th05 0, Orvend-Th06 6\n");
  const nlohmann::json last = nlohmann::json::parse(readFile(userDir() / "last-sync.json"));
  EXPECT_EQ(last["conduits"][0]["modelFiles"]["withoutModel"],
            (nlohmann::json::array({page, bare})));
  EXPECT_EQ(hotsync({"log"}).out, sync.out);
}

// The lines after the empty line that ends the list are named, on the
// terminal with how to have them read, in the outcome line and in --json,
// and fail the sync; a list that cannot be read fails it with nothing written.
TEST_F(HostTest, WhatTheListDoesNotGiveIsTold) {
  registerOrvend();
  const std::string examples = (fs::path(ORVEND_SOURCE_DIR) / "examples").string();
  const std::string ponv = examples + "/ponv.xml", cardiac = examples + "/cardiac-risk.xml";
  writeFile(userDir() / "Orvend" / "XMLFiles.txt",
            ponv + "\n\n" + cardiac + "\n  \nlater.xml\n");
  ProgramRun sync = hotsync({"sync", "--sync-type", "3", "--json"});
  // The model before the empty line arrived, but lines that were left out count as errors, as
  // someone wrote them to be read.
  EXPECT_EQ(sync.exitCode, 1);
  const nlohmann::json doc = nlohmann::json::parse(sync.out);
  const nlohmann::json& files = doc["conduits"][0]["modelFiles"];
  EXPECT_EQ(files["loaded"], 1);
  EXPECT_EQ(files["notRead"], 2);
  EXPECT_EQ(files["listEndsAtLine"], 2);
  // Lines are counted from 1 in the list as it stands, empty lines included, so an author can go
  // straight to them.
  EXPECT_EQ(files["notReadLines"],
            (nlohmann::json{{{"line", 3}, {"path", cardiac}}, {{"line", 5}, {"path", "later.xml"}}}));
  EXPECT_TRUE(contains(doc["conduits"][0]["outcome"],
                       "model files: 1 loaded, 0 refused, 0 unreadable, 2 not read (lines 3, 5 "
                       "after the empty line 2 that ends the list)"))
      << doc["conduits"][0]["outcome"];
  ProgramRun shown = hotsync({"log"});
  // The advice stands under the first of these entries and is not repeated for the second, as
  // removing the one empty line serves both.
  EXPECT_TRUE(contains(shown.out,
                       "[error] Model list line 3 not read, as the list ends at the empty line 2: " +
                           cardiac +
                           "\n        The list ends at its first empty line, line 2: remove that "
                           "line to have the lines after it read\n"
                           "[error] Model list line 5 not read, as the list ends at the empty "
                           "line 2: later.xml\n"))
      << shown.out;

  // A list the kernel cannot read (this process's memory, whose first page
  // is never mapped: EIO at the first read).
  fs::remove_all(handheld());
  // The old list has to go first, because a symbolic link cannot be made where a file exists.
  fs::remove(userDir() / "Orvend" / "XMLFiles.txt");
  fs::create_symlink("/proc/self/mem", userDir() / "Orvend" / "XMLFiles.txt");
  ProgramRun unreadable = hotsync({"sync", "--sync-type", "3"});
  EXPECT_EQ(unreadable.exitCode, 1);
  // The list can be opened but not read, so the message says "Cannot read" with the system's
  // reason, and the outcome says "could not be read" where a missing list has "could not be
  // opened".
  EXPECT_TRUE(contains(unreadable.out, "[error] Cannot read file with XML descriptions: " +
                                           (userDir() / "Orvend" / "XMLFiles.txt").string() +
                                           " (Input/output error)\n"))
      << unreadable.out;
  EXPECT_TRUE(contains(unreadable.out, "; the model list could not be read; the handheld was not "
                                       "changed\n"))
      << unreadable.out;
  EXPECT_EQ(handheldFiles(), std::vector<std::string>{});
}

// A parse error at a byte that begins no UTF-8 character, in a file that
// names no encoding, gets a line under the reader's reason that says how to
// name one; an error anywhere else, or a file that names its encoding, gets
// none.
TEST_F(HostTest, FileNotInUtf8GetsAnEncodingHint) {
  registerOrvend();
  const std::string hint =
      "The file is not UTF-8 (byte 0xE9 there) and declares no encoding: name the encoding it "
      "was saved in in its first line, e.g. <?xml version=\"1.0\" encoding=\"windows-1252\"?>";
  // Long enough that the last read cuts a two-byte character in two.
  const std::string longLine = "<a x=\"" + std::string(1, 'y') + [] {
    std::string s;
    for (int i = 0; i < 40000; ++i) s += "\xC3\xA9";
    return s;
  }();
  // An empty reason means that the parser's message is not checked for that case, only that no
  // hint follows.
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
    bool hinted;
  } cases[] = {
      {"cp1252", "<linLogModel title=\"Caf\xE9\"/>\n",
       "Not well-formed (invalid token) at line 1, position 24", true},
      {"after-utf8", "<linLogModel>\r\n\r\n<a>\xC3\xA9\xC3\xA9 \xE9</a></linLogModel>",
       "Not well-formed (invalid token) at line 3, position 7", true},
      {"no-encoding", "<?xml version=\"1.0\"?>\n<m>K\xE9</m>",
       "Not well-formed (invalid token) at line 2, position 5", true},
      {"long", longLine + "\xE9\"/>", "Not well-formed (invalid token) at line 1, position 40008",
       true},
      {"declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<m>K\xE9</m>",
       "Not well-formed (invalid token) at line 2, position 5", false},
      {"bom", "\xEF\xBB\xBF<m>K\xE9</m>", "", false},
      {"elsewhere", "<m><a></b> \xE9</m>", "Mismatched tag at line 1, position 9", false},
  };
  std::string list;
  for (const Case& c : cases) {
    writeFile(root_ / (std::string(c.name) + ".xml"), c.bytes);
    list += (root_ / (std::string(c.name) + ".xml")).string() + "\n";
  }
  writeFile(userDir() / "Orvend" / "XMLFiles.txt", list);
  ProgramRun sync = hotsync({"sync", "--sync-type", "3"});
  EXPECT_EQ(sync.exitCode, 1);
  const nlohmann::json last = nlohmann::json::parse(readFile(userDir() / "last-sync.json"));
  // The record's entry 0 is the start, so case i is found at entry i + 1. This works because each
  // of the files fails and logs one error, in the order of the list.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const nlohmann::json& entry = last["entries"][i + 1];
    ASSERT_EQ(entry["text"], "Error reading XML file: " + (root_ / c.name).string() + ".xml");
    if (!c.reason.empty()) {
      EXPECT_EQ(entry["reason"], c.reason);  // the reader's, unchanged
    }
    // value() gives the empty text when the entry has no hint, so one comparison covers the cases
    // with and without one.
    EXPECT_EQ(entry.value("hint", ""), c.hinted ? hint : "");
    // On the terminal, the line under the reason.
    const std::string shown = "[error] " + entry["text"].get<std::string>() + "\n        " +
                              entry.value("reason", "") + "\n        " + hint + "\n";
    // Has to be false for the cases without a hint: the text looked for contains the hint, so it
    // must not turn up there.
    EXPECT_EQ(contains(sync.out, shown), c.hinted);
  }
  EXPECT_EQ(hotsync({"log"}).out, sync.out);
}

// sync --json, list --json, log --json and show --json: one document each,
// with names beside numbers and dates as ISO 8601.
TEST_F(HostTest, MachineReadableOutputs) {
  registerOrvend();
  // A default first and then a choice for the next sync, so that the list has a value to show for
  // each.
  ASSERT_EQ(hotsync({"configure", "Orvd", "--choose", "desktop-overwrites-handheld",
                      "--set-default"})
                .exitCode,
            0);
  ASSERT_EQ(hotsync({"configure", "Orvd", "--choose", "do-nothing"}).exitCode, 0);
  ProgramRun list = hotsync({"list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const nlohmann::json conduits = nlohmann::json::parse(list.out)["conduits"];
  ASSERT_EQ(conduits.size(), 1u);
  EXPECT_EQ(conduits[0]["creator"], "Orvd");
  // The number and its text form stand side by side: 257 is 0x0101, shown as 1.1.
  EXPECT_EQ(conduits[0]["version"], (nlohmann::json{{"number", 257}, {"text", "1.1"}}));
  EXPECT_EQ(conduits[0]["conduitDefault"]["name"], "synchronize");
  EXPECT_EQ(conduits[0]["userDefault"]["name"], "desktop-overwrites-handheld");
  EXPECT_EQ(conduits[0]["pendingChoice"]["syncType"], 6);
  EXPECT_EQ(conduits[0]["nextSync"]["title"], "Do nothing");
  EXPECT_EQ(conduits[0]["versionResource"]["FileDescription"], "orvendsync DLL");

  ASSERT_EQ(hotsync({"sync"}).exitCode, 0);  // uses up the next-sync choice
  ProgramRun sync = hotsync({"sync", "--json"});
  ASSERT_EQ(sync.exitCode, 0) << sync.err;
  const nlohmann::json doc = nlohmann::json::parse(sync.out);
  // Compared as parsed documents; the test of the record's text above is the one that compares
  // bytes.
  EXPECT_EQ(doc, nlohmann::json::parse(readFile(userDir() / "last-sync.json")));
  EXPECT_EQ(doc["succeeded"], true);
  EXPECT_EQ(doc["exitStatus"], 0);
  EXPECT_EQ(doc["user"], "tester");
  const nlohmann::json& orvd = doc["conduits"][0];
  // The source shows that the default was used, as the sync before this one consumed the next-sync
  // choice.
  EXPECT_EQ(orvd["action"], (nlohmann::json{{"syncType", 3},
                                            {"name", "desktop-overwrites-handheld"},
                                            {"title", "Desktop overwrites handheld"},
                                            {"source", "user-default"}}));
  EXPECT_EQ(orvd["result"], 0);
  EXPECT_EQ(orvd["errorEntries"], 0);
  EXPECT_EQ(orvd["modelFiles"]["loaded"], 3);
  ASSERT_EQ(orvd["databases"].size(), 5u);
  EXPECT_EQ(orvd["databases"][4],
            (nlohmann::json{{"name", "Orvend-Th06"}, {"records", 21}, {"written", true}}));
  // substr(10) drops "[outcome] ", nine characters and a blank: the record holds the sentence
  // without the label that the terminal adds.
  EXPECT_EQ(orvd["outcome"].get<std::string>() + "\n", kExamplesOutcome.substr(10));
  EXPECT_EQ(doc["entries"][1],
            (nlohmann::json{{"type", 20}, {"typeName", "end"}, {"text", "Orvend.Models"}}));
  // In the pattern each d stands for a digit and + for either sign, so any date and time zone
  // passes as long as the zone is written as an offset.
  EXPECT_TRUE(hasShape(doc["started"], "dddd-dd-ddTdd:dd:dd+dd:dd")) << doc["started"];

  // The log: the records of the syncs kept, oldest first, as sync --json printed them.
  ProgramRun log = hotsync({"log", "--json", "--last", "5"});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  const nlohmann::json logged = nlohmann::json::parse(log.out);
  EXPECT_EQ(logged["format"], "hotsync-log/1");
  // Five records are asked for and two exist, which is not an error. The first is the sync that
  // did nothing, the second the one parsed above.
  ASSERT_EQ(logged["syncs"].size(), 2u) << log.out;
  EXPECT_EQ(logged["syncs"][1], doc);
  EXPECT_EQ(logged["syncs"][0]["conduits"][0]["action"]["name"], "do-nothing");

  // A command that cannot start still prints JSON when asked to.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--home", (root_ / "none").string(), "sync", "--json"},
        std::vector<std::string>{"sync", "--json", "--trace"}}) {
    // Neither run gets as far as a sync: one has no home, the other has options that exclude each
    // other. A caller that parses standard output still gets a document, and the same message goes
    // to standard error.
    ProgramRun failed = hotsync(args);
    EXPECT_EQ(failed.exitCode, 2);
    const nlohmann::json error = nlohmann::json::parse(failed.out);
    EXPECT_EQ(error["format"], "orvend-error/1");
    EXPECT_EQ(error["exitStatus"], 2);
    EXPECT_TRUE(contains(failed.err, error["error"].get<std::string>())) << failed.err;
  }

  ProgramRun show = hotsync({"show", (handheld() / "Orvend-Th01.pdb").string(), "--json"});
  const nlohmann::json th01 = nlohmann::json::parse(show.out)["databases"][0];
  EXPECT_GT(th01["creationDate"].get<uint32_t>(), 2082844800u);  // raw Palm seconds
  EXPECT_TRUE(hasShape(th01["created"], "dddd-dd-ddTdd:dd:ddZ")) << th01["created"];
  // The key is present with a null value, so a reader need not tell a missing key from a database
  // that was not backed up.
  EXPECT_EQ(th01["backedUp"], nullptr);  // never
}

// A sync for a user without a folder says it starts one; without
// HOTSYNC_HOME the home is $XDG_DATA_HOME/hotsync.
TEST_F(HostTest, NewUsersAndTheXdgHome) {
  registerOrvend();
  // A misspelt user name is not refused, as a new user starts in the same way. The notice lists
  // the users so far, which lets the mistake be seen.
  ProgramRun typo = hotsync({"--user", "tesetr", "sync"});
  EXPECT_EQ(typo.exitCode, 0);
  EXPECT_TRUE(
      contains(typo.err, "hotsync: starting a new user \"tesetr\": " + (home_ / "tesetr").string() +
                             "/ did not exist (the users so far: tester; choose the "
                             "user with --user or HOTSYNC_USER)\n"))
      << typo.err;
  // The folder of tester was made by registerOrvend(), so a sync for that user has nothing to
  // announce.
  EXPECT_FALSE(contains(hotsync({"sync"}).err, "new user"));

  // Commands that only read make no folder for an unknown user.
  ProgramRun log = hotsync({"--user", "nobody", "log"});
  EXPECT_EQ(log.exitCode, 1);
  EXPECT_TRUE(contains(log.err, (home_ / "nobody").string() + "/ does not exist")) << log.err;
  // Listing needs the registry of the home and not the user's folder, so it succeeds for an
  // unknown user where log has nothing to show.
  EXPECT_EQ(hotsync({"--user", "nobody", "list"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(home_ / "nobody"));

  // A home where nothing is registered syncs nothing, and says so.
  const fs::path otherHome = root_ / "other";
  fs::create_directories(otherHome);
  ProgramRun empty = hotsync({"--home", otherHome.string(), "sync"});
  // Without a conduit the sync does not start, hence 2. The check comes before a folder is made
  // for the user, so there is neither a notice nor a folder.
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_TRUE(contains(empty.err, "hotsync: no conduit is registered in the HotSync home " +
                                      otherHome.string() + ", so nothing was synced"))
      << empty.err;
  EXPECT_FALSE(contains(empty.err, "new user")) << empty.err;
  EXPECT_FALSE(fs::exists(otherHome / "tester"));

  unsetenv("HOTSYNC_HOME");
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  // The home is moved to where the program looks without HOTSYNC_HOME, and the registry moves with
  // it.
  fs::rename(home_, root_ / "hotsync");
  ProgramRun list = hotsync({"list", "--json"});
  // The environment is put back before the assertion, which would leave the test at once if it
  // failed.
  unsetenv("XDG_DATA_HOME");
  setenv("HOTSYNC_HOME", home_.c_str(), 1);
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(nlohmann::json::parse(list.out)["home"], (root_ / "hotsync").string());
}

// The history keeps the last syncs' records: with one sync more than it
// holds, the oldest is gone, and a failure among the others is still shown
// after later syncs; last-sync.json stays the latest.
TEST_F(HostTest, HistoryKeepsTheLastSyncsAndAFailureStaysInSight) {
  registerOrvend();
  const std::vector<std::string> transfer = {"sync", "--sync-type", "desktop-overwrites-handheld"};
  std::vector<std::string> failing = transfer;
  failing.insert(failing.end(), {"--fail", "write:Orvend-Th02=1"});
  ASSERT_EQ(hotsync(transfer).exitCode, 0);
  ASSERT_EQ(hotsync(failing).exitCode, 1);
  // With one good sync and one failed sync before it, the loop runs kHistoryLength - 1 more, which
  // makes kHistoryLength + 1 syncs in total. One record has to go, and the failed sync becomes the
  // oldest one kept.
  for (size_t i = 2; i <= host::kHistoryLength; ++i) ASSERT_EQ(hotsync(transfer).exitCode, 0);

  std::vector<std::string> kept;
  for (const auto& item : fs::directory_iterator(userDir() / "history"))
    kept.push_back(item.path().filename());
  // The names are numbers padded with zeros, so sorting them as text puts them in the order of the
  // syncs.
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), host::kHistoryLength);
  EXPECT_EQ(kept.front(), "000002.json");  // the first sync's record is dropped
  EXPECT_EQ(readFile(userDir() / "history" / kept.back()), readFile(userDir() / "last-sync.json"));

  // Asking for more records than are kept gives those there are.
  ProgramRun all = hotsync({"log", "--json", "--last", "1000"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const nlohmann::json syncs = nlohmann::json::parse(all.out)["syncs"];
  ASSERT_EQ(syncs.size(), host::kHistoryLength);
  EXPECT_EQ(syncs[0]["succeeded"], false);
  EXPECT_EQ(syncs[1]["succeeded"], true);

  ProgramRun text = hotsync({"log", "--last", std::to_string(host::kHistoryLength)});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the heading. The heading appears when several syncs are shown; without --last the output
  // begins with the sync's own first line.
  EXPECT_EQ(text.out.rfind("=== HotSync of tester started ", 0), 0u) << text.out;
  const size_t failed = text.out.find(", failed, the handheld is as it was: ");
  EXPECT_NE(failed, std::string::npos) << text.out;
  EXPECT_LT(failed, text.out.find("every conduit succeeded")) << "the failure comes first";
  // Without --last: the last sync only, as before.
  EXPECT_EQ(hotsync({"log"}).out.rfind("[start]\n", 0), 0u);
}

// HotSync.log is begun anew when a sync finds it past its bound; the one
// before is kept as HotSync.log.1.
TEST_F(HostTest, TheTextLogIsRotatedPastItsBound) {
  registerOrvend();
  fs::create_directories(userDir());
  writeFile(userDir() / "HotSync.log.1", "older\n");
  // With its newline the file is one byte longer than the bound.
  writeFile(userDir() / "HotSync.log", std::string(host::kLogRotateBytes, 'x') + "\n");
  ASSERT_EQ(hotsync({"sync"}).exitCode, 0);
  // The size is that of the oversized log, so it was moved whole, and the "older" text that had
  // this name was replaced.
  EXPECT_EQ(fs::file_size(userDir() / "HotSync.log.1"), host::kLogRotateBytes + 1);
  const std::string log = readFile(userDir() / "HotSync.log");
  EXPECT_EQ(log.rfind("=== HotSync of tester started", 0), 0u) << log.substr(0, 80);
  ASSERT_EQ(hotsync({"sync"}).exitCode, 0);  // below the bound: appended to
  // The second sync does the same as the first and its times take the same room, so its entry has
  // the same length and the file doubles.
  EXPECT_EQ(fs::file_size(userDir() / "HotSync.log"), 2 * log.size());
}

// Sets environment variables for a scope, and puts back what they were.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    // The old value is taken before the change. Change a name once for each object: the destructor
    // restores in the order of saving, so after a second change the value from between the two
    // would be put back last.
    save(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    save(name);
    unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      // A variable that was not set before is removed again and not set to an empty text, which a
      // program could tell apart.
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void save(const char* name) {
    const char* value = std::getenv(name);
    // Copied into a string, because the pointer from getenv need not stay valid once the
    // environment is changed.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A relative XDG_CONFIG_HOME or XDG_STATE_HOME is ignored, as the XDG base
// directories say: the defaults under $HOME are used, and nothing is made
// below the directory the program runs in.
TEST_F(HostTest, RelativeXdgFoldersAreIgnored) {
  const fs::path user = root_ / "user", data = root_ / "data" / "hotsync";
  const fs::path runIn = root_ / "cwd";
  fs::create_directories(runIn);
  ScopedEnvironment env;
  // SetUp() has set this variable, and with it the XDG folders would not be used at all.
  env.unset("HOTSYNC_HOME");
  env.set("HOME", user.string());
  env.set("XDG_DATA_HOME", (root_ / "data").string());
  env.set("XDG_CONFIG_HOME", "config");
  env.set("XDG_STATE_HOME", "state");
  // Set before registerOrvend(), which writes the model list below userDir() and so has to follow
  // the home the program will use.
  home_ = data;
  registerOrvend();
  const fs::path before = fs::current_path();
  // The child takes its working directory from the test process. It is put back before the
  // assertions, as a failed one would leave the test with the wrong directory still set.
  fs::current_path(runIn);
  ProgramRun configure =
      hotsync({"configure", "Orvd", "--choose", "desktop-overwrites-handheld", "--set-default"});
  ProgramRun sync = hotsync({"sync"});
  fs::current_path(before);
  ASSERT_EQ(configure.exitCode, 0) << configure.err;
  ASSERT_EQ(sync.exitCode, 0) << sync.err;
  // The folders fall back to .config and .local/state under the HOME set above, because "config"
  // and "state" are relative.
  EXPECT_TRUE(fs::exists(user / ".config" / "hotsync" / "tester" / "preferences.json"));
  EXPECT_TRUE(fs::exists(user / ".local" / "state" / "hotsync" / "tester" / "last-sync.json"));
  // Had the relative values been used, folders named config and state would now be in here.
  EXPECT_TRUE(fs::is_empty(runIn));
}

// Without a HotSync home the XDG folders split the data, the configuration
// and the state. A user's files kept in the data folder by an earlier release
// are moved once, with a notice; where they cannot be moved they are used
// where they are.
TEST_F(HostTest, XdgFoldersAndAnOldLayoutMovedOnce) {
  const fs::path data = root_ / "data" / "hotsync", config = root_ / "config" / "hotsync",
                 state = root_ / "state" / "hotsync";
  ScopedEnvironment env;
  env.unset("HOTSYNC_HOME");
  env.set("XDG_DATA_HOME", (root_ / "data").string());
  env.set("XDG_CONFIG_HOME", (root_ / "config").string());
  env.set("XDG_STATE_HOME", (root_ / "state").string());
  home_ = data;  // registerOrvend() lists the models in data/hotsync/tester/Orvend
  registerOrvend();
  // A record with fewer fields than the ones written now: its entry has a type but no typeName,
  // and there are no conduits. The log command has to read it all the same.
  const std::string oldRecord =
      R"({"user": "tester", "started": "2026-12-01T10:00:00+01:00", "finished": )"
      R"("2026-12-01T10:00:01+01:00", "handheld": "/h/", "succeeded": false, "exitStatus": 1, )"
      R"("conduits": [], "entries": [{"type": 22, "text": "yesterday's failure"}]})";
  writeFile(userDir() / "preferences.json", R"({"conduits": {"Orvd": {"permanent": 3}}})");
  writeFile(userDir() / "last-sync.json", oldRecord);
  writeFile(userDir() / "HotSync.log", "the old log\n");

  // The move happens at the first command for the user, even one that only reads, since log has to
  // find the old record.
  ProgramRun log = hotsync({"log"});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  // Entry type 22 is printed as an error, and with no conduits in the record there is no outcome
  // line to follow it.
  EXPECT_EQ(log.out, "[error] yesterday's failure\n");
  // One notice for each destination: the preferences go to the configuration folder, the last
  // record and the log to the state folder. Both notices go to standard error, so the output
  // proper stays as it was.
  EXPECT_EQ(log.err, "hotsync: moved preferences.json from " + userDir().string() + "/ to " +
                         (config / "tester").string() +
                         "/, where it is kept from now on\n"
                         "hotsync: moved last-sync.json, HotSync.log from " +
                         userDir().string() + "/ to " + (state / "tester").string() +
                         "/, where they are kept from now on\n");
  EXPECT_FALSE(fs::exists(userDir() / "preferences.json"));
  EXPECT_FALSE(fs::exists(userDir() / "last-sync.json"));

  ProgramRun sync = hotsync({"sync"});
  ASSERT_EQ(sync.exitCode, 0) << sync.err;
  EXPECT_EQ(sync.err, "");  // moved once only
  EXPECT_EQ(handheldFiles(), kFiveDatabases);  // the preference moved with it
  EXPECT_TRUE(fs::exists(state / "tester" / "HotSync-trace.log"));
  EXPECT_TRUE(fs::exists(state / "tester" / "history" / "000001.json"));
  // The new sync is appended to the old text, so the log was moved with its content and not begun
  // anew.
  EXPECT_EQ(readFile(state / "tester" / "HotSync.log").rfind("the old log\n=== HotSync", 0), 0u);
  ProgramRun both = hotsync({"log", "--json", "--last", "2"});
  EXPECT_EQ(nlohmann::json::parse(both.out)["syncs"].size(), 1u);  // the history began here

  // A second user whose old files cannot be moved (a file is in the way of
  // the state folder) keeps them where they are, and says so.
  fs::create_directories(data / "other" / "Orvend");
  fs::copy_file(userDir() / "Orvend" / "XMLFiles.txt", data / "other" / "Orvend" / "XMLFiles.txt");
  // Sync type 6 does nothing. That the sync below says so shows that this user's stored choice is
  // still found although the state files could not be moved.
  writeFile(data / "other" / "preferences.json", R"({"conduits": {"Orvd": {"permanent": 6}}})");
  writeFile(data / "other" / "HotSync.log", "");
  // A plain file with the user's name stands where the state folder would have to be made, so that
  // folder cannot be created.
  writeFile(state / "other", "in the way");
  ProgramRun other = hotsync({"--user", "other", "sync"});
  // A move that fails is reported but does not fail the sync.
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_TRUE(contains(other.err, "; the logs and records stay in " +
                                      (data / "other").string() + "/ and are used there"))
      << other.err;
  EXPECT_TRUE(contains(other.out, "did nothing, as chosen")) << other.out;
  // New records are written to the old place too, so the user's history is not split between two
  // folders.
  EXPECT_TRUE(fs::exists(data / "other" / "history" / "000001.json"));

  // --home keeps everything in one folder, as HOTSYNC_HOME does.
  ProgramRun oneFolder = hotsync({"--home", data.string(), "--user", "third", "sync"});
  ASSERT_EQ(oneFolder.exitCode, 0) << oneFolder.err;
  // The XDG variables are still set here, so finding the record in the data folder and nothing in
  // the state folder shows that --home takes precedence over them.
  EXPECT_TRUE(fs::exists(data / "third" / "last-sync.json"));
  EXPECT_FALSE(fs::exists(state / "third"));
}

}  // namespace
