// The extraction walk over the model's own elements: what each branch
// traces and what it stores in the ModelRecord, pages and matrix rows.
#include <gtest/gtest.h>

#include <optional>

#include "ReaderTestSupport.h"
#include "transfer/ModelTables.h"

namespace orvend::test {
namespace {

using ModelElementsTest = ReaderTest;

TEST_F(ModelElementsTest, EachBranchTracesItsLine) {
  struct Case {
    const char* xml;
    const char* trace;
  } cases[] = {
      {"<linLogModel title=\"T\"/>", "#document\n1.  linLogModel Name:title Text:T \n"},
      {"<m><description>D</description><author>A</author><date>1</date><outcome>O</outcome>"
       "<MSE>0.5</MSE><displayCI>No</displayCI></m>",
       "#document\nm\n2.  description Text:D \n3.  author Text:A \n4.  date Text:1 \n"
       "5.  outcome Text:O \n11.  MSE Text:0.5 \n9.  displayCI Text:No \n"},
      // A page, a beta and a row each make one line: attribute part, then text part.
      {"<pages><page number=\"1\">P</page></pages>",
       "#document\n7.  pages Structure: \n    page Name:number Num:1     Name:P \n"},
      {"<betas><beta k=\"v\">0.5</beta></betas>",
       "#document\n8.  betas Structure: \n    beta Name:k Text:v     Value:0.5 \n"},
      {"<matrix><row n=\"2\">1;2</row></matrix>",
       "#document\n10.  matrix Structure \n    row Name:n Text:2     Values:1;2 \n"},
      {"<variables><var/></variables>",
       "#document\n6.  variables Structure: \n    OneVariable: \n\n"},
      // Handled elements hide their children; other names, in any case, are
      // printed and descended into, non-element nodes included.
      {"<m><description>D<var/><author>x</author></description><mse>x<!--c--></mse></m>",
       "#document\nm\n2.  description Text:D \nmse\n#text\n#comment\n"},
      // The console shows UTF-8: a node name whole, a text as its Windows-1252
      // form (Omega, outside the code page, became '?').
      {"<Gr\xC3\xB6\xC3\x9F"
       "e><\xCE\xA9/><author>\xCE\xA9\xE2\x82\xAC</author></Gr\xC3\xB6\xC3\x9F"
       "e>",
       "#document\nGr\xC3\xB6\xC3\x9F"
       "e\n\xCE\xA9\n3.  author Text:?\xE2\x82\xAC \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    LoadResult r = load(c.xml);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, c.trace);
  }
}

TEST_F(ModelElementsTest, TitleIsTheLastAttributesValue) {
  struct Case {
    const char* xml;
    std::optional<std::string> title;
  } cases[] = {
      {"<linLogModel title=\"One\"/>", "One"},
      {"<linLogModel a=\"1\" b=\"Second\"/>", "Second"},
      {"<linLogModel/>", ""},  // nothing read: the empty work text is stored
      {"<x/>", std::nullopt},
      {"<linLogModel t=\"A\"><linLogModel t=\"B\"/></linLogModel>", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ASSERT_EQ(load(c.xml).rc, 0);
    EXPECT_EQ(model().title, c.title);
  }
}

TEST_F(ModelElementsTest, LaterTextElementsReplaceEarlierOnes) {
  ASSERT_EQ(load("<m><description>first</description><x><description>second</description></x>"
                 "<author>a1</author><author>a2</author><MSE>1</MSE><MSE>2</MSE>"
                 "<outcome>o</outcome><outcome><b>nested</b></outcome></m>")
                .rc,
            0);
  EXPECT_EQ(model().description, "second");
  EXPECT_EQ(model().author, "a2");
  EXPECT_EQ(model().mse, "2");
  EXPECT_EQ(model().outcome, "");  // a first child that is not text leaves the empty work text
  EXPECT_FALSE(model().date.has_value());
}

TEST_F(ModelElementsTest, BetasJoinInDocumentOrder) {
  struct Case {
    const char* xml;
    std::optional<std::string> betas;
  } cases[] = {
      {"<betas><beta>1.5</beta><beta>-0.2</beta><beta>3</beta></betas>", "1.5;-0.2;3"},
      {"<betas><beta/><beta>2</beta><beta>3</beta></betas>", "2;3"},
      {"<betas><beta>1</beta><beta></beta><beta>3</beta></betas>", "1;;3"},
      {"<m><betas><beta>1</beta></betas><betas><beta>2</beta></betas></m>", "2"},
      {"<m><beta>7</beta><betas/></m>", std::nullopt},
      {"<m><beta>7</beta><beta>8</beta></m>", "7;8"},
      {"<betas><beta>1</beta><group><beta>2</beta></group></betas>", "1;2"},
      // The text goes into the work text holding the attribute's name.
      {"<betas><beta n=\"a\"><i>9</i></beta></betas>", "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ASSERT_EQ(load(c.xml).rc, 0);
    EXPECT_EQ(model().betas, c.betas);
  }
}

TEST_F(ModelElementsTest, ShowCIOnlyForExactlyYes) {
  struct Case {
    const char* xml;
    uint8_t showCI;
  } cases[] = {
      {"<displayCI>Yes</displayCI>", 1},
      {"<displayCI>yes</displayCI>", 0},
      {"<displayCI>YES</displayCI>", 0},
      {"<displayCI>Yes </displayCI>", 0},
      {"<displayCI>No</displayCI>", 0},
      {"<m/>", 0},
      {"<m><displayCI>Yes</displayCI><displayCI>No</displayCI></m>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ASSERT_EQ(load(c.xml).rc, 0);
    EXPECT_EQ(model().showCI, c.showCI);
  }
}

TEST_F(ModelElementsTest, PageAndRowNumbersAreTheLeadingDecimalsLow16Bits) {
  struct Case {
    const char* attribute;
    uint16_t number;
  } cases[] = {
      {"12abc", 12}, {"abc", 0}, {"70000", 4464}, {"-1", 65535},
      {" \t+7", 7},  {"", 0},    {"- 3", 0},      {"4294967297", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    std::string a = c.attribute;
    ASSERT_EQ(load("<m><pages><page n=\"" + a + "\">P</page></pages><matrix><row n=\"" + a +
                   "\">R</row></matrix></m>")
                  .rc,
              0);
    const PendingModel& pending = context_.pending;
    ASSERT_EQ(pending.pagesFilled, 1);
    ASSERT_EQ(pending.rowsFilled, 1);
    EXPECT_EQ(pending.pages[0]->number, c.number);
    EXPECT_EQ(pending.matrixRows[0]->number, c.number);
  }
}

TEST_F(ModelElementsTest, PagesAndRowsFillTheirSlotsInDocumentOrder) {
  LoadResult r = load(
      "<linLogModel t=\"M\"><page n=\"9\">Outside</page><pages><page n=\"3\">C</page>"
      "<page n=\"1\">A</page><page number=\"2\"><b/>x</page></pages>"
      "<matrix><row n=\"1\"><!--c--></row><row>plain</row></matrix>"
      "<description><row n=\"5\">hidden</row></description></linLogModel>",
      2);
  ASSERT_EQ(r.rc, 0);
  const PendingModel& pending = context_.pending;
  EXPECT_EQ(model().pageCount, 3);
  // The page outside "pages" is traced but has no slot of its own.
  EXPECT_NE(r.out.find("    page Name:n Num:9     Name:Outside \n"), std::string::npos);
  ASSERT_EQ(pending.pagesFilled, 3);
  EXPECT_EQ(pending.pages[0]->text, "C");
  EXPECT_EQ(pending.pages[1]->text, "A");
  EXPECT_EQ(pending.pages[2]->text, "number");  // a nested first child: the attribute's name
  EXPECT_EQ(pending.pages[2]->number, 2);
  for (const auto& page : pending.pages) EXPECT_EQ(page->modelNumber, 2);

  // Three rows counted, two reached: the one inside "description" stays empty.
  ASSERT_EQ(pending.matrixRows.size(), 3u);
  ASSERT_EQ(pending.rowsFilled, 2);
  EXPECT_EQ(pending.matrixRows[0]->text, "c");
  EXPECT_EQ(pending.matrixRows[1]->text, "plain");
  EXPECT_EQ(pending.matrixRows[1]->number, 0);  // no attribute
  EXPECT_EQ(pending.matrixRows[2], nullptr);
}

}  // namespace
}  // namespace orvend::test
