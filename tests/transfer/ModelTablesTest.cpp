// The packed tables, and merging the PendingModel into them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestLoader.h"
#include "handheld/Packers.h"
#include "handheld/RecordLayout.h"
#include "transfer/FieldList.h"
#include "transfer/ModelTables.h"

namespace orvend {
namespace {

// The text field named field of record, decoded under layout.
std::string textOf(const RecordLayout& layout, std::string_view record, const char* field) {
  const DecodedRecord decoded = decodeRecord(layout, record);
  EXPECT_TRUE(decoded.ok()) << decoded.error;
  for (const DecodedField& f : decoded.fields) {
    if (std::string_view(f.spec.name) == field) return f.text;
  }
  return "(no field " + std::string(field) + ")";
}

std::vector<std::string> taken(PackedTable& table) {
  std::vector<std::string> out;
  while (table.takeOldestBlock([&](std::string_view r) { out.emplace_back(r); })) {
    out.push_back("|");  // a block ends
  }
  return out;
}

TEST(PackedTableTest, RecordsFillBlocksInOrderAndAreTakenBlockByBlock) {
  PackedTable t;
  EXPECT_FALSE(t.takeOldestBlock([](std::string_view) { ADD_FAILURE(); }));
  const size_t half = PackedTable::kBlockBytes / 2;
  // Two records of half a block cannot share one with their lengths; a
  // record past a block gets one of its own.
  const std::string records[] = {"a", std::string(half, 'b'), std::string(half, 'c'),
                                 std::string(PackedTable::kBlockBytes + 1, 'd'), "e"};
  for (const std::string& r : records) r.copy(reinterpret_cast<char*>(t.add(r.size())), r.size());
  ASSERT_EQ(t.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(t.record(i), records[i]) << i;
  EXPECT_GE(t.heldBytes(), 3 * PackedTable::kBlockBytes);

  std::vector<std::string> first;
  ASSERT_TRUE(t.takeOldestBlock([&](std::string_view r) { first.emplace_back(r); }));
  EXPECT_EQ(first, (std::vector<std::string>{records[0], records[1]}));
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.record(0), records[2]);  // counted from the oldest block held
  EXPECT_EQ(taken(t), (std::vector<std::string>{records[2], "|", records[3], "|", records[4],
                                                "|"}));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.heldBytes(), 0u);

  t.add(1)[0] = 'x';  // usable again once emptied
  EXPECT_EQ(t.record(0), "x");
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.heldBytes(), 0u);
}

class ModelTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModelTables(context_.tables);
    resetPendingModel(context_.pending);
  }
  void TearDown() override {
    resetModelTables(context_.tables);
    resetPendingModel(context_.pending);
  }
  // Prepares the PendingModel for model n as the loader does.
  PendingModel& prepare(uint16_t n) {
    PendingModel& p = context_.pending;
    p = PendingModel();
    p.model = std::make_unique<ModelRecord>();
    p.model->modelNumber = n;
    return p;
  }

  TransferContext context_;
};

TEST_F(ModelTablesTest, MergePacksInOrderAndReleasesThePendingRecords) {
  PendingModel& p = prepare(1);
  p.model->title = "first";
  testloader::addPage(p, 1, "p1");
  testloader::addPage(p, 2, "p2");
  VariableRecord& v = testloader::addVariable(p, "v", kInputPulldown);
  testloader::addValueItem(p, v, "0", "no");
  testloader::addRow(p, 1, "1 2");
  mergePendingModel(context_);
  EXPECT_TRUE(context_.pending.pages.empty() && context_.pending.variables.empty() &&
              context_.pending.valueItems.empty() && context_.pending.matrixRows.empty());
  EXPECT_EQ(context_.pending.model, nullptr);

  PendingModel& q = prepare(2);
  testloader::addPage(q, 1, "q1");
  mergePendingModel(context_);

  ModelTables& t = context_.tables;
  ASSERT_EQ(t.models.size(), 2u);
  EXPECT_EQ(textOf(kModelRecordLayout, t.models.record(0), "title"), "first");
  ASSERT_EQ(t.pages.size(), 3u);
  EXPECT_EQ(textOf(kNumberedTextLayout, t.pages.record(0), "text"), "p1");
  EXPECT_EQ(textOf(kNumberedTextLayout, t.pages.record(1), "text"), "p2");
  // The page of model 2, number 1: the 16-bit fields most significant first.
  EXPECT_EQ(t.pages.record(2), std::string_view("\0\x02\0\x01q1\0", 7));
  ASSERT_EQ(t.variables.size(), 1u);
  EXPECT_EQ(textOf(kVariableRecordLayout, t.variables.record(0), "name"), "v");
  ASSERT_EQ(t.valueItems.size(), 1u);
  EXPECT_EQ(t.valueItems.record(0), std::string_view("\0\x65\0\0" "0\0no\0", 9));
  ASSERT_EQ(t.matrixRows.size(), 1u);
  EXPECT_EQ(textOf(kNumberedTextLayout, t.matrixRows.record(0), "text"), "1 2");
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
  mergePendingModel(context_);
  ModelTables& t = context_.tables;
  ASSERT_EQ(t.pages.size(), 1u);
  EXPECT_EQ(textOf(kNumberedTextLayout, t.pages.record(0), "text"), "only");
  EXPECT_TRUE(t.variables.empty());
}

TEST_F(ModelTablesTest, ResetEmptiesEveryTableAndItsStorage) {
  testloader::addPage(prepare(1), 1, "p");
  mergePendingModel(context_);
  resetModelTables(context_.tables);
  ModelTables& t = context_.tables;
  EXPECT_TRUE(t.models.empty() && t.pages.empty());
  EXPECT_EQ(t.models.heldBytes() + t.pages.heldBytes(), 0u);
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
