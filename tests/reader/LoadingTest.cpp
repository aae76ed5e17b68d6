// Loading a model description: the parse result on standard error, the
// counting pass, and what a file that fails leaves behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "reader/WalkObserver.h"
#include "support/RecordingSyncManager.h"
#include "transfer/ModelLoader.h"
#include "transfer/ModelTables.h"

namespace orvend::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using LoadingTest = ReaderTest;

TEST_F(LoadingTest, ParsedDocumentPrintsTheSuccessLineAlone) {
  LoadResult r = load("<?xml version=\"1.0\"?><other/>");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "XML document loaded successfully\n");
}

// The path is shown as the HotSync log shows it: UTF-8 bytes as they are,
// any others read as Windows-1252.
TEST_F(LoadingTest, MalformedDocumentPrintsReasonThenLineAndUrl) {
  // folder holds the raw bytes used on disk, shown what the message must print for them. The last
  // two differ on disk but print alike.
  const struct {
    const char* folder;
    const char* shown;
  } cases[] = {
      {"plain", "plain"},
      {"j\xC3\xBCrgen \xE2\x82\xAC", "j\xC3\xBCrgen \xE2\x82\xAC"},  // UTF-8 "jürgen €"
      {"j\xFCrgen \x80", "j\xC3\xBCrgen \xE2\x82\xAC"},              // the same in Windows-1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::filesystem::create_directory(dir_ / c.folder);
    std::string path = writeFile(std::string(c.folder) + "/broken.xml",
                                 "<linLogModel>\n  <author>x</date>\n</linLogModel>\n");
    LoadResult r = loadPath(path);
    EXPECT_EQ(r.rc, 1);
    EXPECT_THAT(r.err, Not(HasSubstr("loaded successfully")));
    // The search stops before the position's number, so the test doesn't depend on the column the
    // parser reports.
    size_t lineAt = r.err.find("Error on line 2, position ");
    ASSERT_NE(lineAt, std::string::npos) << r.err;
    // Also guards the index lineAt - 1 in the next check, though as an EXPECT it doesn't end the
    // test.
    EXPECT_GT(lineAt, 0u) << "the reason comes first";
    EXPECT_EQ(r.err[lineAt - 1], '\n') << "the reason ends its own line";
    EXPECT_THAT(r.err, EndsWith(" in \"" + (dir_ / c.shown).string() + "/broken.xml\".\n"));
    // A failed parse leaves standard output empty: not even the "#document" line of the trace
    // appears.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(LoadingTest, MissingFilePrintsTheReasonAlone) {
  // With no document there is no line to point at, so only the reason is expected.
  LoadResult r = loadPath((dir_ / "absent.xml").string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_THAT(r.err, Not(HasSubstr("Error on line")));
  EXPECT_THAT(r.err, EndsWith("\n"));
  // The text has to be more than the newline that the check above already accepts.
  EXPECT_GT(r.err.size(), 1u);
  EXPECT_EQ(r.out, "");
}

TEST_F(LoadingTest, FailedFileLeavesThePendingModelAsItWas) {
  ASSERT_EQ(load("<linLogModel t='A'><pages><page n='1'>P</page></pages></linLogModel>", 4).rc, 0);
  PendingModel& pending = context_.pending;
  const ModelRecord* model = pending.model.get();
  const NumberedText* page = pending.pages.at(0).get();

  LoadResult r = loadPath(writeFile("bad.xml", "<linLogModel><var></linLogModel>"), 5);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(pending.model.get(), model);
  EXPECT_EQ(pending.model->modelNumber, 4);
  EXPECT_EQ(pending.model->title, "A");
  EXPECT_EQ(pending.counts.pageCount, 1);
  EXPECT_EQ(pending.pagesFilled, 1);
  ASSERT_EQ(pending.pages.size(), 1u);
  EXPECT_EQ(pending.pages[0].get(), page);
}

// A cancel of the sync makes the file unusable however late in its load it
// comes: one before the parse ends prints no parse result, one during the
// extraction walk cuts the walk (and its trace) short.
TEST_F(LoadingTest, ACancelledSyncGivesNoModel) {
  std::string rows;
  for (int i = 0; i < 20000; ++i) rows += "<row n='1'>0.5 0.25</row>";
  const std::string path =
      writeFile("large.xml", "<linLogModel title='L'><matrix>" + rows + "</matrix></linLogModel>");
  support::RecordingSyncManager& fake = support::RecordingSyncManager::instance();
  fake.reset();
  const LoadResult whole = loadPath(path);
  ASSERT_EQ(whole.rc, 0);
  const uint64_t queries = fake.cancelQueries();
  ASSERT_GT(queries, 4u);  // the load, the counting pass and the walk each ask
  for (uint64_t at : {uint64_t{1}, queries}) {
    SCOPED_TRACE(at);
    fake.reset();
    fake.cancelAtQuery(at, 0x410A);
    const LoadResult r = loadPath(path);
    EXPECT_EQ(r.rc, 1);
    if (at == 1) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.err, "XML document loaded successfully\n");
      EXPECT_LT(r.out.size(), whole.out.size());
    }
  }
  fake.reset();
}

// Ctrl-C while one large file is walked: the walk itself looks for the
// cancel every few thousand nodes and stops, rather than walking the rest.
TEST_F(LoadingTest, ACancelDuringTheWalkOfOneLargeFileStopsTheWalk) {
  std::string rows;
  for (int i = 0; i < 50000; ++i) rows += "<row n='1'>0.5</row>";
  const std::string path =
      writeFile("large.xml", "<linLogModel title='L'><matrix>" + rows + "</matrix></linLogModel>");
  support::RecordingSyncManager& fake = support::RecordingSyncManager::instance();
  // Cancels once the walk has reached its hundredth node.
  struct CancelPartWay final : WalkObserver {
    void reached(WalkPart, const xmldom::Node&, std::string_view) override {
      if (++reachedNodes == 100) support::RecordingSyncManager::instance().cancelNow(0x410A);
    }
    size_t reachedNodes = 0;
  } observer;
  fake.reset();
  context_.walkObserver = &observer;
  const LoadResult r = loadPath(path);
  context_.walkObserver = nullptr;
  fake.reset();
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "XML document loaded successfully\n");
  EXPECT_GE(observer.reachedNodes, 100u);
  EXPECT_LT(observer.reachedNodes, 10000u) << "the walk went on after the cancel";
}

struct CountCase {
  const char* xml;
  uint16_t vars, pages, rows;
};

TEST_F(LoadingTest, CountsVarRowAndPageInsidePages) {
  const CountCase cases[] = {
      // "var" and "row" count anywhere, also where the extraction walk never goes.
      {"<m><var/><x><var/></x><description><var><var/></var></description></m>", 4, 0, 0},
      {"<m><matrix><row/><row/></matrix><author><row/></author><row/></m>", 0, 0, 4},
      // "page" counts only below "pages", at any depth.
      {"<m><page/><pages><page/><g><h><page/></h></g></pages><page/></m>", 0, 2, 0},
      // A sibling of "pages" keeps its parent's flag.
      {"<m><pages/><page/><pages><x/></pages><q><page/></q></m>", 0, 0, 0},
      {"<pages><pages><page/></pages><page/></pages>", 0, 2, 0},
      // Names are compared whole and case-sensitively.
      {"<m><Var/><VAR/><vars/><Row/><pages><PAGE/><Page/><pagex/></pages></m>", 0, 0, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.xml);
    ASSERT_EQ(load(c.xml).rc, 0);
    const PendingModel& pending = context_.pending;
    EXPECT_EQ(pending.counts.variableCount, c.vars);
    EXPECT_EQ(pending.counts.pageCount, c.pages);
    EXPECT_EQ(pending.counts.rowCount, c.rows);
    EXPECT_EQ(pending.variableTotal, c.vars);
    EXPECT_EQ(pending.pageTotal, c.pages);
    EXPECT_EQ(pending.rowTotal, c.rows);
    EXPECT_EQ(pending.variables.size(), c.vars);
    EXPECT_EQ(pending.pages.size(), c.pages);
    EXPECT_EQ(pending.matrixRows.size(), c.rows);
  }
}

TEST_F(LoadingTest, CountsWrapAt65536WhileTotalsAndSlotsStaySound) {
  std::string xml = "<linLogModel t=\"M\"><variables>";
  for (int i = 0; i < 65537; ++i) xml += "<var><input>continuous</input></var>";
  xml += "</variables><pages><page n=\"1\">P</page></pages></linLogModel>";
  ASSERT_EQ(load(xml).rc, 0);
  const PendingModel& pending = context_.pending;
  EXPECT_EQ(pending.counts.variableCount, 1);
  EXPECT_EQ(pending.variableTotal, 65537u);
  EXPECT_EQ(pending.pageTotal, 1u);
  // Only the counted slot is filled; the variables beyond it have no room,
  // though the walk met every one of them.
  EXPECT_EQ(pending.variablesReached, 65537u);
  ASSERT_EQ(pending.variables.size(), 1u);
  EXPECT_EQ(pending.variablesFilled, 1);
  EXPECT_EQ(pending.variables[0]->variableNumber, 1);
  EXPECT_EQ(pending.pagesFilled, 1);
}

TEST_F(LoadingTest, SecondFileStartsFromFreshCountsAndRecords) {
  ASSERT_EQ(load("<linLogModel a='x'><variables><var><values>a;b</values></var><var/></variables>"
                 "<matrix><row n='1'>1</row></matrix><betas><beta>1</beta></betas></linLogModel>",
                 1)
                .rc,
            0);
  ASSERT_EQ(context_.pending.counts.valueItemCount, 2);

  ASSERT_EQ(load("<other><var/></other>", 2).rc, 0);
  const PendingModel& pending = context_.pending;
  EXPECT_EQ(pending.counts.variableCount, 1);
  EXPECT_EQ(pending.counts.rowCount, 0);
  EXPECT_EQ(pending.counts.valueItemCount, 1);  // the new var's one empty item
  EXPECT_EQ(pending.variablesFilled, 1);
  EXPECT_EQ(pending.rowsFilled, 0);
  EXPECT_TRUE(pending.matrixRows.empty());
  ASSERT_EQ(pending.valueItems.size(), 1u);
  EXPECT_EQ(pending.valueItems[0]->valueListId, 201);
  EXPECT_FALSE(pending.model->title.has_value());
  EXPECT_FALSE(pending.model->betas.has_value());
}

TEST_F(LoadingTest, DocumentWithoutModelElementsGivesABareModelRecord) {
  LoadResult r = load("<root><other>text</other><!-- note --></root>", 7);
  ASSERT_EQ(r.rc, 0);
  const PendingModel& pending = context_.pending;
  ASSERT_NE(pending.model, nullptr);
  const ModelRecord& m = *pending.model;
  EXPECT_EQ(m.modelNumber, 7);
  EXPECT_EQ(m.pageCount, 0);
  EXPECT_EQ(m.showCI, 0);
  EXPECT_EQ(m.reserved, 0);
  for (const Text* text :
       {&m.title, &m.mse, &m.description, &m.betas, &m.author, &m.date, &m.outcome}) {
    EXPECT_FALSE(text->has_value());
  }
  EXPECT_TRUE(pending.pages.empty());
  EXPECT_TRUE(pending.variables.empty());
  EXPECT_TRUE(pending.matrixRows.empty());
  EXPECT_TRUE(pending.valueItems.empty());
  EXPECT_EQ(r.out, "#document\nroot\nother\n#text\n#comment\n");
}

// The host sends both streams to one trace log, where standard output is
// fully buffered: each parse result must still follow the previous file's
// trace.
TEST_F(LoadingTest, ParseResultFollowsThePreviousTraceInASharedLog) {
  std::string good = writeFile("good.xml", "<other/>");
  std::string bad = writeFile("bad.xml", "<other>");
  std::string logPath = (dir_ / "trace.log").string();
  std::fflush(stdout);
  std::fflush(stderr);
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(log, 0);
  int savedOut = ::dup(STDOUT_FILENO);
  int savedErr = ::dup(STDERR_FILENO);
  ::dup2(log, STDOUT_FILENO);
  ::dup2(log, STDERR_FILENO);
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  int rcGood = loadModelFile(context_, good.c_str(), 1);
  int rcBad = loadModelFile(context_, bad.c_str(), 2);
  std::fflush(stdout);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  ::close(log);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  EXPECT_EQ(rcGood, 0);
  EXPECT_EQ(rcBad, 1);
  EXPECT_THAT(testsupport::readFile(logPath),
              StartsWith("XML document loaded successfully\n#document\nother\nNo element found\n"));
}

// Workers that load a list's files ahead also walk those of 16 KiB or more,
// before the list's walk knows each file's model number: what the list's
// walk gets is what it would have made itself, trace, parse results and
// records numbered as it numbers them, past a missing and a broken file
// that take no number.
TEST_F(LoadingTest, FilesWalkedAheadGiveTheListsOwnTraceAndRecords) {
  const std::string padding = "<!-- " + std::string(20000, 'x') + " -->";
  const auto model = [&](int n, bool large) {
    return "<linLogModel title='m" + std::to_string(n) + "'><variables>" +
           "<var><name>a</name><page>1</page><type>categorical</type>"
           "<input>pulldown</input><values>x;y</values><encoding>0;1</encoding></var>"
           "<var><name>b</name><page>1</page><type>continuous</type>"
           "<input>continuous</input></var></variables>"
           "<pages><page n='1'>P</page></pages><matrix><row n='1'>1;2</row></matrix>"
           "<betas><beta>1</beta></betas>" +
           (large ? padding : "") + "</linLogModel>";
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 9; ++i)
    paths.push_back(writeFile("m" + std::to_string(i) + ".xml", model(i, i % 3 != 2)));
  paths.insert(paths.begin() + 2, (dir_ / "absent.xml").string());
  paths.insert(paths.begin() + 5, writeFile("broken.xml", "<linLogModel>" + padding));
  // What the list's walk holds after each file: its printing and records.
  const auto walkList = [&](const char* workers) {
    ::setenv("ORVEND_LOAD_WORKERS", workers, 1);
    expectModelFiles(context_, paths);
    std::vector<std::string> seen;
    uint16_t modelNumber = 1;
    for (const std::string& path : paths) {
      LoadResult r = loadPath(path, modelNumber);
      std::string text = r.err + r.out + "rc " + std::to_string(r.rc);
      if (r.rc == 0) {
        const PendingModel& p = context_.pending;
        text += " model " + std::to_string(p.model->modelNumber);
        for (const auto& v : p.variables)
          text += " var " + std::to_string(v->modelNumber) + "/" + std::to_string(v->valueListId);
        for (const auto& item : p.valueItems) text += " item " + std::to_string(item->valueListId);
        for (const auto& page : p.pages) text += " page " + std::to_string(page->modelNumber);
        for (const auto& row : p.matrixRows) text += " row " + std::to_string(row->modelNumber);
        ++modelNumber;
      }
      seen.push_back(text);
    }
    endModelFiles();
    ::unsetenv("ORVEND_LOAD_WORKERS");
    resetPendingModel(context_.pending);
    return seen;
  };
  const std::vector<std::string> sequential = walkList("0");
  ASSERT_EQ(sequential.size(), paths.size());
  EXPECT_THAT(sequential[3],
              HasSubstr(" model 3 var 3/301 var 3/0 item 301 item 301 page 3 row 3"));
  EXPECT_EQ(walkList("3"), sequential);
}

}  // namespace
}  // namespace orvend::test
