// Value lists: one item per encoding field, labelled by the values fields or,
// for a categorized variable, by the ranges between them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reader/ValueList.h"
#include "transfer/ModelTables.h"

namespace orvend::test {
namespace {

// Calls buildValueList directly on a pending model, without any XML, so texts the reader would
// rarely deliver can be tried as well.
class ValueListTest : public ::testing::Test {
 protected:
  void SetUp() override { clearValueItems(); }
  // The list and its count are separate state and buildValueList adds to both, so they must be
  // reset together or one case's items would run into the next.
  void clearValueItems() {
    context_.pending.valueItems.clear();
    context_.pending.counts.valueItemCount = 0;
  }
  TransferContext context_;
};

using Items = std::vector<std::pair<std::string, std::string>>;  // code, label

// Both texts are dereferenced unchecked, so each item must have its code and label set; a missing
// field has to arrive as an empty text, not an absent one.
Items itemsOf(const PendingModel& pending) {
  Items items;
  for (const auto& item : pending.valueItems) items.emplace_back(*item->code, *item->label);
  return items;
}

// The encoding alone decides how many items there are, and a trailing semicolon opens one more,
// empty field: "1;2;" gives three. For a categorized variable the last label reuses the limit
// before it, so with "10;20;30;99" and four codes it reads "30 <" and 99 never appears. A single
// code gets only the "< 10" form.
TEST_F(ValueListTest, FieldsBecomeCodesAndLabels) {
  struct Case {
    Text values, encoding;
    uint16_t kind;
    Items expected;
  } cases[] = {
      {"a;b;c", "1;2;3", kKindCategorical, {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
      {"a;b;c;d", "1;2", kKindContinuous, {{"1", "a"}, {"2", "b"}}},  // surplus values ignored
      {"10", "7", kKindCategorized, {{"7", "< 10"}}},
      {"10;20", "1;2", kKindCategorized, {{"1", "< 10"}, {"2", "10 <"}}},
      {"10;20;30;99",
       "1;2;3;4",
       kKindCategorized,
       {{"1", "< 10"}, {"2", "10 - 20"}, {"3", "20 - 30"}, {"4", "30 <"}}},
      {"a;b", "1;2;", kKindCategorical, {{"1", "a"}, {"2", "b"}, {"", ""}}},
      {"a;", "1;2", kKindCategorical, {{"1", "a"}, {"2", ""}}},
      {"a;;c", "1;;3", kKindContinuous, {{"1", "a"}, {"", ""}, {"3", "c"}}},
      {"a; b", "1; 2", kKindContinuous, {{"1", "a"}, {" 2", " b"}}},  // nothing trimmed
      {"x", "", kKindCategorical, {{"", "x"}}},
      {";", "1;2", kKindCategorized, {{"1", "< "}, {"2", " <"}}},
      // Absent texts count as empty; labels without a value field are empty.
      {std::nullopt, std::nullopt, kKindCategorical, {{"", ""}}},
      {std::nullopt, "1;2;3", kKindCategorized, {{"1", "< "}, {"2", " - "}, {"3", " <"}}},
      {"a", "1;2;3", kKindCategorical, {{"1", "a"}, {"2", ""}, {"3", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.value_or("(absent)") + " / " + c.encoding.value_or("(absent)") +
                 " kind " + std::to_string(c.kind));
    clearValueItems();
    buildValueList(context_.pending, 42, c.values, c.encoding, c.kind);
    EXPECT_EQ(itemsOf(context_.pending), c.expected);
    EXPECT_EQ(context_.pending.counts.valueItemCount, c.expected.size());
    // The list id is stored as passed, and the index counts from 0 within the list.
    for (size_t i = 0; i < context_.pending.valueItems.size(); ++i) {
      EXPECT_EQ(context_.pending.valueItems[i]->valueListId, 42);
      EXPECT_EQ(context_.pending.valueItems[i]->index, i);
    }
  }
}

TEST_F(ValueListTest, ListsOfLaterVariablesFollowAndTheCountWraps) {
  PendingModel& pending = context_.pending;
  buildValueList(context_.pending, 101, "a;b", "1;2", kKindCategorical);
  buildValueList(context_.pending, 103, "c", "3", kKindCategorical);
  ASSERT_EQ(pending.valueItems.size(), 3u);
  EXPECT_EQ(pending.counts.valueItemCount, 3);
  EXPECT_EQ(pending.valueItems[2]->valueListId, 103);
  EXPECT_EQ(pending.valueItems[2]->index, 0);
  EXPECT_EQ(pending.valueItems[2]->label, "c");

  // Presetting the count avoids building 65535 items. Two more make 65537, which is 1 in 16 bits,
  // while the list grows from three items to five; the count is therefore no substitute for the
  // list's size.
  pending.counts.valueItemCount = 65535;
  buildValueList(context_.pending, 104, "d;e", "4;5", kKindCategorical);
  EXPECT_EQ(pending.counts.valueItemCount, 1);  // 16 bits; the list itself keeps every item
  EXPECT_EQ(pending.valueItems.size(), 5u);
}

}  // namespace
}  // namespace orvend::test
