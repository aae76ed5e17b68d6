#include "ByteEncodings.h"

#include <errno.h>
#include <iconv.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "codepage/CodePage.h"

namespace xmldom {
namespace {

// Longer than any encoding name in use; a longer name is refused unread.
constexpr size_t kMaxNameLength = 64;

// An XML encoding name: a letter, then letters, digits, '.', '_' and '-'.
// Anything else (a '/' that would add iconv options, for one) is refused.
bool lowercaseName(std::u16string_view name, std::string* lowered) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  lowered->clear();
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool other = (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!letter && (i == 0 || !other)) return false;
    if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
    lowered->push_back(static_cast<char>(c));
  }
  return true;
}

std::unique_ptr<ByteTable> windows1252Table() {
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  const std::u16string units = codepage::ansiToWide(bytes);
  auto table = std::make_unique<ByteTable>();
  for (int b = 0; b < 256; ++b) (*table)[b] = units[b];
  return table;
}

struct IconvCloser {
  iconv_t cd;
  ~IconvCloser() { iconv_close(cd); }
};

// Asks iconv what each byte, on its own, stands for. Returns null when a
// byte starts a longer sequence or only changes the converter's state, so
// that bytes cannot be read one at a time.
std::unique_ptr<ByteTable> iconvTable(const std::string& name) {
  const iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  IconvCloser closer{cd};
  auto table = std::make_unique<ByteTable>();
  for (int b = 0; b < 256; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in = static_cast<char>(b);
    char out[16];
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      if (errno != EILSEQ) return nullptr;  // EINVAL: the byte starts a sequence
      (*table)[b] = -1;
      continue;
    }
    // A converter that holds a character back to combine it with the next
    // one gives it up here.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    const size_t produced = sizeof out - outLeft;
    if (produced == 0) return nullptr;  // a shift or escape byte
    if (produced != 4) {
      (*table)[b] = -1;  // one byte, several characters: not expressible
      continue;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    const uint32_t c = u[0] | (u[1] << 8) | (u[2] << 16) | (uint32_t(u[3]) << 24);
    (*table)[b] = c <= 0xFFFF ? static_cast<int32_t>(c) : -1;
  }
  return table;
}

}  // namespace

const ByteTable* byteEncodingTable(std::u16string_view name) {
  std::string key;
  if (!lowercaseName(name, &key)) return nullptr;
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ByteTable>> tables;  // never shrinks
  std::lock_guard<std::mutex> lock(mutex);
  auto found = tables.find(key);
  if (found != tables.end()) return found->second.get();
  // Windows-1252 keeps its five undefined bytes as the C1 controls of the
  // same value, as the code page does; iconv would refuse them.
  std::unique_ptr<ByteTable> table =
      key == "windows-1252" || key == "cp1252" ? windows1252Table() : iconvTable(key);
  if (!table) return nullptr;  // not kept: a later document may name it again
  return tables.emplace(key, std::move(table)).first->second.get();
}

}  // namespace xmldom
