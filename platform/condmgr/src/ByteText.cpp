/*
 * Turns texts of arbitrary bytes into JSON values and back without loss. isValidUtf8 picks the
 * form encodeText writes, stepping through the text with utf8SequenceLength, and decodeText tells
 * the two forms apart by JSON type. For example, the bytes 41 E9 are not valid UTF-8, since E9
 * announces three bytes, so they are stored as {"hex": "41e9"}.
 */
#include "ByteText.h"

#include <cstdint>

namespace condmgr {

namespace {

constexpr const char* kHexKey = "hex";
constexpr char kHexDigits[] = "0123456789abcdef";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence starting at bytes[i], or 0 when it is malformed.
size_t utf8SequenceLength(std::string_view bytes, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  size_t length = 0;
  uint32_t min = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a truncated sequence.
  if (i + length > bytes.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!isContinuation(at(i + k))) return 0;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF decodes to 2F, below the 80 that two bytes must
  // reach.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Upper-case digits are accepted too, although encodeText writes only lower case.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = utf8SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

nlohmann::ordered_json encodeText(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as E9 would be negative and give a bad index into
    // kHexDigits.
    const auto b = static_cast<unsigned char>(c);
    hex += kHexDigits[b >> 4];
    hex += kHexDigits[b & 0x0F];
  }
  return nlohmann::ordered_json{{kHexKey, hex}};
}

bool decodeText(const nlohmann::ordered_json& value, std::string* out) {
  // Texts reach the registry as C strings, so none holds a NUL.
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) return false;
    *out = text;
    return true;
  }
  if (!value.is_object() || value.size() != 1 || !value.contains(kHexKey)) return false;
  const nlohmann::ordered_json& hexValueJson = value.at(kHexKey);
  if (!hexValueJson.is_string()) return false;
  const std::string& hex = hexValueJson.get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return false;
  // Built apart from *out, so a bad digit halfway through leaves the caller's text untouched.
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    // Two zero digits would decode to a NUL, which is refused here as in the string form.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    // "e9" gives 14 * 16 + 9 = 233, the byte E9.
    bytes += static_cast<char>(high * 16 + low);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace condmgr
