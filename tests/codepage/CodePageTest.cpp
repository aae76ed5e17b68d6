#include <gtest/gtest.h>

#include <string>

#include "codepage/CodePage.h"

namespace {

using codepage::ansiToUtf8;
using codepage::ansiToWide;
using codepage::utf8ToWide;
using codepage::wideToAnsi;
using codepage::wideToUtf8;

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(CodePage, EveryByteRoundTripsThroughWide) {
  const std::string bytes = allBytes();
  const std::u16string wide = ansiToWide(bytes);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wideToAnsi(wide), bytes);
  // And through UTF-8, the way a file name in a UTF-8 model list reaches a file.
  std::u16string back;
  ASSERT_TRUE(utf8ToWide(ansiToUtf8(bytes), &back));
  EXPECT_EQ(back, wide);
}

TEST(CodePage, MapsTheHighControlsByTable) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  };
  const Case cases[] = {
      {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'}, {0x8D, u'\u008D'},
      {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x92, u'\u2019'}, {0x9D, u'\u009D'},
      {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0x7F, u'\u007F'},
  };
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(ansiToWide(byte), std::u16string(1, c.unit)) << int(c.byte);
    EXPECT_EQ(wideToAnsi(std::u16string(1, c.unit)), byte) << int(c.byte);
  }
}

TEST(CodePage, UnmappableUnitsBecomeQuestionMarks) {
  // U+4E00 and U+0100 are not in the code page; a surrogate pair is one
  // character.
  EXPECT_EQ(wideToAnsi(u"a\u4E00b"), "a?b");
  EXPECT_EQ(wideToAnsi(u"\u0100\u00FF"), "?\xFF");
  EXPECT_EQ(wideToAnsi(u"x\U0001F600y"), "x?y");
  EXPECT_EQ(wideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
}

// All 32 C1 controls give the byte of their own value, those the code page
// leaves undefined (81 8D 8F 90 9D) and those whose byte it gives to another
// character (80 is the euro sign) alike.
TEST(CodePage, EveryC1ControlGivesTheByteOfItsValue) {
  std::u16string controls;
  std::string bytes;
  for (char16_t u = 0x80; u <= 0x9F; ++u) {
    controls.push_back(u);
    bytes.push_back(static_cast<char>(u));
  }
  EXPECT_EQ(wideToAnsi(controls), bytes);
}

TEST(CodePage, ConvertsToUtf8ForConsoles) {
  EXPECT_EQ(ansiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(wideToUtf8(u"\u4E00\U0001F600"), "\xE4\xB8\x80\xF0\x9F\x98\x80");
  // Lone surrogates of either kind become U+FFFD.
  EXPECT_EQ(wideToUtf8(std::u16string{char16_t(0xDC00), u'a', char16_t(0xD83D)}),
            "\xEF\xBF\xBD"
            "a"
            "\xEF\xBF\xBD");
}

TEST(CodePage, Utf8ToWideAcceptsValidAndRejectsMalformed) {
  std::u16string wide;
  ASSERT_TRUE(utf8ToWide("A\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", &wide));
  EXPECT_EQ(wide, u"A\u00E9\u4E00\U0001F600");
  ASSERT_TRUE(utf8ToWide("", &wide));
  EXPECT_TRUE(wide.empty());

  const char* malformed[] = {
      "\x80",              // continuation without a lead
      "\xC3",              // truncated sequence
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",              // never a lead
      "\xE4\xB8\x41",      // continuation replaced by ASCII 'A'
  };
  for (const char* text : malformed) EXPECT_FALSE(utf8ToWide(text, &wide)) << text;
}

}  // namespace
