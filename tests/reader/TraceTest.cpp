// The whole trace of one small model, and the records it leaves, against a
// golden file that was checked by hand line by line.
#include <gtest/gtest.h>

#include "ReaderTestSupport.h"
#include "transfer/ModelTables.h"

namespace orvend::test {
namespace {

using TraceTest = ReaderTest;

// The fixture and the golden trace are read from the source tree that ORVEND_SOURCE_DIR names, not
// from the test's temporary folder.
const std::filesystem::path kReaderTests =
    std::filesystem::path(ORVEND_SOURCE_DIR) / "tests/reader";

// The model is loaded as number 3 rather than the default 1, so a record that failed to take over
// the caller's number would show up in the checks below.
TEST_F(TraceTest, SmallModelTracesEveryNodeAndFillsEveryTable) {
  LoadResult r = loadPath((kReaderTests / "fixtures/small-model.xml").string(), 3);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "XML document loaded successfully\n");
  EXPECT_EQ(r.out, testsupport::readFile((kReaderTests / "golden/small-model.trace").string()));

  const PendingModel& pending = context_.pending;
  const ModelRecord& m = *pending.model;
  EXPECT_EQ(m.modelNumber, 3);
  EXPECT_EQ(m.pageCount, 2);
  EXPECT_EQ(m.showCI, 1);
  EXPECT_EQ(m.title, "Wound infection");
  EXPECT_EQ(m.description, "Risk of a wound infection after surgery.");
  EXPECT_EQ(m.author, "Surgical Audit Group");
  EXPECT_EQ(m.date, "2003-04-01");
  EXPECT_EQ(m.outcome, "Infection within 30 days");
  EXPECT_EQ(m.betas, "-3.1;0.02;0.9");
  EXPECT_EQ(m.mse, "0.1875");

  // The filled counts are asserted before the slots are dereferenced, since a slot that was not
  // reached holds a null pointer.
  ASSERT_EQ(pending.pagesFilled, 2);
  EXPECT_EQ(pending.pages[1]->modelNumber, 3);
  EXPECT_EQ(pending.pages[1]->number, 2);
  EXPECT_EQ(pending.pages[1]->text, "Operation");
  ASSERT_EQ(pending.rowsFilled, 2);
  EXPECT_EQ(pending.matrixRows[0]->number, 1);
  EXPECT_EQ(pending.matrixRows[0]->text, "0.5;0.1;0.0");

  ASSERT_EQ(pending.variablesFilled, 2);
  const VariableRecord& size = *pending.variables[0];
  EXPECT_EQ(size.variableNumber, 1);
  EXPECT_EQ(size.name,
            "Gr\xf6\xdf"
            "e");  // Windows-1252 in the record, UTF-8 in the trace
  EXPECT_EQ(size.kind, kKindCategorized);
  EXPECT_EQ(size.inputStyle, kInputPulldown);
  // The id is the model number times 100 plus the variable number: 3 * 100 + 1 = 301.
  EXPECT_EQ(size.valueListId, 301);
  EXPECT_EQ(size.page, 1);
  const VariableRecord& duration = *pending.variables[1];
  EXPECT_EQ(duration.name, "Duration");
  EXPECT_EQ(duration.inputStyle, kInputContinuous);
  // A continuous input gets no value list, so its id stays 0 and all four items below belong to
  // the first variable.
  EXPECT_EQ(duration.valueListId, 0);
  EXPECT_EQ(duration.page, 2);

  ASSERT_EQ(pending.valueItems.size(), 4u);
  EXPECT_EQ(pending.counts.valueItemCount, 4);
  // Three limits, 150, 170 and 190, label four codes: the first range is open below, the last open
  // above, and the middle ones join neighbouring limits.
  const char* labels[] = {"< 150", "150 - 170", "170 - 190", "190 <"};
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pending.valueItems[i]->valueListId, 301);
    EXPECT_EQ(pending.valueItems[i]->index, i);
    EXPECT_EQ(pending.valueItems[i]->code, std::to_string(i));
    EXPECT_EQ(pending.valueItems[i]->label, labels[i]);
  }
}

}  // namespace
}  // namespace orvend::test
