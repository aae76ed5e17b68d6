// runTransfer and readModelList against the recording Sync Manager and the
// test loader: the model list's reading, model numbering, the database
// chain, and that nothing of a transfer is left at its end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TestLoader.h"
#include "palm/HotSyncLog.h"
#include "support/RecordingSyncManager.h"
#include "support/TempFolder.h"
#include "transfer/ModelTables.h"
#include "transfer/TransferDriver.h"

namespace orvend {
namespace {

using support::RecordingSyncManager;
using support::SyncOp;

// Model "A": one page, one pulldown variable with one value item, one row.
int32_t buildModelA(uint16_t, PendingModel& p) {
  p.model->title = "A";
  testloader::addPage(p, 1, "Risk");
  VariableRecord& v = testloader::addVariable(p, "age", kInputPulldown);
  testloader::addValueItem(p, v, "0", "young");
  testloader::addRow(p, 1, "1 2");
  return 0;
}
// Adds nothing and reports success: the record that loadModelFile has prepared, holding just the
// model number, is enough for a model to count as loaded.
int32_t buildEmptyModel(uint16_t, PendingModel&) { return 0; }

class TransferDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { begin(); }
  void TearDown() override { expectNothingLeft(); }
  // Checks the case before and starts the next afresh, for tables of cases.
  void restart() {
    // The check has to come before begin, so that what the previous case left behind is judged
    // before the next one is set up.
    expectNothingLeft();
    begin();
  }
  // A fresh fake, loader and folder.
  void begin() {
    fake().reset();
    testloader::clear();
    // emplace destroys the previous folder object before it builds the new one, so dir_ has to be
    // read again afterwards.
    folder_.emplace("orvend-transfer");
    dir_ = folder_->path();
  }
  static RecordingSyncManager& fake() { return RecordingSyncManager::instance(); }

  // Creates dir_/name and returns its full path.
  std::string file(const std::string& name, const std::string& content = "<m/>") {
    return testloader::writeFile(dir_ + "/" + name, content);
  }
  // A model file loaded by builder.
  std::string model(const std::string& name, testloader::Builder builder) {
    const std::string path = file(name);
    // Both halves are needed: the driver does not hand a missing file to the loader, and the
    // loader fails a path that has no builder.
    testloader::define(path, std::move(builder));
    return path;
  }
  void list(const std::string& content) { file("XMLFiles.txt", content); }

  int32_t run() {
    SyncRunProperties props{};
    props.syncType = kSyncTypeDesktopOverwritesHandheld;
    // The folder path ends in a slash, and the list's name is appended straight to it, as the path
    // logged for a missing list shows.
    std::snprintf(props.folderPath, sizeof props.folderPath, "%s/", dir_.c_str());
    return runTransfer(props);
  }

  // The log's texts, but the warnings the test loader's bare models draw
  // (they have no title); ModelFileWithoutAModelIsLoadedWithAWarning is
  // about those.
  std::vector<std::string> logTexts() {
    std::vector<std::string> out;
    for (const auto& e : fake().logEntries()) {
      if (e.logType != logPlain || e.text.rfind("Warning: model file ", 0) != 0) {
        out.push_back(e.text);
      }
    }
    return out;
  }
  std::vector<uint16_t> loadedNumbers() {
    std::vector<uint16_t> out;
    for (const auto& [path, number] : testloader::loads()) out.push_back(number);
    return out;
  }

  // What the test's own readModelList calls left in context_ (runTransfer's
  // context goes with its run).
  void expectNothingLeft() {
    const ModelTables& t = context_.tables;
    EXPECT_EQ(t.models.heldBytes() + t.pages.heldBytes() + t.variables.heldBytes() +
                  t.matrixRows.heldBytes() + t.valueItems.heldBytes(),
              0u);
    const PendingModel& p = context_.pending;
    EXPECT_TRUE(!p.model && p.pages.empty() && p.variables.empty() && p.matrixRows.empty() &&
                p.valueItems.empty() && !p.currentVariable);
  }

  TransferContext context_;
  std::optional<testsupport::TempFolder> folder_;
  std::string dir_;
};

TEST_F(TransferDriverTest, WritesTheFiveDatabasesInOrder) {
  const std::string a = model("a.xml", buildModelA);
  const std::string b = model("b.xml", buildEmptyModel);
  list(a + "\n" + b + "\n");
  EXPECT_EQ(run(), 0);
  auto section = [](const char* db, const char* type, const std::vector<std::string>& records) {
    std::string s = std::string("open ") + db + " card 0 mode 0xC0 -> 16387\n" + "create " + db +
                    " creator Orvd type " + type + " card 0 flags 0 -> 0\n" + "purge " + db +
                    " -> 0\n";
    for (const std::string& r : records) s += "write " + std::string(db) + " " + r + " -> 0\n";
    return s + "close " + db + " -> 0\n";
  };
  EXPECT_EQ(fake().transcript(),
            "log plain \"Warning: model file " + b +
                " holds no linLogModel element; it reaches the handheld as an empty model\"\n" +
                section("Orvend-Th01", "Th01",
                    {// model 1, pageCount 1, showCI 0, reserved 0, title "A", six empty texts
                     "00 01 00 01 00 00 41 00 00 00 00 00 00 00",
                     // model 2: nothing but its number
                     "00 02 00 00 00 00 00 00 00 00 00 00 00"}) +
                section("Orvend-Th02", "Th02", {"00 01 00 01 52 69 73 6B 00"}) +
                section("Orvend-Th03", "Th03",
                        {// model 1, variable 1, page 0, kind 0, pulldown, list 101, "age"
                         "00 01 00 01 00 00 00 00 00 02 00 65 61 67 65 00 00 00 00"}) +
                section("Orvend-Th05", "Th05", {"00 01 00 01 31 20 32 00"}) +
                section("Orvend-Th06", "Th06", {"00 65 00 00 30 00 79 6F 75 6E 67 00"}));
  EXPECT_EQ(fake().openDatabases(), 0u);
}

TEST_F(TransferDriverTest, MissingListIsLoggedWithItsFullPath) {
  for (bool asFolder : {false, true}) {  // a folder of that name cannot be read as a list
    restart();
    if (asFolder) {
      ASSERT_EQ(mkdir((dir_ + "/XMLFiles.txt").c_str(), 0700), 0);
    }
    EXPECT_EQ(run(), 1);
    // The log line is the entire transcript, so this also shows that no database call was made.
    EXPECT_EQ(fake().transcript(),
              "log error \"Cannot open file with XML descriptions: " + dir_ + "/XMLFiles.txt \"\n");
    EXPECT_TRUE(testloader::loads().empty());
  }
}

// %a, %b, %c in text replaced by the paths of a.xml, b.xml, c.xml under dir.
std::string withPaths(std::string text, const std::string& dir) {
  for (const char* name : {"a", "b", "c"}) {
    for (size_t at; (at = text.find(std::string("%") + name)) != std::string::npos;) {
      text.replace(at, 2, dir + "/" + name + ".xml");
    }
  }
  return text;
}

TEST_F(TransferDriverTest, ListLinesAndWhereTheListEnds) {
  const auto notRead = [](int line, int end, const char* path) {
    return "Model list line " + std::to_string(line) + " not read, as the list ends at the empty line " +
           std::to_string(end) + ": " + path;
  };
  const struct {
    const char* list;  // %a, %b, %c: the paths of a.xml, b.xml, c.xml
    std::vector<const char*> loaded;
    std::vector<std::string> log;  // with %a, %b, %c too
  } cases[] = {
      {"%a\n%b\n", {"a.xml", "b.xml"}, {}},
      {"%a\n%b", {"a.xml", "b.xml"}, {}},        // no line end after the last line
      {"%a\r\n%b\r\n", {"a.xml", "b.xml"}, {}},  // CR LF reads as LF
      // The list ends at the first empty line; what follows is told.
      {"%a\n\n%b\n%c", {"a.xml"}, {notRead(3, 2, "%b"), notRead(4, 2, "%c")}},
      {"%a\r\n\r\n%b\r\n", {"a.xml"}, {notRead(3, 2, "%b")}},
      {"%a\n\n\n%b\n", {"a.xml"}, {notRead(4, 2, "%b")}},
      // Blank lines after the end name nothing.
      {"%a\n\n \t\r\n\r\n", {"a.xml"}, {}},
      // An empty first line: an empty list, and every line after it told.
      {"\n%a\n%b\n",
       {},
       {notRead(2, 1, "%a"), notRead(3, 1, "%b"), "No models to transfer"}},
      {"", {}, {"No models to transfer"}},
  };
  for (const auto& c : cases) {
    restart();
    for (const char* name : {"a", "b", "c"}) model(std::string(name) + ".xml", buildEmptyModel);
    list(withPaths(c.list, dir_));
    EXPECT_EQ(run(), 0) << c.list;
    std::vector<std::string> loaded;
    for (const auto& [path, number] : testloader::loads()) {
      loaded.push_back(path.substr(dir_.size() + 1));
    }
    EXPECT_EQ(loaded, std::vector<std::string>(c.loaded.begin(), c.loaded.end())) << c.list;
    EXPECT_EQ(fake().database("Orvend-Th01") != nullptr, !c.loaded.empty()) << c.list;
    std::vector<std::string> log;
    for (const std::string& text : c.log) log.push_back(withPaths(text, dir_));
    EXPECT_EQ(logTexts(), log) << c.list;
  }
}

// A file that loads but holds no model still loads and takes its number, and
// a plain entry names it; a model with anything of its own draws none.
TEST_F(TransferDriverTest, ModelFileWithoutAModelIsLoadedWithAWarning) {
  const std::string noElement =
      " holds no linLogModel element; it reaches the handheld as an empty model";
  struct Case {
    const char* name;
    testloader::Builder builder;
    std::string warning;  // after "Warning: model file PATH"; empty: none
  } cases[] = {
      {"nothing", buildEmptyModel, noElement},
      {"untitled",
       [](uint16_t, PendingModel& p) {
         testloader::addVariable(p, "age", kInputContinuous);
         return 0;
       },
       " holds no linLogModel element; its model reaches the handheld without a title"},
      {"bare",
       [](uint16_t, PendingModel& p) {
         p.model->title = "";
         p.model->betas = "";
         p.model->description = "only words";
         return 0;
       },
       " holds an empty linLogModel element (no title, variables, pages or coefficients); it "
       "reaches the handheld as an empty model"},
      {"title-only",
       [](uint16_t, PendingModel& p) {
         p.model->title = "T";
         return 0;
       },
       ""},
      {"one-page",
       [](uint16_t, PendingModel& p) {
         p.model->title = "";
         testloader::addPage(p, 1, "P");
         return 0;
       },
       ""},
      {"coefficients",
       [](uint16_t, PendingModel& p) {
         p.model->title = "";
         p.model->betas = "1.5";
         return 0;
       },
       ""},
      {"full", buildModelA, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    const std::string m = model(std::string(c.name) + ".xml", c.builder);
    const std::string a = model("a.xml", buildModelA);
    list(m + "\n" + a + "\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(loadedNumbers(), (std::vector<uint16_t>{1, 2}));
    std::vector<std::string> warnings;
    for (const auto& e : fake().logEntries()) {
      EXPECT_EQ(e.logType, logPlain);
      warnings.push_back(e.text);
    }
    EXPECT_EQ(warnings, c.warning.empty()
                            ? std::vector<std::string>{}
                            : std::vector<std::string>{"Warning: model file " + m + c.warning});
    ASSERT_NE(fake().database("Orvend-Th01"), nullptr);
    EXPECT_EQ(fake().database("Orvend-Th01")->records.size(), 2u);
  }
}

// Many lines after the end: the first ten by number and path, the rest
// counted, so that a long list cut short does not flood the log.
TEST_F(TransferDriverTest, ManyLinesAfterTheEndAreCounted) {
  const std::string a = model("a.xml", buildEmptyModel);
  std::string text = a + "\n\n";
  for (int i = 0; i < 25; ++i) text += "later" + std::to_string(i) + ".xml\n";
  list(text);
  EXPECT_EQ(run(), 0);
  const std::vector<std::string> log = logTexts();
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[0], "Model list line 3 not read, as the list ends at the empty line 2: later0.xml");
  EXPECT_EQ(log[9], "Model list line 12 not read, as the list ends at the empty line 2: later9.xml");
  EXPECT_EQ(log[10], "Model list: 15 more lines after line 12 not read");
  EXPECT_EQ(loadedNumbers(), (std::vector<uint16_t>{1}));
}

// A list whose reading fails, at its first read or after some of it, is no
// list: nothing is loaded, and the reader's error is kept for the message.
TEST_F(TransferDriverTest, AReadErrorOnTheListLoadsNothing) {
  const std::string a = model("a.xml", buildEmptyModel);
  std::string text;
  while (text.size() < 20000) text += a + "\n";
  for (size_t failAt : {size_t{0}, size_t{4096}}) {
    SCOPED_TRACE(failAt);
    struct Source {
      std::string text;
      size_t at = 0, failAt = 0;
    } source{text, 0, failAt};
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
      auto* s = static_cast<Source*>(cookie);
      if (s->at >= s->failAt) {
        errno = EIO;
        return -1;
      }
      const size_t n = std::min(size, s->failAt - s->at);
      std::memcpy(buffer, s->text.data() + s->at, n);
      s->at += n;
      return static_cast<ssize_t>(n);
    };
    FILE* file = fopencookie(&source, "r", io);
    ASSERT_NE(file, nullptr);
    ListReading reading;
    readModelList(context_, file, &reading);
    std::fclose(file);
    EXPECT_EQ(reading.readError, EIO);
    EXPECT_TRUE(testloader::loads().empty());
    EXPECT_TRUE(context_.tables.models.empty());
    EXPECT_EQ(fake().transcript(), "");
  }
}

// The same through runTransfer, with a list the kernel cannot read (this
// process's own memory, whose first page is never mapped): one entry naming
// the list and the error, result 1, no database opened.
TEST_F(TransferDriverTest, AListThatCannotBeReadFailsTheTransfer) {
  ASSERT_EQ(symlink("/proc/self/mem", (dir_ + "/XMLFiles.txt").c_str()), 0);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake().transcript(), "log error \"Cannot read file with XML descriptions: " + dir_ +
                                     "/XMLFiles.txt (Input/output error)\"\n");
  EXPECT_TRUE(testloader::loads().empty());
}

// The walk asks the Sync Manager for a cancel before each file and after a
// file that failed to load, and runTransfer once more after the walk: a
// cancel stops the transfer there, reports no file of it as unreadable,
// opens no database and ends with the Sync Manager's result.
TEST_F(TransferDriverTest, ACancelStopsTheWalkAndWritesNothing) {
  constexpr int32_t kCancelled = 0x410A;
  const struct {
    uint64_t cancelAt;  // the query that says cancelled
    std::vector<const char*> loaded;
    bool brokenReported;
  } cases[] = {
      {1, {}, false},                       // before the first file
      {2, {"a.xml"}, false},                // before the second
      {3, {"a.xml", "broken.xml"}, false},  // right after the broken file failed
      {5, {"a.xml", "broken.xml", "c.xml"}, true},  // after the walk, before the databases
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancelAt);
    restart();
    const std::string a = model("a.xml", buildModelA);
    const std::string broken = file("broken.xml");  // exists, does not load
    const std::string b = model("c.xml", buildModelA);
    list(a + "\n" + broken + "\n" + b + "\n");
    fake().cancelAtQuery(c.cancelAt, kCancelled);
    EXPECT_EQ(run(), kCancelled);
    std::vector<std::string> loaded;
    for (const auto& [path, number] : testloader::loads()) {
      loaded.push_back(path.substr(dir_.size() + 1));
    }
    EXPECT_EQ(loaded, std::vector<std::string>(c.loaded.begin(), c.loaded.end()));
    EXPECT_EQ(fake().transcript(),
              (c.brokenReported ? "log error \"Error reading XML file: " + broken + "\"\n" : "") +
                  "log error \"Transfer cancelled while loading the model files: no database was "
                  "written\"\n");
    EXPECT_EQ(fake().cancelQueries(), c.cancelAt);
  }
}

TEST_F(TransferDriverTest, FailedFilesTakeNoModelNumber) {
  const std::string a = model("a.xml", buildEmptyModel);
  const std::string missing = dir_ + "/missing.xml";
  const std::string broken = file("broken.xml");  // exists, does not load
  const std::string folder = dir_ + "/folder.xml";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  testloader::define(folder, buildEmptyModel);
  const std::string fifo = dir_ + "/fifo.xml";  // opening it would wait for a writer
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testloader::define(fifo, buildEmptyModel);
  const std::string b = model("b.xml", buildEmptyModel);
  list(a + "\n" + missing + "\n" + broken + "\n" + folder + "\n" + fifo + "\n" + b + "\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(logTexts(),
            (std::vector<std::string>{
                "Error reading XML file: " + missing, "Error reading XML file: " + broken,
                "Error reading XML file: " + folder, "Error reading XML file: " + fifo}));
  // Neither the missing file, the folder nor the FIFO is handed to the loader.
  EXPECT_EQ(loadedNumbers(), (std::vector<uint16_t>{1, 2, 2}));
  ASSERT_NE(fake().database("Orvend-Th01"), nullptr);
  const auto& models = fake().database("Orvend-Th01")->records;
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].substr(0, 2), std::string("\x00\x02", 2));
}

TEST_F(TransferDriverTest, NoModelLoadedMeansNoDatabaseOpened) {
  list(dir_ + "/missing.xml\n");
  // A list whose files all fail ends like an empty list: result 0 and the plain log line, with the
  // file's own error before it.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake().transcript(), "log error \"Error reading XML file: " + dir_ +
                                     "/missing.xml\"\n"
                                     "log plain \"No models to transfer\"\n");
}

TEST_F(TransferDriverTest, FirstFailingDatabaseEndsTheChain) {
  const struct {
    SyncOp op;
    const char* database;
    int32_t code;
    const char* lastLines;
  } cases[] = {
      {SyncOp::Open, "Orvend-Th01", 16388,
       "open Orvend-Th01 card 0 mode 0xC0 -> 16388\n"
       "log error \"<Delete> SyncDBOpen Orvend-Th01 failed : SYNCERR_FILE_NOT_OPEN\"\n"},
      {SyncOp::Close, "Orvend-Th03", 9,
       "close Orvend-Th03 -> 9\n"
       "log error \"<Delete> SyncDBClose Orvend - Th03 failed\"\n"},
  };
  for (const auto& c : cases) {
    restart();
    list(model("a.xml", buildModelA) + "\n");
    // The scripted code must come back unchanged as the result of the transfer.
    fake().scriptResult(c.op, c.database, 1, c.code);
    EXPECT_EQ(run(), c.code);
    const std::string t = fake().transcript(false);
    // Just the end is compared, because in the second case the complete sections of Orvend-Th01
    // and Orvend-Th02 come first. Matching the end also proves that nothing is called after the
    // error is logged.
    EXPECT_EQ(t.substr(t.size() - std::strlen(c.lastLines)), c.lastLines) << t;
    // Both cases fail at or before Orvend-Th03, so the databases that come later in the chain must
    // not have been created.
    EXPECT_FALSE(fake().databaseExists("Orvend-Th05"));
    EXPECT_FALSE(fake().databaseExists("Orvend-Th06"));
  }
}

TEST_F(TransferDriverTest, LongPathsAndLongListsAreReadWhole) {
  std::string deep = dir_;
  while (deep.size() < 240) {
    deep += "/folder-with-a-long-name";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::string text;
  std::vector<uint16_t> expected;
  for (int i = 0; i < 12; ++i) {  // about 3,000 characters of list
    const std::string path = deep + "/model-" + std::to_string(i) + ".xml";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    testloader::define(path, buildEmptyModel);
    text += path + "\n";
    expected.push_back(static_cast<uint16_t>(i + 1));
  }
  ASSERT_GT(text.size(), 1998u);
  FILE* f = std::fopen((deep + "/XMLFiles.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
  SyncRunProperties props{};
  std::snprintf(props.folderPath, sizeof props.folderPath, "%s/", deep.c_str());
  ASSERT_GT(std::strlen(props.folderPath) + std::strlen(kModelListName), 199u);
  EXPECT_EQ(runTransfer(props), 0);
  EXPECT_EQ(loadedNumbers(), expected);
  ASSERT_NE(fake().database("Orvend-Th01"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th01")->records.size(), 12u);
}

TEST_F(TransferDriverTest, LineWithAZeroByteIsSkipped) {
  const std::string a = model("a.xml", buildEmptyModel);
  // The length 6 keeps the zero byte and the five characters after it. Cut off at the zero byte,
  // the first line would name a.xml, which exists and loads, so a reader that truncated the line
  // would load the file twice.
  list(a + std::string("\0.bak\n", 6) + a + "\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(logTexts(),
            std::vector<std::string>{"Model list line 1 holds a zero byte and is skipped"});
  // The skipped line takes no model number, so the second line still loads as model 1.
  EXPECT_EQ(loadedNumbers(), std::vector<uint16_t>{1});
}

// Files that would overflow what the handheld holds are refused whole: a
// clear reason, the usual error line, no model number, nothing written.
TEST_F(TransferDriverTest, OverflowingModelsAreRefusedWhole) {
  const struct {
    const char* name;
    testloader::Builder builder;
    std::string reason;
  } cases[] = {
      {"hundred-and-one.xml",
       [](uint16_t, PendingModel& p) {
         for (int i = 0; i < 100; ++i) testloader::addVariable(p, "c", kInputContinuous);
         testloader::addVariable(p, "v", kInputGroupedButtons);
         return 0;
       },
       "variable 101 needs a value list, but only variables 1 to 100 of a model can have one"},
      {"pages.xml",
       [](uint16_t, PendingModel& p) {
         p.pagesReached = 65536;  // met by the walk; the wrapped count left no slot
         p.pageTotal = 65536;
         return 0;
       },
       "its 65536 pages would take Orvend-Th02 past 65535 records (0 already loaded)"},
      // One "row" hidden in a description makes 65536 in all: the count wraps
      // to 0 and leaves no slot for the 65535 rows the walk meets.
      {"wrapped.xml",
       [](uint16_t, PendingModel& p) {
         p.rowsReached = 65535;
         p.rowTotal = 65536;
         return 0;
       },
       "it has 65536 \"row\" elements in all (65535 of them matrix rows), more than the 65535 a "
       "model file can count"},
      // The transfer buffer would hold it; the handheld's store would not.
      {"bigpage.xml",
       [](uint16_t, PendingModel& p) {
         testloader::addPage(p, 1, "ok");
         testloader::addPage(p, 2, std::string(65600, 'x').c_str());
         return 0;
       },
       "its page 2 would make an Orvend-Th02 record of 65605 bytes, more than the 65535 a record "
       "may hold"},
  };
  for (const auto& c : cases) {
    restart();
    const std::string bad = model(c.name, c.builder);
    const std::string good = model("good.xml", buildEmptyModel);
    list(bad + "\n" + good + "\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Model file " + bad + " refused: " + c.reason,
                                                    "Error reading XML file: " + bad}));
    EXPECT_EQ(loadedNumbers(), (std::vector<uint16_t>{1, 1}));
    ASSERT_NE(fake().database("Orvend-Th01"), nullptr);
    EXPECT_EQ(fake().database("Orvend-Th01")->records.size(), 1u);
    ASSERT_NE(fake().database("Orvend-Th02"), nullptr);
    EXPECT_TRUE(fake().database("Orvend-Th02")->records.empty());
    ASSERT_NE(fake().database("Orvend-Th03"), nullptr);
    EXPECT_TRUE(fake().database("Orvend-Th03")->records.empty());
  }
}

// Variable 100's key, (m + 1) * 100, is no other variable's: that would be
// variable 0 of the next model.
TEST_F(TransferDriverTest, VariableHundredHasAValueListOfItsOwn) {
  const std::string m = model("m.xml", [](uint16_t, PendingModel& p) {
    for (int i = 0; i < 100; ++i) {
      testloader::addValueItem(p, testloader::addVariable(p, "v", kInputPulldown), "0", "x");
    }
    return 0;
  });
  list(m + "\n" + m + "\n");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(logTexts().empty());
  std::set<std::string> keys;
  ASSERT_NE(fake().database("Orvend-Th06"), nullptr);
  for (const auto& record : fake().database("Orvend-Th06")->records) {
    keys.insert(record.substr(0, 2));
  }
  ASSERT_EQ(keys.size(), 200u);
  EXPECT_EQ(*keys.rbegin(), std::string("\x01\x2C", 2));  // 300: variable 100 of model 2
}

TEST_F(TransferDriverTest, VariablesPastNinetyNineWithoutValueListsAreAccepted) {
  list(model("wide.xml",
             [](uint16_t, PendingModel& p) {
               for (int i = 0; i < 150; ++i) testloader::addVariable(p, "c", kInputContinuous);
               return 0;
             }) +
       "\n");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(logTexts().empty());
  ASSERT_NE(fake().database("Orvend-Th03"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th03")->records.size(), 150u);
}

TEST_F(TransferDriverTest, ValueListKeysPastTheLastOneAreRefused) {
  // Variable 36 with a value list: model 654 takes key 65436, model 655
  // would need 65536.
  const std::string m = model("m.xml", [](uint16_t, PendingModel& p) {
    for (int i = 0; i < 35; ++i) testloader::addVariable(p, "c", kInputContinuous);
    testloader::addVariable(p, "v", kInputPulldown);
    return 0;
  });
  std::string text;
  for (int i = 0; i < 656; ++i) text += m + "\n";
  list(text);
  EXPECT_EQ(run(), 0);
  const std::string refusal = "Model file " + m +
                              " refused: variable 36 of model 655 needs value list 65536, past "
                              "the last one (65535)";
  const std::string error = "Error reading XML file: " + m;
  EXPECT_EQ(logTexts(), (std::vector<std::string>{refusal, error, refusal, error}));
  ASSERT_NE(fake().database("Orvend-Th01"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th01")->records.size(), 654u);
}

TEST_F(TransferDriverTest, ModelPastTheLastModelNumberIsNotLoaded) {
  const std::string m = model("m.xml", buildEmptyModel);
  std::string text;
  for (size_t i = 0; i <= kMaxTableRecords; ++i) text += m + "\n";
  list(text);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(logTexts(), (std::vector<std::string>{
                            "Model file " + m +
                                " refused: Orvend-Th01 already holds 65535 models, the most it "
                                "can hold",
                            "Error reading XML file: " + m}));
  ASSERT_EQ(testloader::loads().size(), kMaxTableRecords);
  EXPECT_EQ(testloader::loads().back().second, 65535);
  ASSERT_NE(fake().database("Orvend-Th01"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th01")->records.size(), kMaxTableRecords);
}

TEST_F(TransferDriverTest, TableFullAcrossFilesRefusesTheLaterFile) {
  auto manyItems = [](uint16_t, PendingModel& p) {
    VariableRecord& v = testloader::addVariable(p, "v", kInputPulldown);
    for (int i = 0; i < 40000; ++i) testloader::addValueItem(p, v, "c", "l");
    return 0;
  };
  const std::string a = model("a.xml", manyItems);
  const std::string b = model("b.xml", manyItems);
  list(a + "\n" + b + "\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(logTexts(), (std::vector<std::string>{
                            "Model file " + b +
                                " refused: its 40000 value items would take Orvend-Th06 past "
                                "65535 records (40000 already loaded)",
                            "Error reading XML file: " + b}));
  ASSERT_NE(fake().database("Orvend-Th06"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th06")->records.size(), 40000u);
}

}  // namespace
}  // namespace orvend
