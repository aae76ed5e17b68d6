// The walk over one "var" element: its eight recognised children, the type
// and input codes, and how a variable gets its value list id.
#include <gtest/gtest.h>

#include "ReaderTestSupport.h"
#include "transfer/ModelTables.h"

namespace orvend::test {
namespace {

// Wraps single variables in a minimal model, so that each test spells out only the "var" element
// it is about.
class VarTest : public ReaderTest {
 protected:
  // Loads a model whose only variable is var (a whole "var" element).
  LoadResult loadVar(const std::string& var) {
    return load("<linLogModel t=\"M\"><variables>" + var + "</variables></linLogModel>");
  }
  // The trace of the variable alone: what follows the "variables" line.
  static std::string varTrace(const LoadResult& r) {
    // If the heading is missing, the whole trace is returned, so a failed comparison shows what
    // was printed instead. Nothing is cut off at the end, which works because "variables" is the
    // model's last element.
    const std::string head = "6.  variables Structure: \n";
    size_t at = r.out.find(head);
    return at == std::string::npos ? r.out : r.out.substr(at + head.size());
  }
};

TEST_F(VarTest, AllEightChildrenFillTheirFieldsAndTraceInOrder) {
  LoadResult r = loadVar(
      "<var><page>3</page><name>Gr\xc3\xb6\xc3\x9f"
      "e</name><type>categorical</type>"
      "<input>groupedbuttons</input><values>a;b</values><encoding>1;2</encoding>"
      "<default>1</default><dummy>d</dummy></var>");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(varTrace(r),
            "    OneVariable: \nPage: 3; Name: Gr\xc3\xb6\xc3\x9f"
            "e; Type: categorical; "
            "Input: groupedbuttons; Values: a;b; Encoding: 1;2; Default: 1; Dummy: d; \n");
  const VariableRecord& v = variable();
  EXPECT_EQ(v.modelNumber, 1);
  EXPECT_EQ(v.variableNumber, 1);
  EXPECT_EQ(v.page, 3);
  EXPECT_EQ(v.name,
            "Gr\xf6\xdf"
            "e");  // Windows-1252 bytes
  EXPECT_EQ(v.kind, kKindCategorical);
  EXPECT_EQ(v.inputStyle, kInputGroupedButtons);
  EXPECT_EQ(v.values, "a;b");
  EXPECT_EQ(v.encoding, "1;2");
  EXPECT_EQ(v.defaultValue, "1");
  EXPECT_EQ(v.dummy, "d");
  // None of the eight children fills this field, so it stays absent even for a complete variable.
  EXPECT_FALSE(v.extraText.has_value());
  // Model 1, variable 1: 1 * 100 + 1.
  EXPECT_EQ(v.valueListId, 101);
}

// Both codes start at 0, as the empty variable shows, and a word that differs in case or carries a
// blank leaves them as they were.
TEST_F(VarTest, TypeAndInputWordsMatchWholeAndExactly) {
  struct Case {
    const char* children;
    uint16_t kind, inputStyle;
  } cases[] = {
      {"", 0, 0},
      {"<type>categorized</type><input>pulldown</input>", 2, 2},
      {"<type>Categorical</type><input>Pulldown</input>", 0, 0},
      {"<type> categorical</type><input>pulldown </input>", 0, 0},
      // An unknown word keeps the code an earlier element gave.
      {"<type>categorized</type><type>other</type><input>continuous</input><input>x</input>", 2, 1},
      {"<type>categorical</type><type>continuous</type>", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    ASSERT_EQ(loadVar(std::string("<var>") + c.children + "</var>").rc, 0);
    EXPECT_EQ(variable().kind, c.kind);
    EXPECT_EQ(variable().inputStyle, c.inputStyle);
  }
}

// The trace prints the element's text, not the code derived from it, so the trailing blank still
// stands before the semicolon.
TEST_F(VarTest, UnknownWordsAreTracedUnchanged) {
  LoadResult r = loadVar("<var><type>Categorical </type></var>");
  EXPECT_EQ(varTrace(r), "    OneVariable: \nType: Categorical ; \n");
}

// The unknown "group" prints its name and is descended into, and so is the nested "var", though
// without a line of its own. "values" ends the descent, so the name inside it is neither traced
// nor stored. Later elements overwrite earlier ones: N2 replaces N1, and the page goes from 70000
// to -1, kept as 65535 in 16 bits while the trace shows the text as written.
TEST_F(VarTest, RecognisedElementsAreFoundAtAnyDepthButEndTheDescent) {
  LoadResult r = loadVar(
      "<var name=\"attr\"><group><name>N1</name><var><page>70000</page></var></group>"
      "<values>a;b<name>hidden</name></values><name>N2</name><page>-1</page></var>");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(varTrace(r),
            "    OneVariable: \ngroup\nName: N1; Page: 70000; Values: a;b; Name: N2; "
            "Page: -1; \n");
  ASSERT_EQ(context_.pending.variablesFilled, 1);  // the nested var fills the same record
  EXPECT_EQ(variable().name, "N2");
  EXPECT_EQ(variable().values, "a;b");
  EXPECT_EQ(variable().page, 65535);
}

// Neither the attribute nor the name hidden inside "values" counts as the variable's name. An
// unread text stays absent, whereas an unread page number is 0.
TEST_F(VarTest, ValuesBeforeNameLeavesTheNameAbsent) {
  ASSERT_EQ(loadVar("<var name=\"attr\"><values>x;y<name>N</name></values></var>").rc, 0);
  EXPECT_EQ(variable().values, "x;y");
  EXPECT_FALSE(variable().name.has_value());
  EXPECT_EQ(variable().page, 0);
}

// Only the continuous input goes without a list; a variable with no input element still gets one.
// The id uses the variable's position, 2 * 100 + 3 = 203 for the third, so the skipped second
// variable leaves a gap at 202.
TEST_F(VarTest, ValueListIdAndItemsFollowTheInputStyle) {
  LoadResult r = load(
      "<linLogModel t=\"M\"><variables>"
      "<var><input>pulldown</input><values>a;b</values><encoding>1;2</encoding></var>"
      "<var><input>continuous</input><values>c;d</values><encoding>3;4</encoding></var>"
      "<var><values>e</values><encoding>5</encoding></var>"
      "</variables></linLogModel>",
      2);
  ASSERT_EQ(r.rc, 0);
  const PendingModel& pending = context_.pending;
  ASSERT_EQ(pending.variablesFilled, 3);
  EXPECT_EQ(variable(0).valueListId, 201);
  EXPECT_EQ(variable(1).valueListId, 0);
  EXPECT_EQ(variable(2).variableNumber, 3);
  EXPECT_EQ(variable(2).valueListId, 203);
  // Two items come from the first variable and one from the third, whose index starts again at 0.
  ASSERT_EQ(pending.valueItems.size(), 3u);
  EXPECT_EQ(pending.counts.valueItemCount, 3);
  EXPECT_EQ(pending.valueItems[1]->valueListId, 201);
  EXPECT_EQ(pending.valueItems[1]->label, "b");
  EXPECT_EQ(pending.valueItems[2]->valueListId, 203);
  EXPECT_EQ(pending.valueItems[2]->index, 0);
  EXPECT_EQ(pending.valueItems[2]->code, "5");
}

}  // namespace
}  // namespace orvend::test
