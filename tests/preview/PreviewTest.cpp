// The HTML preview as a string: texts escaped, each problem beside the part
// of the model it is about, and the --html option of orvend-inspect and
// orvend-check. What a browser makes of the page is browser-test.mjs's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HandheldSets.h"
#include "check/CheckCommand.h"
#include "inspect/HtmlPreview.h"
#include "inspect/InspectCommand.h"
#include "inspect/Inspection.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

using inspect::htmlEscaped;

const std::string kProblems = ORVEND_SOURCE_DIR "/tests/preview/problems/";

inspect::HandheldImage imageOf(const previewtest::Databases& dbs) {
  inspect::HandheldImage image;
  image.fromFolder = true;
  image.source = "hh";
  for (size_t i = 0; i < dbs.size(); ++i) image.databases[i] = inspect::LoadedDatabase{"", dbs[i]};
  return image;
}

std::string pageOf(const previewtest::Databases& dbs) {
  const inspect::Inspection inspection = inspect::inspectHandheld(imageOf(dbs));
  return inspect::renderHtmlPreview({"Models on hh", "hh", {}, "problem"}, inspection,
                                    inspect::notesOfProblems(inspection));
}

// The part of html from the element that opens with open to the end of the
// first `close` after it; "" when there is none.
std::string part(const std::string& html, const std::string& open, const std::string& close) {
  const size_t start = html.find(open);
  if (start == std::string::npos) return {};
  const size_t end = html.find(close, start);
  return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST(HtmlEscaped, MarkupInvalidBytesAndControlsNeverReachThePage) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"Gr\xc3\xb6\xc3\x9f" "e", "Gr\xc3\xb6\xc3\x9f" "e"},           // UTF-8 stays
      {"x\xff" "y", "x\xef\xbf\xbdy"},                                 // not UTF-8
      {"\xc3", "\xef\xbf\xbd"},                                        // cut short
      {"a\x01" "b\x7f", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},              // C0 and DEL
      {"\xc2\x85", "\xef\xbf\xbd"},                                    // C1
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},        // a surrogate
      {"tab\tline\n", "tab\tline\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlEscaped(c.in), c.out) << c.in;
}

TEST(InspectPreview, ModelTextsShowAsTextAndThePageLoadsNothing) {
  const std::string html = pageOf(previewtest::damagedSet());
  EXPECT_EQ(lower(html).find("<script"), std::string::npos);
  EXPECT_EQ(lower(html).find("<img"), std::string::npos);
  EXPECT_EQ(lower(html).find("<svg"), std::string::npos);
  EXPECT_NE(html.find("yes&lt;/label&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find("Risk &lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x"),
            std::string::npos);
  EXPECT_NE(html.find("Gr\xc3\xb6\xc3\x9f" "e (cm)"), std::string::npos);  // from Windows-1252
  const std::string csp = part(html, "Content-Security-Policy", "/>");
  EXPECT_NE(csp.find("default-src 'none'; style-src 'sha256-"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
}

TEST(InspectPreview, EachProblemStandsBesideThePartItIsAbout) {
  const std::string html = pageOf(previewtest::damagedSet());
  // The variable on a page the model does not have: among those on no page.
  const std::string noPage = part(html, "id=\"m1-nopage\"", "</section>");
  EXPECT_NE(noPage.find("Smoker"), std::string::npos);
  EXPECT_NE(part(noPage, "id=\"m1-v3\"", "</div>").find("is on page 9"), std::string::npos);
  // The range label that is not one, named on its variable with its choice.
  const std::string cholesterol = part(html, "id=\"m1-v2\"", "</div>");
  EXPECT_NE(cholesterol.find("choice 2"), std::string::npos) << cholesterol;
  EXPECT_NE(cholesterol.find("labelled &quot;200 to 240&quot;"), std::string::npos);
  // The label without a code, said so.
  EXPECT_NE(part(html, "id=\"m1-v3\"", "</div>").find("no code"), std::string::npos);
  // The model's own: between its heading and its fields.
  EXPECT_NE(part(html, "id=\"m1-t\"", "<dl").find("pageCount 3"), std::string::npos);
  // Records that join no model: on the set.
  const std::string set = part(html, "id=\"set-notes\"", "</section>");
  EXPECT_NE(set.find("belongs to no variable"), std::string::npos) << set;
  EXPECT_NE(set.find("Orvend-Th02 record 2"), std::string::npos) << set;
  // The matrix value that is not a number is hatched, the missing one blank.
  const std::string heat = part(html, "id=\"m1-heat\"", "</table>");
  EXPECT_NE(heat.find("class=\"nan\" title=\"row 2, column 3: abc\""), std::string::npos);
  EXPECT_NE(heat.find("class=\"gap\""), std::string::npos);
}

TEST(InspectPreview, TheLargeModelIsOneCellPerValue) {
  const std::string html = pageOf(previewtest::largeSet());
  const std::string heat = part(html, "id=\"m1-heat\"", "</table>");
  size_t cells = 0, diagonal = 0;
  for (size_t at = heat.find("<td"); at != std::string::npos; at = heat.find("<td", at + 1)) {
    ++cells;
    const std::string cls = heat.substr(at, heat.find('>', at) - at);
    diagonal += cls.find(" d\"") != std::string::npos;
  }
  EXPECT_EQ(cells, 100u * 100u);
  EXPECT_EQ(diagonal, 100u);
  EXPECT_NE(html.find("<table class=\"heat dense\" id=\"m1-heat\""), std::string::npos);
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome inspectRun(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = inspect::runInspect(args, out, err);
  return {status, out.str(), err.str()};
}

Outcome checkRun(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = check::runCheck(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(InspectHtmlOption, WritesThePageBesideTheReportOrInsteadOfIt) {
  testsupport::TempFolder tmp("preview");
  const std::string folder = tmp.file("hh");
  ASSERT_TRUE(previewtest::writeHandheldFolder(folder, previewtest::damagedSet()));
  const std::string page = tmp.file("preview.html");

  const Outcome both = inspectRun({"--html", page, folder});
  EXPECT_EQ(both.status, inspect::kExitProblems) << both.err;
  EXPECT_NE(both.out.find("problems:"), std::string::npos);
  const std::string html = testsupport::readFile(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("Models on the handheld in " + folder), std::string::npos);

  const Outcome alone = inspectRun({"--html=-", "--json", folder});
  EXPECT_EQ(alone.status, inspect::kExitProblems);
  EXPECT_EQ(alone.out, html);

  const Outcome unwritable = inspectRun({"--html", tmp.file("no/such/folder/p.html"), folder});
  EXPECT_EQ(unwritable.status, inspect::kExitBadInput);
  EXPECT_NE(unwritable.err.find("cannot write " + tmp.file("no/such/folder/p.html")),
            std::string::npos)
      << unwritable.err;
}

// What is at the path already keeps its kind: a link still points at the
// page, a FIFO (as /dev/stdout may be) is written into, a folder is refused.
TEST(InspectHtmlOption, WritesThroughALinkOrAFifoAndNeverReplacesThem) {
  testsupport::TempFolder tmp("preview");
  const std::string folder = tmp.file("hh");
  ASSERT_TRUE(previewtest::writeHandheldFolder(folder, previewtest::largeSet()));
  const std::string page = tmp.file("page.html");
  testsupport::writeFile(page, "old");
  ASSERT_EQ(symlink("page.html", tmp.file("link.html").c_str()), 0);
  EXPECT_EQ(inspectRun({"--html", tmp.file("link.html"), folder}).status, inspect::kExitClean);
  struct stat info;
  ASSERT_EQ(lstat(tmp.file("link.html").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  const std::string html = testsupport::readFile(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);

  const std::string fifo = tmp.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = testsupport::readFile(fifo); });
  EXPECT_EQ(inspectRun({"--html", fifo, folder}).status, inspect::kExitClean);
  reader.join();
  EXPECT_EQ(read, html);
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  const Outcome toFolder = inspectRun({"--html", folder, folder});
  EXPECT_EQ(toFolder.status, inspect::kExitBadInput);
  EXPECT_NE(toFolder.err.find("it is a folder"), std::string::npos) << toFolder.err;
}

TEST(CheckHtmlOption, ShowsWhatASyncWouldWriteWithEachFindingInPlace) {
  testsupport::TempFolder tmp("preview");
  const std::string page = tmp.file("check.html");
  const Outcome run = checkRun({"--html", page, kProblems + "warnings.xml",
                            kProblems + "not-well-formed.xml"});
  EXPECT_EQ(run.status, check::kExitProblems) << run.err;
  EXPECT_NE(run.out.find("[unknown-word]"), std::string::npos);  // the findings still print
  const std::string html = testsupport::readFile(page);
  EXPECT_NE(html.find("Risk &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // The file a sync skips is said at the top and its error on the set.
  EXPECT_NE(html.find("not-well-formed.xml would not reach the handheld"), std::string::npos);
  EXPECT_NE(part(html, "id=\"set-notes\"", "</section>").find("[parse-error]"),
            std::string::npos);
  // Each finding beside its part: model, page, variable, matrix row.
  EXPECT_NE(part(html, "id=\"m1-t\"", "<dl").find("[display-ci]"), std::string::npos);
  EXPECT_NE(part(html, "id=\"m1-p2\"", "</h4>\n<ul").size(), 0u);
  EXPECT_NE(part(html, "id=\"m1-p2\"", "</section>").find("[bad-number]"), std::string::npos);
  EXPECT_NE(part(html, "id=\"m1-v2\"", "</div>").find("[unknown-word]"), std::string::npos);
  const std::string smoker = part(html, "id=\"m1-v3\"", "</div>");
  EXPECT_NE(smoker.find("[page-not-found]"), std::string::npos) << smoker;
  EXPECT_NE(smoker.find("[values-short]"), std::string::npos) << smoker;
  EXPECT_NE(part(html, "<h3>Matrix</h3>", "<p class").find(" row 2 · "), std::string::npos);
}

TEST(CheckHtmlOption, AModelListIsNoModelFile) {
  testsupport::TempFolder tmp("preview");
  const std::string list = tmp.file("XMLFiles.txt");
  testsupport::writeFile(list, kProblems + "warnings.xml\n" + kProblems +
                                   "not-well-formed.xml\n\n" + kProblems + "unread.xml\n");
  const Outcome run = checkRun({"--html=-", "--list", list});
  EXPECT_EQ(run.status, check::kExitProblems) << run.err;
  EXPECT_NE(run.out.find("<h1>Models a HotSync would write, from 2 files of " + list + "</h1>"),
            std::string::npos);
  EXPECT_EQ(run.out.find(list + " would not reach"), std::string::npos);
  EXPECT_NE(run.out.find("not-well-formed.xml would not reach"), std::string::npos);
  EXPECT_NE(part(run.out, "id=\"set-notes\"", "</section>").find("[list-not-read]"),
            std::string::npos);
}

}  // namespace
