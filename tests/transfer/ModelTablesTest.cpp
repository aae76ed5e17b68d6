// Merging the PendingModel into the ModelTables.
#include <gtest/gtest.h>

#include "TestLoader.h"
#include "transfer/FieldList.h"
#include "transfer/ModelTables.h"

namespace orvend {
namespace {

class ModelTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModelTables();
    resetPendingModel();
  }
  void TearDown() override {
    resetModelTables();
    resetPendingModel();
  }
  // Prepares the PendingModel for model n as the loader does.
  PendingModel& prepare(uint16_t n) {
    PendingModel& p = pendingModel();
    p = PendingModel();
    p.model = std::make_unique<ModelRecord>();
    p.model->modelNumber = n;
    return p;
  }
};

TEST_F(ModelTablesTest, MergeAppendsInOrderAndMovesTheRecords) {
  PendingModel& p = prepare(1);
  testloader::addPage(p, 1, "p1");
  testloader::addPage(p, 2, "p2");
  VariableRecord& v = testloader::addVariable(p, "v", kInputPulldown);
  testloader::addValueItem(p, v, "0", "no");
  testloader::addRow(p, 1, "1 2");
  const NumberedText* firstPage = p.pages[0].get();
  const ModelRecord* model = p.model.get();
  mergePendingModel();

  PendingModel& q = prepare(2);
  testloader::addPage(q, 1, "q1");
  mergePendingModel();

  ModelTables& t = modelTables();
  ASSERT_EQ(t.models.size(), 2u);
  EXPECT_EQ(t.models[0].get(), model);  // moved, not copied
  ASSERT_EQ(t.pages.size(), 3u);
  EXPECT_EQ(t.pages[0].get(), firstPage);
  EXPECT_EQ(*t.pages[1]->text, "p2");
  EXPECT_EQ(t.pages[2]->modelNumber, 2);
  EXPECT_EQ(t.variables.size(), 1u);
  ASSERT_EQ(t.valueItems.size(), 1u);
  EXPECT_EQ(t.valueItems[0]->valueListId, 101);
  EXPECT_EQ(t.matrixRows.size(), 1u);
  EXPECT_TRUE(pendingModel().pages.empty());
  EXPECT_EQ(pendingModel().model, nullptr);
}

TEST_F(ModelTablesTest, OnlyFilledSlotsAreMerged) {
  PendingModel& p = prepare(1);
  // Three slots counted, one filled: a description that fills fewer than
  // the counting pass found.
  p.counts.pageCount = 3;
  p.pages.resize(3);
  p.pages[0] = std::make_unique<NumberedText>(NumberedText{1, 1, "only"});
  p.pagesFilled = 1;
  p.variables.resize(2);  // none filled
  mergePendingModel();
  ModelTables& t = modelTables();
  ASSERT_EQ(t.pages.size(), 1u);
  EXPECT_EQ(*t.pages[0]->text, "only");
  EXPECT_TRUE(t.variables.empty());
}

TEST_F(ModelTablesTest, ResetEmptiesEveryListAndItsStorage) {
  testloader::addPage(prepare(1), 1, "p");
  mergePendingModel();
  resetModelTables();
  ModelTables& t = modelTables();
  EXPECT_TRUE(t.models.empty() && t.pages.empty());
  EXPECT_EQ(t.pages.capacity(), 0u);
}

// The reader, the inspector and the export split a ';' list alike: every
// ';' ends a field, none is trimmed or dropped.
TEST(SplitFields, EverySemicolonEndsAFieldAndNothingIsDropped) {
  using Fields = std::vector<std::string_view>;
  const struct {
    std::string_view text;
    Fields fields;
  } cases[] = {
      {"", {""}},  // an empty text is one empty field
      {"a", {"a"}},
      {"10;20", {"10", "20"}},
      {";", {"", ""}},
      {"1;;3", {"1", "", "3"}},
      {";a;", {"", "a", ""}},
      {" a ; b", {" a ", " b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitFields(c.text), c.fields) << '"' << c.text << '"';
}

}  // namespace
}  // namespace orvend
