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

// The code page's upper half as its published mapping gives it, the five
// bytes it leaves undefined (81 8D 8F 90 9D) as the C1 controls of the same
// value. Written out here, apart from the code, so that a wrong entry shows
// even when the table stays one-to-one.
constexpr char16_t kWindows1252Upper[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0-A7
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8-AF
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0-B7
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8-BF
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0-C7
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8-CF
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0-D7
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8-DF
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0-E7
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8-EF
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0-F7
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8-FF
};

TEST(CodePage, UpperHalfMatchesThePublishedMappingBothWays) {
  std::u16string inTable;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char16_t unit = kWindows1252Upper[b - 0x80];
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(ansiToWide(byte), std::u16string(1, unit)) << std::hex << b;
    EXPECT_EQ(wideToAnsi(std::u16string(1, unit)), byte) << std::hex << b;
    inTable.push_back(unit);
  }
  // No unit outside the table (C1 controls and ASCII aside) finds a byte.
  for (char32_t u = 0x100; u <= 0xFFFF; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || inTable.find(char16_t(u)) != std::u16string::npos) {
      continue;
    }
    ASSERT_EQ(wideToAnsi(std::u16string(1, char16_t(u))), "?") << std::hex << uint32_t(u);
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

// A path that can be read as it is stays so; one with a part that cannot be
// seen is quoted, and only what cannot be seen (and the quote and backslash)
// is escaped.
TEST(CodePage, PathsWithInvisiblePartsAreQuoted) {
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"/models/caf\xC3\xA9 a.xml", "/models/caf\xC3\xA9 a.xml"},
      {"/m/a\"b\\c.xml", "/m/a\"b\\c.xml"},  // nothing hidden: left alone
      {"", "\"\""},
      {"/m/a.xml ", "\"/m/a.xml \""},
      {" /m/a.xml", "\" /m/a.xml\""},
      {"\xEF\xBB\xBF/m/a.xml", "\"\\uFEFF/m/a.xml\""},
      {"/m/a.xml\r", "\"/m/a.xml\\r\""},
      {"\t/m/\"a\".xml\n", "\"\\t/m/\\\"a\\\".xml\\n\""},
      {"/m/a\x01\x7F.xml", "\"/m/a\\x01\\x7F.xml\""},
      {"/m/caf\xE9.xml", "\"/m/caf\\xE9.xml\""},  // Windows-1252, not UTF-8
      {"/m/a\xC2\xA0"
       "b\xE2\x80\x8B.xml",
       "\"/m/a\\u00A0b\\u200B.xml\""},
  };
  for (const Case& c : cases) EXPECT_EQ(codepage::quotedWhenInvisible(c.path), c.shown) << c.path;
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
