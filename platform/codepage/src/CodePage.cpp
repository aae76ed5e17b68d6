// Windows-1252 by table. Bytes 00-7F and A0-FF are the Unicode code points of
// the same value; 80-9F go through kHighControls. The five bytes the code page
// leaves undefined keep their own value, so every byte survives a round trip.
// Back from UTF-16, each of the 32 C1 controls U+0080-U+009F gives the byte
// of its own value, like those five: text labelled ISO-8859-1 that holds
// bytes 80-9F was written in Windows-1252 (a € typed as 80), and keeps them.
#include "codepage/CodePage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace codepage {
namespace {

constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char kUnmappable = '?';
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

char16_t byteToUnit(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
}

// Returns the byte for unit u, or -1 when the code page lacks it.
int unitToByte(char16_t u) {
  if (u <= 0xFF) return u;
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == u) return static_cast<int>(0x80 + i);
  }
  return -1;
}

void appendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

}  // namespace

std::u16string ansiToWide(std::string_view ansi) {
  std::u16string wide;
  wide.reserve(ansi.size());
  for (char ch : ansi) wide.push_back(byteToUnit(static_cast<unsigned char>(ch)));
  return wide;
}

std::string wideToAnsi(std::u16string_view wide) {
  std::string ansi;
  ansi.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t u = wide[i];
    // A surrogate pair is one character, so it becomes one '?'.
    if (isHighSurrogate(u) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1])) ++i;
    int b = unitToByte(u);
    ansi.push_back(b < 0 ? kUnmappable : static_cast<char>(b));
  }
  return ansi;
}

std::string ansiToUtf8(std::string_view ansi) {
  std::string utf8;
  utf8.reserve(ansi.size());
  for (char ch : ansi) appendUtf8(byteToUnit(static_cast<unsigned char>(ch)), &utf8);
  return utf8;
}

std::string ansiToDisplay(std::string_view ansi) {
  // ASCII, as most log texts are, is UTF-8 already: no need to decode it.
  if (std::all_of(ansi.begin(), ansi.end(), [](char c) { return (c & 0x80) == 0; })) {
    return std::string(ansi);
  }
  std::u16string wide;
  if (utf8ToWide(ansi, &wide)) return std::string(ansi);
  return ansiToUtf8(ansi);
}

std::string wideToUtf8(std::u16string_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t u = wide[i];
    if (isHighSurrogate(u) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1])) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      appendUtf8(c, &utf8);
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      appendUtf8(kReplacement, &utf8);
    } else {
      appendUtf8(u, &utf8);
    }
  }
  return utf8;
}

namespace {

// The code point of the UTF-8 sequence at utf8[*i], moving *i past it; -1
// (and past one byte) when none starts there.
int32_t nextCodePoint(std::string_view utf8, size_t* i) {
  unsigned char lead = static_cast<unsigned char>(utf8[*i]);
  size_t length;
  char32_t c;
  char32_t least;
  if (lead < 0x80) {
    ++*i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++*i;
    return -1;
  }
  if (utf8.size() - *i < length) {
    ++*i;
    return -1;
  }
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(utf8[*i + k]);
    if ((next & 0xC0) != 0x80) {
      ++*i;
      return -1;
    }
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++*i;
    return -1;
  }
  *i += length;
  return static_cast<int32_t>(c);
}

}  // namespace

std::string utf8ToAnsi(std::string_view utf8) {
  std::string ansi;
  ansi.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    int32_t c = nextCodePoint(utf8, &i);
    int b = c < 0 || c > 0xFFFF ? -1 : unitToByte(static_cast<char16_t>(c));
    ansi.push_back(b < 0 ? kUnmappable : static_cast<char>(b));
  }
  return ansi;
}

bool utf8ToWide(std::string_view utf8, std::u16string* wide) {
  wide->clear();
  wide->reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const int32_t c = nextCodePoint(utf8, &i);
    if (c < 0) return false;
    appendUtf16(static_cast<char32_t>(c), wide);
  }
  return true;
}

}  // namespace codepage

namespace codepage {
namespace {

// A character that takes no visible room.
bool invisible(int32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xAD ||
         (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0x2060 || c == 0xFEFF;
}

}  // namespace

std::string quotedWhenInvisible(std::string_view path) {
  bool quote = path.empty() || path.front() == ' ' || path.back() == ' ';
  for (size_t i = 0; i < path.size() && !quote;) quote = invisible(nextCodePoint(path, &i));
  if (!quote) return std::string(path);
  std::string out = "\"";
  char escape[16];
  for (size_t i = 0; i < path.size();) {
    const size_t start = i;
    const int32_t c = nextCodePoint(path, &i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X",
                    unsigned(static_cast<unsigned char>(path[start])));
      out += escape;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(c));
      out += escape;
    } else if (invisible(c)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
      out += escape;
    } else {
      out.append(path, start, i - start);
    }
  }
  return out + "\"";
}

}  // namespace codepage
