// The packers against exact bytes, field by field.
#include <gtest/gtest.h>

#include <string>

#include "handheld/Packers.h"
#include "handheld/TransferBuffer.h"
#include "support/RecordingSyncManager.h"

namespace orvend {
namespace {

using support::hexBytes;

template <class Entry, class Packer>
std::string pack(Packer packer, const Entry& entry) {
  uint8_t* buffer = transferBuffer();
  const int32_t length = packer(buffer, kTransferBufferSize, entry);
  EXPECT_GE(length, 0);
  return hexBytes(std::string(reinterpret_cast<const char*>(buffer), length < 0 ? 0 : length));
}

TEST(PackersTest, ValueItem) {
  ValueItem item{101, 0, "A", "Low"};
  EXPECT_EQ(pack(packValueItem, item),
            "00 65 "         // valueListId 101
            "00 00 "         // index 0
            "41 00 "         // code "A"
            "4C 6F 77 00");  // label "Low"
}

TEST(PackersTest, PageAndMatrixRow) {
  NumberedText page{1, 2, "Risk"};
  EXPECT_EQ(pack(packNumberedText, page),
            "00 01 "            // modelNumber 1
            "00 02 "            // number 2
            "52 69 73 6B 00");  // "Risk"
  NumberedText row{3, 258, std::nullopt};
  EXPECT_EQ(pack(packNumberedText, row), "00 03 01 02 00");  // absent text: one zero byte
}

TEST(PackersTest, EmptyModelIsThirteenBytes) {
  ModelRecord model;
  model.modelNumber = 1;
  EXPECT_EQ(pack(packModelRecord, model),
            "00 01 00 00 "            // modelNumber 1, pageCount 0
            "00 00 "                  // showCI 0, reserved 0
            "00 00 00 00 00 00 00");  // seven absent texts
}

TEST(PackersTest, ModelWithEveryField) {
  ModelRecord model{258, 3, 1, 0, "T", "M", "D", "1;2", "A", "D8", "O"};
  EXPECT_EQ(pack(packModelRecord, model),
            "01 02 00 03 "            // modelNumber 258, pageCount 3
            "01 00 "                  // showCI 1, reserved 0
            "54 00 4D 00 44 00 "      // title, mse, description
            "31 3B 32 00 "            // betas "1;2"
            "41 00 44 38 00 4F 00");  // author, date, outcome
}

TEST(PackersTest, VariableEndsWithEmptyExtraText) {
  VariableRecord v;
  v.modelNumber = 2;
  v.variableNumber = 3;
  v.page = 1;
  v.kind = kKindCategorical;
  v.inputStyle = kInputPulldown;
  v.valueListId = 203;
  v.name = "age";
  v.values = "young;old";  // not part of the record
  v.encoding = "0;1";
  const std::string bytes = pack(packVariableRecord, v);
  EXPECT_EQ(bytes,
            "00 02 00 03 00 01 "         // modelNumber, variableNumber, page
            "00 01 00 02 00 CB "         // kind 1, inputStyle 2, valueListId 203
            "61 67 65 00 "               // name "age"
            "00 00 00");                 // defaultValue, dummy, extraText: all empty
  EXPECT_EQ(bytes.size(), 19u * 3 - 1);  // 19 bytes
}

TEST(PackersTest, ShortRecordAfterLongOneHoldsOnlyItsOwnBytes) {
  ValueItem big{1, 1, std::string(500, 'x'), std::string(500, 'y')};
  ASSERT_EQ(packValueItem(transferBuffer(), kTransferBufferSize, big), 1006);
  EXPECT_EQ(pack(packValueItem, ValueItem{2, 0, std::nullopt, std::nullopt}), "00 02 00 00 00 00");
  EXPECT_EQ(pack(packValueItem, ValueItem{2, 1, "", "z"}), "00 02 00 01 00 7A 00");
}

TEST(PackersTest, RecordPastCapacityIsNotWritten) {
  uint8_t small[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ValueItem fits{1, 2, "a", std::nullopt};  // 7 bytes
  ValueItem tooLong{1, 2, "ab", "c"};       // 9 bytes
  EXPECT_EQ(packValueItem(small, 7, fits), 7);
  EXPECT_EQ(packValueItem(small, 8, tooLong), kRecordTooLarge);
  // The refused record wrote nothing: the first one is still there, whole.
  EXPECT_EQ(hexBytes(std::string(reinterpret_cast<char*>(small), 8)), "00 01 00 02 61 00 00 EE");
  EXPECT_EQ(packedSize(tooLong), 9u);
}

}  // namespace
}  // namespace orvend
