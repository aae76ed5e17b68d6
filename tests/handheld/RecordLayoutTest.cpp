// Decoding handheld records through the layouts the packers write with.
#include <gtest/gtest.h>

#include <string>

#include "handheld/HandheldDatabases.h"
#include "handheld/Packers.h"
#include "handheld/RecordLayout.h"
#include "handheld/TransferBuffer.h"

namespace orvend {
namespace {

using namespace std::string_literals;

// Copies the first length bytes of the shared transfer buffer. The tests pack into that buffer and
// hand the packer's returned length straight in, so the packing has run before the copy is taken.
std::string packed(int32_t length) {
  return std::string(reinterpret_cast<const char*>(transferBuffer()), length);
}

// Field names and values as "name=value" joined with blanks.
std::string describe(const DecodedRecord& r) {
  std::string out;
  for (const DecodedField& f : r.fields) {
    if (!out.empty()) out += ' ';
    out += f.spec.name;
    out += '=';
    // Text is quoted so that an empty field still shows, as name=''.
    out += f.spec.kind == FieldKind::Text ? "'" + f.text + "'" : std::to_string(f.number);
  }
  return out;
}

TEST(RecordLayoutTest, PackedRecordsDecodeToTheirEntries) {
  uint8_t* buf = transferBuffer();
  VariableRecord v;
  v.modelNumber = 2;
  v.variableNumber = 3;
  // 258 is 0x0102: two different bytes, so a swapped byte order would read back as 513.
  v.page = 258;
  v.inputStyle = kInputPulldown;
  v.valueListId = 203;
  v.name = "age";
  v.dummy = "d";
  DecodedRecord r =
      decodeRecord(kVariableRecordLayout, packed(packVariableRecord(buf, kTransferBufferSize, v)));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(describe(r),
            "modelNumber=2 variableNumber=3 page=258 kind=0 inputStyle=2 valueListId=203 "
            "name='age' defaultValue='' dummy='d' extraText=''");

  // The two std::nullopt texts, mse and author, are expected back as empty text, so a decoded
  // record does not tell an absent text from an empty one.
  ModelRecord m{1, 2, 1, 0, "Title", std::nullopt, "x", "1;2", std::nullopt, "d", "o"};
  r = decodeRecord(kModelRecordLayout, packed(packModelRecord(buf, kTransferBufferSize, m)));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(describe(r),
            "modelNumber=1 pageCount=2 showCI=1 reserved=0 title='Title' mse='' description='x' "
            "betas='1;2' author='' date='d' outcome='o'");
  // Two 2-byte numbers and two 1-byte ones come before title: 2 + 2 + 1 + 1 = 6.
  EXPECT_EQ(r.fields[4].offset, 6u);
}

TEST(RecordLayoutTest, MalformedRecordsSayWhatIsWrong) {
  struct Case {
    const RecordLayout* layout;
    std::string bytes;
    std::string error;
    size_t fieldsDecoded;
  };
  // The s suffix keeps the zero bytes inside a literal. "A" starts a literal of its own because
  // \x00A would be read as one longer escape. In that case the first text takes offsets 4 and 5,
  // and label starts at 6 with no zero byte after it.
  const Case cases[] = {
      {&kValueItemLayout, "\x00\x65\x00"s,
       "record too short: index needs 2 bytes at offset 2, 1 left", 1},
      {&kValueItemLayout, ""s, "record too short: valueListId needs 2 bytes at offset 0, 0 left",
       0},
      {&kValueItemLayout,
       "\x00\x65\x00\x00"
       "A\x00Low"s,
       "record too short: text label at offset 6 has no zero byte", 3},
      {&kNumberedTextLayout, "\x00\x01\x00\x02Risk\x00\x00\x07"s,
       "2 bytes after the last text, from offset 9", 3},
      {&kModelRecordLayout, "\x00\x01\x00\x00\x00"s,
       "record too short: reserved needs 1 bytes at offset 5, 0 left", 3},
  };
  for (const Case& c : cases) {
    const DecodedRecord r = decodeRecord(*c.layout, c.bytes);
    EXPECT_EQ(r.error, c.error) << c.layout->name;
    EXPECT_EQ(r.fields.size(), c.fieldsDecoded) << c.error;
  }
}

TEST(RecordLayoutTest, DatabasesInWritingOrder) {
  // The loop below indexes up to 4, so a wrong count must stop the test.
  ASSERT_EQ(kHandheldDatabases.size(), 5u);
  const char* names[] = {"Orvend-Th01", "Orvend-Th02", "Orvend-Th03", "Orvend-Th05", "Orvend-Th06"};
  const uint32_t types[] = {0x54683031, 0x54683032, 0x54683033, 0x54683035, 0x54683036};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(kHandheldDatabases[i].name, names[i]);
    EXPECT_EQ(kHandheldDatabases[i].type, types[i]);
  }
  EXPECT_EQ(kOrvendCreator, 0x4F727664u);
  EXPECT_EQ(findHandheldDatabase("Orvend-Th05")->layout, &kNumberedTextLayout);
  EXPECT_EQ(findHandheldDatabase("Orvend-Th04"), nullptr);
}

}  // namespace
}  // namespace orvend
