// orvend-check run in process over small model files, each made to show
// one fault: the finding's code and the line it names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "check/CheckCommand.h"
#include "check/ModelCheck.h"
#include "check/NearestName.h"
#include "check/NumberText.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

using check::Finding;
using check::Severity;

// A model around body: line 1 the declaration, line 2 the linLogModel start
// tag, body from line 3 on.
std::string model(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<linLogModel title=\"T\">\n" + body + "</linLogModel>\n";
}

// A page 1 for the variables that name it.
const std::string kPage = "<pages><page number=\"1\">P</page></pages>\n";  // line 3

// Checks one file with a ModelCheck of its own, since a ModelCheck carries what earlier files
// loaded into the limits for later ones. The FileSummary is dropped; tests that need it, or
// several files under one checker, call checkModelFile themselves.
std::vector<Finding> checkOne(const std::string& path) {
  std::vector<Finding> findings;
  check::ModelCheck check;
  check.checkModelFile(path, &findings);
  return findings;
}

std::string describe(const std::vector<Finding>& findings) {
  std::string all;
  for (const Finding& f : findings) {
    all += std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.code + " " +
           f.message + "\n";
  }
  return all;
}

// One row of the fault table: the file's whole text and the one finding it must lead to. name
// becomes the end of the test's name, where GoogleTest takes only letters, digits and underscores
// and no name twice.
struct BadModel {
  const char* name;
  std::string text;
  const char* code;
  // Counted from 1 over the whole text, so a row built with model() has its body from 3. 0 stands
  // for a finding about the file as a whole, as when no linLogModel is found or the file is
  // refused.
  int32_t line;
  Severity severity = Severity::Warning;
};

class BadModelTest : public ::testing::TestWithParam<BadModel> {};

// Writes the row's text to a file, checks it and looks for the expected code on the expected line.
// Other findings are let through, so a row may raise more than its own; it does not show that its
// fault is reported just once.
TEST_P(BadModelTest, FindsTheFaultWhereItIs) {
  const BadModel& bad = GetParam();
  testsupport::TempFolder folder("orvend-check");
  const std::string path = folder.file("model.xml");
  testsupport::writeFile(path, bad.text);
  const std::vector<Finding> findings = checkOne(path);
  bool found = false;
  for (const Finding& f : findings) {
    if (f.code == bad.code && f.line == bad.line) {
      found = true;
      EXPECT_EQ(f.severity, bad.severity) << f.message;
      EXPECT_EQ(f.file, path);
      EXPECT_FALSE(f.message.empty());
    }
  }
  EXPECT_TRUE(found) << "no " << bad.code << " on line " << bad.line << " among:\n"
                     << describe(findings);
}

const std::string kVar = "<type>categorical</type><input>pulldown</input><page>1</page>";

INSTANTIATE_TEST_SUITE_P(
    Faults, BadModelTest,
    ::testing::Values(
        BadModel{"typo_suggests", model("<variables>\n<varr><name>a</name></varr>\n</variables>\n"),
                 "unknown-element", 4},
        BadModel{"case_typo", model("<Description>x</Description>\n"), "unknown-element", 3},
        BadModel{"unknown_with_text", model(kPage + "<var><unit>cm</unit>" + kVar + "</var>\n"),
                 "unknown-element", 4},
        BadModel{"var_child_outside_var", model("<name>x</name>\n"), "misplaced-element", 3},
        BadModel{"model_element_inside_var",
                 model(kPage + "<var>\n<author>x</author><values>a</values><encoding>1</encoding>" +
                       kVar + "</var>\n"),
                 "misplaced-element", 5},
        BadModel{"page_outside_pages", model("<page number=\"1\">P</page>\n"), "misplaced-element",
                 3},
        BadModel{"var_inside_description", model("<description>d<var/></description>\n"),
                 "unreached-element", 3},
        BadModel{"text_after_element", model("<author>a<b>b</b>c</author>\n"), "text-cut", 3},
        BadModel{"comment_first", model("<date><!-- when -->2004</date>\n"), "comment-as-text", 3},
        BadModel{"element_first", model("<pages><page number=\"1\"><b>P</b></page></pages>\n"),
                 "attribute-name-stored", 3, Severity::Error},
        BadModel{"element_first_in_author", model("<author><b>A</b></author>\n"), "no-text", 3},
        BadModel{"empty_page_stores_number", model("<pages>\n<page number=\"1\"></page></pages>\n"),
                 "attribute-name-stored", 4, Severity::Error},
        BadModel{"empty_beta_stores_term",
                 model("<betas>\n<beta term=\"smoker\"></beta></betas>\n"),
                 "attribute-name-stored", 4, Severity::Error},
        BadModel{"row_of_an_element", model("<matrix>\n<row n=\"1\"><v>1</v></row></matrix>\n"),
                 "attribute-name-stored", 4, Severity::Error},
        BadModel{"unshowable_label",
                 model(kPage + "<var>" + kVar + "\n<values>\u2264 50;50 \u2264</values>"
                               "<encoding>1;2</encoding></var>\n"),
                 "unshowable-character", 5},
        BadModel{"labels_shown_alike",
                 model(kPage + "<var>" + kVar + "\n<values>\u2264 50 years;\u2265 50 years</values>"
                               "<encoding>1;2</encoding></var>\n"),
                 "same-label", 5, Severity::Error},
        BadModel{"unshowable_title", "<linLogModel title=\"\u03b1 risk\">\n</linLogModel>\n",
                 "unshowable-character", 1},
        BadModel{"attribute_on_var",
                 model(kPage + "<var name=\"x\"><values>a</values><encoding>1</encoding>" + kVar +
                       "</var>\n"),
                 "ignored-attribute", 4},
        BadModel{"title_not_last", "<?xml version=\"1.0\"?>\n<linLogModel title=\"T\" version=\"2\">\n</linLogModel>\n",
                 "extra-attributes", 2},
        BadModel{"no_title", "<linLogModel>\n</linLogModel>\n", "no-title", 1},
        BadModel{"no_model", "<html><body>x</body></html>\n", "no-model", 0},
        BadModel{"empty_model", "<?xml version=\"1.0\"?>\n<linLogModel title=\"\">\n<author>A</author>\n</linLogModel>\n",
                 "no-model", 2},
        BadModel{"second_description", model("<description>a</description>\n<description>b</description>\n"),
                 "repeated-element", 4},
        BadModel{"second_betas", model("<betas><beta>1</beta></betas>\n<betas><beta>2</beta></betas>\n"),
                 "repeated-element", 4},
        BadModel{"second_name_in_var",
                 model(kPage + "<var><name>a</name>\n<name>b</name><input>continuous</input>"
                               "<page>1</page></var>\n"),
                 "repeated-element", 5},
        BadModel{"display_ci_case", model("<displayCI>yes</displayCI>\n"), "display-ci", 3},
        BadModel{"unknown_type_word",
                 model(kPage + "<var>\n<type>Categorical</type><input>continuous</input>"
                               "<page>1</page></var>\n"),
                 "unknown-word", 5},
        BadModel{"unknown_input_word",
                 model(kPage + "<var>\n<input>pull down</input><page>1</page>"
                               "<values>a</values><encoding>1</encoding></var>\n"),
                 "unknown-word", 5},
        BadModel{"page_not_among_pages",
                 model(kPage + "<var><input>continuous</input>\n<page>2</page></var>\n"),
                 "page-not-found", 5},
        BadModel{"no_page", model(kPage + "<var><input>continuous</input></var>\n"),
                 "page-not-found", 4},
        BadModel{"duplicate_page",
                 model("<pages><page number=\"1\">a</page>\n<page number=\"1\">b</page></pages>\n"),
                 "duplicate-page", 4},
        BadModel{"page_number_not_a_number",
                 model("<pages>\n<page number=\"2x\">a</page></pages>\n"), "bad-number", 4},
        BadModel{"page_number_wraps", model("<pages>\n<page number=\"70000\">a</page></pages>\n"),
                 "bad-number", 4},
        BadModel{"variable_page_not_a_number",
                 model(kPage + "<var><input>continuous</input>\n<page>one</page></var>\n"),
                 "bad-number", 5},
        BadModel{"values_short",
                 model(kPage + "<var>" + kVar + "\n<values>a</values><encoding>1;2;3</encoding></var>\n"),
                 "values-short", 5},
        BadModel{"cut_points_short",
                 model(kPage + "<var><type>categorized</type><input>pulldown</input><page>1</page>\n"
                               "<values>10</values><encoding>1;2;3</encoding></var>\n"),
                 "values-short", 5},
        BadModel{"values_surplus",
                 model(kPage + "<var>" + kVar + "\n<values>a;b;c</values><encoding>1;2</encoding></var>\n"),
                 "values-surplus", 5},
        BadModel{"no_encoding", model(kPage + "<var>" + kVar + "<values>a</values></var>\n"),
                 "value-list", 4},
        BadModel{"values_too_long",
                 model(kPage + "<var>" + kVar + "\n<values>" + std::string(1000, 'v') +
                       "</values><encoding>1</encoding></var>\n"),
                 "text-too-long", 5},
        BadModel{"values_on_continuous",
                 model(kPage + "<var><input>continuous</input><page>1</page>\n<values>a</values></var>\n"),
                 "unused-value-list", 5},
        BadModel{"nested_var",
                 model(kPage + "<var><input>continuous</input><page>1</page>\n<var/></var>\n"),
                 "nested-var", 5},
        BadModel{"matrix_rows_do_not_fit",
                 model("<betas><beta>1</beta><beta>2</beta></betas>\n<matrix><row n=\"1\">1;2</row>"
                       "</matrix>\n"),
                 "matrix-size", 4},
        BadModel{"matrix_row_too_short",
                 model("<betas><beta>1</beta><beta>2</beta></betas>\n<matrix><row n=\"1\">1;2</row>\n"
                       "<row n=\"2\">1</row></matrix>\n"),
                 "matrix-size", 5},
        BadModel{"duplicate_row",
                 model("<matrix><row n=\"1\">1</row>\n<row n=\"1\">1</row></matrix>\n"),
                 "duplicate-row", 4},
        BadModel{"malformed", model("<author>a</autor>\n"), "parse-error", 3, Severity::Error},
        BadModel{"record_too_long", model("<description>" + std::string(70000, 'd') +
                                          "</description>\n"),
                 "refused", 0, Severity::Error}),
    [](const ::testing::TestParamInfo<BadModel>& info) { return std::string(info.param.name); });

// How a number's text is judged: what the handheld reads, what it may not,
// and what it does not, with the plain form to write.
TEST(NumberTextTest, TellsHowToWriteANumber) {
  using Kind = check::NumberVerdict::Kind;
  struct Case {
    const char* text;
    Kind kind;
    const char* written;  // the plain form to write, or ""
    const char* why;      // a part of the reason, or ""
  };
  // A plain form is given only where the text allows just one reading: 0,061 can only be a
  // decimal, but 1,000 could be 1000 or 1.000, so written stays empty and the reason offers both.
  // 1.234.567 has groups of three and is taken for thousands; 1.2.3 has not and gets no
  // suggestion. The literals with \xA0 and \x92 are split in two because a hex escape would
  // otherwise swallow the digits that follow.
  const Case cases[] = {
      {"0.061", Kind::Plain, "", ""},
      {"-8.2147", Kind::Plain, "", ""},
      {"55", Kind::Plain, "", ""},
      {" 0.5\n", Kind::Plain, "", ""},  // blanks around it are skipped
      {"-.5", Kind::Plain, "", ""},  // as C reads numbers
      {"5.", Kind::Plain, "", ""},
      {"+1", Kind::Plain, "", ""},
      {"4.09031e-05", Kind::Plain, "", ""},
      {"2.5E+2", Kind::Plain, "", ""},
      {"1e", Kind::Unread, "", "not a decimal number"},
      {".", Kind::Unread, "", "not a decimal number"},
      {"0,061", Kind::Unread, "0.061", "decimal point"},
      {"1,000", Kind::Unread, "", "write 1000 if it separates thousands, or 1.000"},
      {"1,234.5", Kind::Unread, "1234.5", "thousands separator"},
      {"1.234,5", Kind::Unread, "1234.5", "thousands separator"},
      {"1.234.567", Kind::Unread, "1234567", "thousands separator"},
      {"1 000", Kind::Unread, "1000", "blank inside"},
      {"0. 5", Kind::Unread, "0.5", "blank inside"},
      {"1\xC2\xA0" "000", Kind::Unread, "1000", "blank inside"},  // a no-break space
      {"\xE2\x88\x92" "0.2", Kind::Unread, "-0.2", "minus sign"},
      {"", Kind::Unread, "", "empty"},
      {"abc", Kind::Unread, "", "not a decimal number"},
      {"1.2.3", Kind::Unread, "", "more than one '.'"},
      {"0x10", Kind::Unread, "", "not a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const check::NumberVerdict v = check::judgeNumber(c.text);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.written, c.written);
    // An empty why in the row is found in any string, at 0, so rows without a reason pass here
    // whatever the verdict says.
    EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
  }
  EXPECT_EQ(check::numberMessage("the MSE", "0,061", check::judgeNumber("0,061")),
            "the MSE is '0,061', which the handheld does not read as a number: write 0.061: a "
            "comma is not read as a decimal point");
}

// Every place the handheld reads a number is checked, each finding at its
// element; "-.5" is read as C reads it.
TEST(ModelCheckTest, NumbersAreCheckedWhereTheHandheldReadsThem) {
  testsupport::TempFolder folder("orvend-check");
  const std::string path = folder.file("m.xml");
  // The sizes fit: two cut points for three encodings, and four rows of four for the four betas.
  // That leaves the numbers as the only faults, so the whole list of findings can be compared
  // below.
  testsupport::writeFile(
      path, model(kPage +                                                          // 3
                  "<variables>\n"                                                  // 4
                  "<var><name>a</name><input>continuous</input><page>1</page>\n"   // 5
                  "<default>1 30</default></var>\n"                                // 6
                  "<var><name>b</name><type>categorized</type><input>pulldown</input>"
                  "<page>1</page>\n"                                               // 7
                  "<values>200;2,40</values><encoding>0;1;2</encoding></var>\n"    // 8
                  "</variables>\n"                                                 // 9
                  "<betas>\n<beta>0,061</beta>\n<beta>abc</beta>\n<beta>-.5</beta>\n"  // 10-13
                  "<beta>0.5</beta></betas>\n"                                     // 14
                  "<MSE>0,1410</MSE>\n"                                            // 15
                  "<matrix>\n<row n=\"1\">1;2;3;4</row>\n<row n=\"2\">1;;3;4</row>\n"  // 16-18
                  "<row n=\"3\">1;2;3;4</row>\n<row n=\"4\">1;2;3;4</row></matrix>\n"));
  const std::vector<Finding> findings = checkOne(path);
  std::vector<std::string> got;
  for (const Finding& f : findings) {
    got.push_back(f.code + "@" + std::to_string(f.line) + (f.severity == Severity::Error ? "E" : "W"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"not-a-number@6E", "not-a-number@8E",
                                           "not-a-number@11E", "not-a-number@12E",
                                           "not-a-number@15E",
                                           "not-a-number@18E"}))
      << describe(findings);
}

std::string examplePath(const char* name) {
  return std::string(ORVEND_SOURCE_DIR) + "/examples/" + name;
}

// One checker reads the three files in turn, so they are also shown to load together, within the
// limits they share. Findings gather in one vector, which must stay empty: even a Note in an
// example fails the test.
TEST(ModelCheckTest, BundledExamplesAreClean) {
  std::vector<Finding> findings;
  check::ModelCheck check;
  for (const char* name : {"cardiac-risk.xml", "ponv.xml", "schlafapnoe.xml"}) {
    const check::FileSummary summary = check.checkModelFile(examplePath(name), &findings);
    EXPECT_TRUE(summary.loaded) << name;
  }
  EXPECT_TRUE(findings.empty()) << describe(findings);
}

TEST(ModelCheckTest, PositionIsTheStartTagsFirstCharacter) {
  testsupport::TempFolder folder("orvend-check");
  const std::string path = folder.file("m.xml");
  // "Größe" counts five characters, not seven bytes.
  testsupport::writeFile(path, model("<author>Größe</author>   <Date>x</Date>\n"));
  const std::vector<Finding> findings = checkOne(path);
  ASSERT_EQ(findings.size(), 1u) << describe(findings);
  EXPECT_EQ(findings[0].line, 3);
  // <author> takes 8 characters, its text 5, </author> 9 and the blanks 3, 25 together, so <Date>
  // starts at 26. Counted in bytes it would be 28, as ö and ß take two each in UTF-8.
  EXPECT_EQ(findings[0].column, 26);
}

TEST(ModelCheckTest, EncodingHintOnlyWhereNoEncodingIsDeclared) {
  testsupport::TempFolder folder("orvend-check");
  struct Case {
    std::string text;
    bool hint;
  };
  // \xE9 is é in windows-1252 but is not valid UTF-8 before a '<'. The first row has it and no
  // declared encoding, so the hint is due; the second declares UTF-8, which rules the hint out;
  // the third fails on a wrong end tag alone and is plain ASCII.
  const Case cases[] = {
      {"<linLogModel t=\"x\">\n<author>caf\xE9</autor></linLogModel>\n", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<linLogModel>caf\xE9</linLogModel>\n", false},
      {"<linLogModel>\n<author>a</autor></linLogModel>\n", false},  // UTF-8, another fault
  };
  for (const Case& c : cases) {
    const std::string path = folder.file("m.xml");
    testsupport::writeFile(path, c.text);
    const std::vector<Finding> findings = checkOne(path);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].code, "parse-error");
    bool hint = false;
    for (const Finding& f : findings) {
      if (f.code != "encoding-hint") continue;
      hint = true;
      EXPECT_EQ(f.severity, Severity::Note);
      EXPECT_EQ(f.line, 2);
      EXPECT_NE(f.message.find("encoding=\"windows-1252\""), std::string::npos) << f.message;
    }
    EXPECT_EQ(hint, c.hint) << c.text;
  }
}

// The handheld's limits depend on what the files before loaded: a list's
// files share the tables, and a refused file takes no model number.
TEST(ModelCheckTest, ValueListKeysFollowTheFilesThatLoaded) {
  testsupport::TempFolder folder("orvend-check");
  std::string vars;
  // Each variable brings a value list of its own, and 101 are one more than fit: the refusal below
  // names variable 101.
  for (int i = 0; i < 101; ++i) {
    vars += "<var><input>pulldown</input><page>1</page><values>a</values>"
            "<encoding>1</encoding></var>\n";
  }
  const std::string tooMany = folder.file("many.xml");
  testsupport::writeFile(tooMany, model(kPage + vars));
  const std::string fine = folder.file("fine.xml");
  testsupport::writeFile(fine, model(kPage));
  std::vector<Finding> findings;
  check::ModelCheck check;
  const check::FileSummary refused = check.checkModelFile(tooMany, &findings);
  EXPECT_FALSE(refused.loaded);
  // The refusal is the file's single error; other findings may come before it, which is why it is
  // looked for at the back of the list.
  EXPECT_EQ(refused.errors, 1u) << describe(findings);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.back().code, "refused");
  EXPECT_NE(findings.back().message.find("variable 101"), std::string::npos)
      << findings.back().message;
  // Needs the same ModelCheck as the refused file, since a new one could not show whether the
  // refusal left anything behind.
  EXPECT_TRUE(check.checkModelFile(fine, &findings).loaded);
}

TEST(ModelCheckTest, ModelListAsTheSyncReadsIt) {
  testsupport::TempFolder folder("orvend-check");
  testsupport::writeFile(folder.file("a.xml"), model(""));
  const std::string list = folder.file("XMLFiles.txt");
  testsupport::writeFile(list, folder.file("a.xml") + "\r\n" + folder.file("missing.xml") +
                                   "\r\n\r\n" + folder.file("a.xml") + "\r\n");
  std::vector<Finding> findings;
  check::ModelCheck check;
  const std::vector<check::FileSummary> files = check.checkModelList(list, &findings);
  ASSERT_EQ(files.size(), 3u);  // the list, then the two entries before the empty line
  EXPECT_TRUE(files[1].loaded);
  EXPECT_EQ(files[2].errors, 1u);
  std::vector<std::string> codes;
  for (const Finding& f : findings) codes.push_back(f.code + "@" + std::to_string(f.line));
  EXPECT_EQ(codes, (std::vector<std::string>{"list-not-read@4", "unreadable@0"}));
}

TEST(ModelCheckTest, ListLinesTheSyncSkips) {
  testsupport::TempFolder folder("orvend-check");
  const std::string list = folder.file("XMLFiles.txt");
  // The length is given because the text has a zero byte inside: 8 bytes for the first line, then
  // 4 + 1 + 8 + 1 for the second, 22 in all. Built from the pointer alone, the string would end at
  // "zero".
  testsupport::writeFile(list, std::string("rel.xml\nzero\0byte.xml\n", 22));
  std::vector<Finding> findings;
  check::ModelCheck check;
  check.checkModelList(list, &findings);
  std::vector<std::string> codes;
  for (const Finding& f : findings) codes.push_back(f.code + "@" + std::to_string(f.line));
  EXPECT_EQ(codes, (std::vector<std::string>{"relative-path@1", "list-zero-byte@2", "unreadable@0"}))
      << describe(findings);

  findings.clear();
  check.checkModelList(folder.file("none.txt"), &findings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].code, "list-unreadable");
  EXPECT_EQ(findings[0].severity, Severity::Error);
}

// What an editor leaves in a list is named on its own line, as the list's
// line ("XMLFiles.txt:2:"), and the file it names is not checked again; a
// file that really is named so is the author's.
TEST(ModelCheckTest, ListLinesNameWhatAnEditorLeft) {
  testsupport::TempFolder folder("orvend-check");
  const std::string good = examplePath("ponv.xml");
  const std::string list = folder.file("XMLFiles.txt");
  const std::string blankNamed = folder.file("named ");
  testsupport::writeFile(blankNamed, "<linLogModel title=\"t\"><author>a</author></linLogModel>");
  testsupport::writeFile(list, "\xEF\xBB\xBF" + good + "\nC:\\Models\\risk.xml\n" + good +
                                   " \n" + good + "\n" + blankNamed + "\n");
  std::vector<Finding> findings;
  check::ModelCheck check;
  const std::vector<check::FileSummary> files = check.checkModelList(list, &findings);
  std::vector<std::string> codes;
  for (const Finding& f : findings) {
    codes.push_back(f.code + "@" + std::to_string(f.line) + ":" + std::to_string(f.column));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"list-bom@1:0", "list-windows-path@2:0",
                                             "list-blank@3:0"}))
      << describe(findings);
  EXPECT_EQ(files.size(), 3u);  // the list, ponv.xml and the file named with a blank
  // rfind with position 0 looks at the start only, so this tests a prefix. With column 0 the text
  // reads ":1: error", without the column that model findings show, as in ":3:1: warning".
  EXPECT_EQ(check::findingLine(findings[0]).rfind(list + ":1: error: the list begins with a byte "
                                                         "order mark",
                                                  0),
            0u);
}

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the command without a process of its own: the streams are strings, and args starts with the
// first argument, not with a program's name.
CommandRun run(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = check::runCheck(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(CheckCommandTest, ExitStatuses) {
  testsupport::TempFolder folder("orvend-check");
  const std::string clean = examplePath("ponv.xml");
  const std::string warned = folder.file("warned.xml");
  testsupport::writeFile(warned, model("<Date>x</Date>\n"));
  const std::string broken = folder.file("broken.xml");
  testsupport::writeFile(broken, "<linLogModel>");
  // Lines after the list's end are never read: an error, however clean the
  // files it reads.
  const std::string cleanList = folder.file("clean.txt"), unreadList = folder.file("unread.txt");
  testsupport::writeFile(cleanList, clean + "\n");
  testsupport::writeFile(unreadList, clean + "\n\n" + clean + "\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // 0 stands for no error, and warnings do not change that unless --strict is given; 1 for an
  // error in a file or list; 2 for arguments that cannot be used, such as none at all, an unknown
  // option, or a list together with a file. The XMLFiles.txt named there is not written, yet the
  // status is 2 and not the 1 of an error found in checking.
  const Case cases[] = {
      {{clean}, 0},
      {{warned}, 0},
      {{"--strict", warned}, 1},
      {{clean, broken}, 1},
      {{"--strict", clean}, 0},
      {{}, 2},
      {{"--frobnicate", clean}, 2},
      {{"--list", folder.file("XMLFiles.txt"), clean}, 2},
      {{"--list", cleanList}, 0},
      {{"--list", unreadList}, 1},
      {{"--help"}, 0},
      {{"--version"}, 0},
  };
  for (const Case& c : cases) {
    const CommandRun r = run(c.args);
    std::string shownArgs;
    for (const std::string& a : c.args) shownArgs += a + " ";
    EXPECT_EQ(r.status, c.status) << shownArgs << "\n" << r.out << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("orvend-check: "), std::string::npos) << shownArgs;
    }
  }
  // An unknown option is named as such.
  EXPECT_EQ(run({"--frobnicate", clean}).err.rfind("orvend-check: unknown option --frobnicate\n", 0),
            0u);
}

TEST(CheckCommandTest, TextReportLinesAndSummaries) {
  testsupport::TempFolder folder("orvend-check");
  const std::string warned = folder.file("warned.xml");
  testsupport::writeFile(warned, model("<Date>x</Date>\n"));
  const CommandRun r = run({warned, examplePath("ponv.xml")});
  // The whole output is fixed: each file's findings, then its summary, then a total. ponv.xml has
  // no finding and still gets its summary line, and a count of 1 takes the singular while 0 takes
  // the plural.
  EXPECT_EQ(r.out,
            warned + ":3:1: warning: unknown element 'Date': the reader ignores it (did you mean "
                     "'date'?) [unknown-element]\n" +
                warned + ": 0 errors, 1 warning\n" + examplePath("ponv.xml") +
                ": 0 errors, 0 warnings\n" + "orvend-check: 2 files, 0 errors, 1 warning\n");
}

TEST(CheckCommandTest, JsonIsOneDocumentOfFilesAndFindings) {
  testsupport::TempFolder folder("orvend-check");
  const std::string broken = folder.file("broken.xml");
  // The root is left open, so the file does not parse. The unknown Date element would give a
  // warning in a file that does; here the parse error is the only finding expected.
  testsupport::writeFile(broken, "<linLogModel>\n<Date>x</Date>");
  const CommandRun r = run({"--json", broken, examplePath("ponv.xml")});
  EXPECT_EQ(r.status, 1);
  // ordered_json keeps the keys as written, where nlohmann::json would sort them, so their order
  // can be tested. parse throws when anything but white space follows the document, so out must
  // hold nothing else.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "files", "findings", "errors", "warnings"}));
  EXPECT_EQ(doc["format"], "orvend-check/1");
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_EQ(doc["files"][0]["file"], broken);
  EXPECT_EQ(doc["files"][0]["errors"], 1);
  EXPECT_EQ(doc["errors"], 1);
  ASSERT_EQ(doc["findings"].size(), 1u);
  const auto& f = doc["findings"][0];
  keys.clear();
  for (const auto& item : f.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "line", "column", "severity", "code",
                                            "message"}));
  EXPECT_EQ(f["severity"], "error");
  EXPECT_EQ(f["code"], "parse-error");
  EXPECT_TRUE(f["line"].is_number_integer());
  EXPECT_GT(f["line"].get<int>(), 0);
}

TEST(NearestNameTest, SuggestsOnlyLikelyTypos) {
  const check::NameList names = {"var", "variables", "description", "MSE"};
  struct Case {
    const char* name;
    const char* nearest;
  };
  // An empty nearest means no suggestion. varr and descripton are one letter off and mse differs
  // in case alone; xyz and kategorien are far from every name, and v gets nothing though it is
  // only two letters short of var.
  const Case cases[] = {
      {"varr", "var"},           {"Var", "var"},   {"variable", "variables"},
      {"descripton", "description"}, {"mse", "MSE"}, {"kategorien", ""},
      {"xyz", ""},               {"v", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(check::nearestName(c.name, names), c.nearest) << c.name;
}

}  // namespace
