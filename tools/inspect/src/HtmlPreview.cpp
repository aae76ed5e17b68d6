/*
 * Turns an Inspection and its notes into one HTML page held in a string, and writes that string to
 * a file, a device or a stream. Notes are first sorted by the part of a model they belong to, with
 * a list for those that fit no part; the Renderer then walks the models in order, appends markup
 * to a single buffer and sets each list of notes beside its part. Handheld texts are converted to
 * UTF-8 and then escaped before they enter the markup. The style sheet is hashed into the page's
 * own policy, so shades and states are expressed as classes, not as style attributes.
 */
#include "inspect/HtmlPreview.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "inspect/Report.h"
#include "posixio/PosixIo.h"
#include "transfer/FieldList.h"

namespace inspect {
namespace {

using orvend::NumberedText;
using orvend::ValueItem;
using orvend::VariableRecord;
using Place = PreviewNote::Place;

// ---- the style sheet's hash, for the Content-Security-Policy ----

// SHA-256 (FIPS 180-4) of bytes.
std::array<uint8_t, 32> sha256(std::string_view bytes) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n must lie between 1 and 31: with 0 the left shift would be by 32 bits, which is undefined for
  // a 32-bit value. The calls below use 2 to 25.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  // The message, a 1 bit, zeros, and its length in bits as 64 bits.
  std::string m(bytes);
  // Padding leaves exactly 8 bytes free at the end of a 64-byte block for the length. A message of
  // 3 bytes gets the 0x80 byte and 52 zeros, then the length, and fills one block; one of 56 bytes
  // has no room left for the length and grows to two blocks, 128 bytes.
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  // The length counts the bits of the message before padding, so it comes from bytes, not from m.
  // The loop appends it with the highest byte first; the cast keeps the low 8 bits of each shifted
  // value.
  const uint64_t bits = uint64_t(bytes.size()) * 8;
  for (int i = 7; i >= 0; --i) m += static_cast<char>(bits >> (i * 8));
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // The words are built byte by byte, highest first, so the result does not depend on the
      // machine's byte order. Reading through uint8_t keeps bytes from 0x80 up from being
      // sign-extended where char is signed.
      const auto* p = reinterpret_cast<const uint8_t*>(m.data() + block + i * 4);
      w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy of the state. The copy is added back to h after the 64 rounds, so
    // each block builds on the result of the blocks before it.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; ++i) h[i] += add[i];
  }
  std::array<uint8_t, 32> out{};
  // Each state word gives four bytes, highest first: byte 5 of the digest is h[1] shifted right by
  // 16.
  for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::string base64(const std::array<uint8_t, 32>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes give four digits. The 32 bytes make ten full groups and one group of two bytes,
  // whose missing third byte counts as zero and shows as "=", so the result is 43 digits and one
  // "=".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// ---- the style ----

// Blue above zero, red below, from light to dark in ten steps; every text
// colour has a contrast of at least 4.5:1 on its background.
constexpr const char kStyle[] = R"css(
:root{color-scheme:light;--ink:#1a1a1a;--muted:#4a4a4a;--line:#b8b8b8}
*{box-sizing:border-box}
body{margin:0 auto;max-width:72rem;padding:1rem 1.25rem 3rem;font:16px/1.45 "DejaVu Sans",Arial,sans-serif;color:var(--ink);background:#fff;overflow-wrap:anywhere}
a{color:#0b4f9c}
a:focus-visible,summary:focus-visible,.scroll:focus-visible{outline:3px solid #0b4f9c;outline-offset:2px}
.skip{position:absolute;left:-100rem}
.skip:focus{left:1rem;top:.5rem;background:#fff;padding:.25rem .5rem}
h1{font-size:1.6rem;margin:.5rem 0}
h2{font-size:1.35rem;margin:0 0 .5rem}
h3{font-size:1.1rem;margin:1.25rem 0 .5rem;border-bottom:1px solid var(--line)}
h4{font-size:1rem;margin:.75rem 0 .5rem}
.source,.meta dt,.var-meta,.caption{color:var(--muted)}
.computes{border-left:4px solid #0b4f9c;padding:.25rem .75rem;background:#eef4fb}
.notice{border-left:4px solid #8a5a00;padding:.25rem .75rem;background:#fff6e0}
nav ol{padding-left:1.5rem}
.model{border-top:3px solid #0b4f9c;margin-top:2rem;padding-top:1rem}
.meta{display:grid;grid-template-columns:max-content 1fr;gap:.15rem 1rem;margin:0}
.meta dd{margin:0;white-space:pre-wrap}
.page{border:1px solid var(--line);border-radius:4px;padding:.25rem .9rem .6rem;margin:.6rem 0}
.var{padding:.5rem 0;border-top:1px dotted var(--line)}
.var:first-of-type{border-top:0}
.var-name{font-weight:bold}
.var fieldset{border:0;padding:0;margin:.25rem 0}
.var legend{padding:0}
.choice{display:inline-block;margin:.15rem 1.25rem .15rem 0}
.code{font-family:"DejaVu Sans Mono",monospace;color:var(--muted)}
.missing{font-style:italic;color:var(--muted)}
.lacks{color:#8b1a1a}
select,input{font:inherit;color:var(--ink);background:#f4f4f4;border:1px solid #767676;max-width:100%}
select:disabled,input:disabled,option{color:var(--ink);opacity:1}
input[type=checkbox],input[type=radio]{accent-color:#1a1a1a;width:1rem;height:1rem;vertical-align:-.15rem}
.coef caption{text-align:left;white-space:nowrap}
.notes{list-style:none;padding:0;margin:.35rem 0}
.note{margin:.2rem 0;padding:.2rem .6rem;border-left:4px solid}
.note strong{margin-right:.4rem}
.sev-problem,.sev-error{background:#fdeaea;border-color:#a30000;color:#7a0000}
.sev-warning{background:#fff3d6;border-color:#8a5a00;color:#5c3b00}
.sev-note{background:#e9f1fb;border-color:#0b4f9c;color:#0b3d7a}
.where{font-family:"DejaVu Sans Mono",monospace}
table{border-collapse:collapse}
.coef td,.coef th,.numbers td,.numbers th{border:1px solid var(--line);padding:.1rem .5rem;text-align:right;font-variant-numeric:tabular-nums}
.scroll{overflow:auto;max-width:100%}
.heat{table-layout:fixed}
.heat th{font-size:.7rem;font-weight:normal;color:var(--muted);padding:0 .2rem}
.heat td{width:1.4rem;height:1.4rem;min-width:1.4rem;padding:0;border:1px solid #fff}
.heat.dense td{width:.5rem;height:.5rem;min-width:.5rem;border-width:0}
.heat.dense th{font-size:.5rem;line-height:.5rem}
.heat td.d{outline:2px solid #1a1a1a;outline-offset:-2px}
.heat.dense td.d{outline-width:1px;outline-offset:-1px}
.heat th.flagged,.numbers th.flagged{color:#7a0000;font-weight:bold}
.z{background:#f2f2f2}
.nan{background:repeating-linear-gradient(45deg,#c9c9c9 0 2px,#fff 2px 4px)}
.gap{background:#fff}
.p1{background:#e8f0fa}.p2{background:#d0e1f5}.p3{background:#b4cff0}.p4{background:#94bbe8}.p5{background:#73a5df}
.p6{background:#518fd5}.p7{background:#3577c4}.p8{background:#2160a8}.p9{background:#134a8a}.p10{background:#08336b}
.n1{background:#fbe9e6}.n2{background:#f6d2cb}.n3{background:#f0b6aa}.n4{background:#e99685}.n5{background:#e07660}
.n6{background:#d4573f}.n7{background:#bf3e27}.n8{background:#a32c18}.n9{background:#851f0e}.n10{background:#641306}
.over{background-image:repeating-linear-gradient(-45deg,transparent 0 2px,#fff 2px 3px)}
.legend{display:flex;flex-wrap:wrap;align-items:center;gap:.15rem;margin:.4rem 0;font-size:.85rem}
.legend .sw{display:inline-block;width:1rem;height:1rem;border:1px solid #fff}
.legend .sw.d{outline:2px solid #1a1a1a;outline-offset:-2px;background:#fff}
details{margin:.5rem 0}
summary{cursor:pointer;color:#0b4f9c}
@media print{
  body{max-width:none;padding:0;font-size:11pt}
  nav,.skip,details{display:none}
  .model{border-top:0;margin-top:0}
  .model~.model{break-before:page}
  .page,.var,tr,.matrix{break-inside:avoid}
  h3,h4{break-after:avoid}
  *{-webkit-print-color-adjust:exact;print-color-adjust:exact}
  .scroll{overflow:visible}
}
)css";

// The hash covers kStyle byte for byte, including its first line break, so head() must write
// exactly the same bytes between the style tags. Because it is computed from the constant at run
// time, an edit to the style sheet needs no change here.
std::string contentSecurityPolicy() {
  // No script, no connection, no frame, no form target, no base: the one
  // inline style sheet, by its hash, and nothing else.
  return "default-src 'none'; style-src 'sha256-" + base64(sha256(kStyle)) +
         "'; img-src 'none'; base-uri 'none'; form-action 'none'";
}

// ---- texts ----

// The length of the UTF-8 sequence that starts text[at], 0 when it is not one.
size_t utf8Length(std::string_view text, size_t at) {
  // at must be below text.size(), since the first byte is read before any check of the length.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b = byte(at);
  if (b < 0x80) return 1;
  size_t n = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 0;
  // A sequence cut off by the end of the text gives 0 here, before the loop below could read past
  // the end.
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
  // Only sequences of two bytes or more get this far, and their bytes are known to be within the
  // text, so a second byte exists. It decides the cases that the lead byte leaves open: E0 80 80
  // is overlong, ED A0 80 is the surrogate U+D800, and F4 90 80 80 would be U+110000.
  const uint32_t second = byte(at + 1);
  if (b == 0xe0 && second < 0xa0) return 0;  // overlong
  if (b == 0xed && second >= 0xa0) return 0;  // a surrogate
  if (b == 0xf0 && second < 0x90) return 0;  // overlong
  if (b == 0xf4 && second >= 0x90) return 0;  // beyond U+10FFFF
  return n;
}

// Conversion has to come before escaping: htmlEscaped reads UTF-8, and a lone Windows-1252 byte
// such as E9 would come out as U+FFFD instead of its letter.
std::string text(const orvend::Text& handheld) { return htmlEscaped(utf8(handheld)); }
std::string num(size_t n) { return std::to_string(n); }

// An untrusted text in an element of its own, whose direction follows its
// first strong character.
std::string span(const orvend::Text& handheld, const char* cls = nullptr) {
  std::string out = "<span dir=\"auto\"";
  if (cls) out += std::string(" class=\"") + cls + "\"";
  return out + ">" + text(handheld) + "</span>";
}

// A text that is empty on the handheld, said so.
std::string orNone(const orvend::Text& handheld, const char* none) {
  // none goes into the markup unescaped, so it must be a fixed text such as "(no title)" and not
  // one read from a record.
  if (utf8(handheld).empty()) return std::string("<span class=\"missing\">") + none + "</span>";
  return span(handheld);
}

// An empty word marks a code without a name. The number is then shown, so code 99 with what "type"
// would read "unknown type (99)" and the page still tells what the record holds.
std::string wordOr(const char* word, uint16_t code, const char* what) {
  if (*word) return word;
  return std::string("unknown ") + what + " (" + num(code) + ")";
}

// The cut points of a categorized variable, read back from its range labels
// "< a", "a - b", ..., "z <"; empty when the labels are no such chain (the
// inspection says what is wrong with them).
std::vector<std::string> cutPoints(const std::vector<ValueItem>& items) {
  // Each label must start with the cut point that the label before it ended with. "< 10", "10 -
  // 20", "20 <" gives the cuts 10 and 20: the first label yields 10, the second must start with
  // "10 - " and yields 20, the last must be exactly "20 <". One label that breaks the chain
  // empties the whole result, so that no partial list is shown.
  std::vector<std::string> cuts;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string label = utf8(items[i].label);
    const std::string before = cuts.empty() ? "< " : cuts.back() + " - ";
    // The test i > 0 keeps a single label out of this branch, so "< 10" alone still gives one cut
    // point. It also means that cuts is not empty here, because each earlier label either added a
    // cut or ended the function.
    if (i > 0 && i == n - 1) {
      if (label != cuts.back() + " <") return {};
    } else if (label.rfind(before, 0) == 0 && label.size() > before.size()) {
      cuts.push_back(label.substr(before.size()));
    } else {
      return {};
    }
  }
  return cuts;
}

// ---- matrix numbers ----

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A matrix value as a number: a decimal as written in a model file, blanks
// around it allowed. Empty for anything else (how the preview shows it is
// its own; whether it is a problem is the command's to say).
std::optional<double> numberOf(std::string_view field) {
  while (!field.empty() && isBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && isBlank(field.back())) field.remove_suffix(1);
  // from_chars does not accept a leading plus sign, so it is taken off first.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0;
  // from_chars ignores the locale, so the decimal point is a point on every system. It may stop
  // early, and it also reads "inf" and "nan"; the test below therefore asks that the whole field
  // was used and that the value is finite. "1.5x" stops before the x and counts as no number, and
  // "1e999" is out of range.
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value,
                                         std::chars_format::general);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The rows may differ in length. texts and values hold the same number of cells in each row, and
// columns is the length of the longest, so a column index must be checked against its own row
// before texts is read.
struct Matrix {
  std::vector<std::vector<std::string>> texts;  // as written, UTF-8
  std::vector<std::vector<std::optional<double>>> values;
  size_t columns = 0;
  // The shade of a cell is its correlation when every diagonal value is
  // above zero, as a covariance matrix's are; else its size next to the
  // largest value of the matrix.
  bool correlation = false;
  double largest = 0;

  // An empty result has two causes: the row is shorter than c, or the cell is there but holds no
  // number. A caller that must tell them apart compares c with the row's length. r must be an
  // existing row.
  std::optional<double> at(size_t r, size_t c) const {
    return c < values[r].size() ? values[r][c] : std::nullopt;
  }
};

Matrix matrixOf(const std::vector<NumberedText>& rows) {
  Matrix m;
  for (const NumberedText& row : rows) {
    const std::string line = utf8(row.text);
    std::vector<std::string> texts;
    std::vector<std::optional<double>> values;
    // An empty row text becomes a row without cells rather than one empty cell. It is still added
    // below, so row r here stays the row r of the model's records.
    if (!line.empty())
      for (std::string_view field : orvend::splitFields(line)) {
        // The fields are views while line lives only for this pass of the loop, so their texts are
        // copied.
        texts.emplace_back(field);
        values.push_back(numberOf(field));
      }
    m.columns = std::max(m.columns, texts.size());
    m.texts.push_back(std::move(texts));
    m.values.push_back(std::move(values));
  }
  // Only a matrix with as many rows as its longest row has columns can count as a covariance
  // matrix. Rows of 1, 2 and 3 values still qualify, since each of them reaches its diagonal cell;
  // one diagonal value that is absent, not a number, zero or negative ends it.
  m.correlation = !rows.empty() && rows.size() == m.columns;
  for (size_t i = 0; i < m.values.size() && m.correlation; ++i) {
    const std::optional<double> d = m.at(i, i);
    m.correlation = d && *d > 0;
  }
  for (const auto& row : m.values)
    for (const auto& v : row)
      if (v) m.largest = std::max(m.largest, std::fabs(*v));
  return m;
}

// The class of a cell's shade: "p1".."p10" above zero, "n1".."n10" below,
// "z" for zero, with " over" when a correlation passes 1.
std::string shadeClass(const Matrix& m, size_t r, size_t c) {
  const std::optional<double> v = m.at(r, c);
  // The missing cell is tested first, because at() gives an empty value for it as well and it
  // would otherwise be hatched as something that is not a number.
  if (c >= m.texts[r].size()) return "gap";
  if (!v) return "nan";
  double scale = m.largest;
  // Both diagonal values can be read without a check: m.correlation is set only when each row has
  // a number on the diagonal and there are as many rows as columns. With diagonals 4 and 9 the
  // scale is the root of 36, which is 6.
  if (m.correlation) scale = std::sqrt(*m.at(r, r) * *m.at(c, c));
  // The test of the scale prevents a division by zero when the product of two very small diagonal
  // values rounds down to 0.
  if (*v == 0 || scale == 0) return "z";
  const double share = std::fabs(*v) / scale;
  // Shares are rounded up to tenths: a value of 3 on a scale of 6 has share 0.5 and level 5.
  // Taking off 1e-9 keeps a rounding error just above 0.5 from giving level 6. The clamp gives a
  // tiny value level 1, so that it still looks different from zero, and limits larger shares to
  // level 10.
  const int level = std::clamp(static_cast<int>(std::ceil(share * 10 - 1e-9)), 1, 10);
  std::string cls = (*v > 0 ? "p" : "n") + std::to_string(level);
  // On a scale of 6, a value of 7 has a share of about 1.17 and becomes "p10 over". This can only
  // happen with the correlation scale, since no value is larger than m.largest. The margin keeps a
  // diagonal cell, whose share is 1, from being marked through rounding.
  if (share > 1 + 1e-9) cls += " over";
  return cls;
}

// ---- the page ----

struct NoteIndex {
  // The lists hold pointers into the caller's vector of notes, which must outlive the index and
  // must not grow or move meanwhile.
  std::vector<const PreviewNote*> set;
  std::map<std::tuple<Place, size_t, size_t, size_t>, std::vector<const PreviewNote*>> at;

  const std::vector<const PreviewNote*>& of(Place p, size_t model, size_t index = 0,
                                            size_t item = 0) const {
    // A lookup that finds nothing returns this shared empty list, so callers get a valid reference
    // and the map is not changed by asking.
    static const std::vector<const PreviewNote*> kNone;
    auto it = at.find({p, model, index, item});
    return it == at.end() ? kNone : it->second;
  }
};

// Whether the place of a note exists in inspection.
bool placeExists(const Inspection& in, const PreviewNote& n) {
  // False for the set is intended: indexNotes puts each note without a place in a model on the
  // set's list, whether it asks for the set or names a part that is not there.
  if (n.place == Place::Set) return false;
  if (n.model >= in.models.size()) return false;
  const InspectedModel& m = in.models[n.model];
  switch (n.place) {
    case Place::Set:
    case Place::Model:
      return true;
    case Place::Page:
      return n.index < m.pages.size();
    case Place::Variable:
      return n.index < m.variables.size();
    case Place::ValueItem:
      // The variable's index must be tested before the item's, because the item's test reads that
      // variable.
      return n.index < m.variables.size() && n.item < m.variables[n.index].items.size();
    case Place::MatrixRow:
      return n.index < m.matrixRows.size();
  }
  return false;
}

NoteIndex indexNotes(const Inspection& in, const std::vector<PreviewNote>& notes) {
  NoteIndex index;
  for (const PreviewNote& n : notes) {
    if (!placeExists(in, n)) {
      index.set.push_back(&n);
      continue;
    }
    // Fields that a place does not use are stored as 0, the same values that of() assumes for
    // arguments left out. A note on a model that carries index 3 is thus still found by
    // of(Place::Model, m); with the 3 in its key it would never be shown.
    const bool indexed = n.place != Place::Model;
    index.at[{n.place, n.model, indexed ? n.index : 0, n.place == Place::ValueItem ? n.item : 0}]
        .push_back(&n);
  }
  return index;
}

// How many notes belong to model m, in all of its parts.
size_t notesOfModel(const std::vector<PreviewNote>& notes, const Inspection& in, size_t m) {
  return static_cast<size_t>(std::count_if(notes.begin(), notes.end(), [&](const PreviewNote& n) {
    // placeExists keeps the count in step with the page: a note that moved to the set's list
    // because its variable does not exist is not counted for the model it names.
    return n.model == m && placeExists(in, n);
  }));
}

std::string severityWord(const std::string& severity) {
  if (severity.empty()) return "Problem";
  std::string word = severity;
  // The cast is needed because toupper is undefined for a negative value, which a char from 0x80
  // up has where char is signed.
  word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

std::string severityClass(const std::string& severity) {
  // The class is built from the matched constant, not from the caller's text, so it needs no
  // escaping. An unknown severity takes the look of a problem, while severityWord still shows its
  // own word.
  for (const char* known : {"problem", "error", "warning", "note"})
    if (severity == known) return std::string("sev-") + known;
  return "sev-problem";
}

// Builds one page in out_. It keeps references to the header, the inspection and the notes, so
// these must live until run() returns. Markup fragments are passed between the methods as strings
// that are already escaped; escaping one again would show its tags as text.
class Renderer {
 public:
  Renderer(const PreviewHeader& header, const Inspection& in, const std::vector<PreviewNote>& notes)
      : header_(header), in_(in), notes_(notes), index_(indexNotes(in, notes)) {}

  std::string run() {
    out_.reserve(64 * 1024);
    head();
    out_ += "<body>\n<a class=\"skip\" href=\"#models\">Skip to the models</a>\n<header>\n";
    out_ += "<h1>" + htmlEscaped(header_.title) + "</h1>\n";
    out_ += "<p class=\"source\">" + htmlEscaped(header_.source) + "</p>\n";
    out_ +=
        "<p class=\"computes\">This preview shows each model's parts and computes no risk: the "
        "model format does not say how the handheld combines the variables with the "
        "coefficients.</p>\n";
    for (const std::string& notice : header_.notices)
      out_ += "<p class=\"notice\" role=\"status\">" + htmlEscaped(notice) + "</p>\n";
    contents();
    out_ += "</header>\n<main id=\"models\">\n";
    setNotes();
    if (in_.models.empty()) out_ += "<p>No models.</p>\n";
    for (size_t m = 0; m < in_.models.size(); ++m) model(m);
    out_ += "</main>\n</body>\n</html>\n";
    // out_ is a member, so returning it plainly would copy the whole page. The move leaves the
    // buffer used up, which is why run() is meant for one call per object.
    return std::move(out_);
  }

 private:
  void head() {
    out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
    out_ += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + contentSecurityPolicy() +
            "\"/>\n";
    out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    out_ += "<meta name=\"generator\" content=\"orvend\"/>\n";
    out_ += "<title>" + htmlEscaped(header_.title) + "</title>\n";
    // The style sheet goes in unescaped and with nothing added around it: browsers do not decode
    // entities inside a style element, and one extra character would change the hash, so that the
    // policy would refuse the sheet.
    out_ += std::string("<style>") + kStyle + "</style>\n</head>\n";
  }

  void contents() {
    // The total counts the notes of the set too, so it can be higher than the sum of the counts
    // listed for the models.
    const size_t count = notes_.size();
    out_ += "<p>" + num(in_.models.size()) + (in_.models.size() == 1 ? " model, " : " models, ") +
            num(count) + " " + header_.noteWord + (count == 1 ? "" : "s") + ".</p>\n";
    if (in_.models.empty()) return;
    out_ += "<nav aria-label=\"Models\">\n<ol>\n";
    for (size_t i = 0; i < in_.models.size(); ++i) {
      const InspectedModel& m = in_.models[i];
      const size_t count = notesOfModel(notes_, in_, i);
      out_ += "<li><a href=\"#" + id(i) + "\">" + orNone(m.model.title, "(no title)") + "</a> — " +
              num(m.pages.size()) + (m.pages.size() == 1 ? " page, " : " pages, ") +
              num(m.variables.size()) + (m.variables.size() == 1 ? " variable" : " variables");
      if (count) out_ += ", " + num(count) + " " + header_.noteWord + (count == 1 ? "" : "s");
      out_ += "</li>\n";
    }
    out_ += "</ol>\n</nav>\n";
  }

  // Ids come from the model's position, not from its number, so two models with the same number
  // still have different link targets. The parts extend it: the third variable of the first model
  // is "m1-v3" and its control "m1-v3-c".
  static std::string id(size_t m) { return "m" + num(m + 1); }

  // prefix is written as it is, so callers must pass markup made of fixed words and numbers. An
  // empty list writes nothing, which lets callers pass the result of index_.of() without a test.
  void notes(const std::vector<const PreviewNote*>& list, const std::string& prefix = {}) {
    if (list.empty()) return;
    out_ += "<ul class=\"notes\">\n";
    for (const PreviewNote* n : list) {
      out_ += "<li class=\"note " + severityClass(n->severity) + "\"><strong>" +
              htmlEscaped(severityWord(n->severity)) + "</strong>";
      if (!prefix.empty()) out_ += prefix;
      if (!n->where.empty()) out_ += "<span class=\"where\">" + htmlEscaped(n->where) + "</span>: ";
      out_ += "<span dir=\"auto\">" + htmlEscaped(n->message) + "</span></li>\n";
    }
    out_ += "</ul>\n";
  }

  void setNotes() {
    if (index_.set.empty()) return;
    out_ += "<section class=\"set-notes\" aria-labelledby=\"set-notes\">\n"
            "<h2 id=\"set-notes\">Not about one model</h2>\n";
    notes(index_.set);
    out_ += "</section>\n";
  }

  void model(size_t i) {
    const InspectedModel& m = in_.models[i];
    const orvend::ModelRecord& r = m.model;
    const std::string mid = id(i);
    out_ += "<section class=\"model\" id=\"" + mid + "\" aria-labelledby=\"" + mid + "-t\">\n";
    out_ += "<h2 id=\"" + mid + "-t\">Model " + num(r.modelNumber) + ": " +
            orNone(r.title, "(no title)") + "</h2>\n";
    notes(index_.of(Place::Model, i));
    out_ += "<dl class=\"meta\">\n";
    // value is inserted as markup, so it must be escaped already, as the results of orNone and num
    // are.
    auto field = [&](const char* name, const std::string& value) {
      out_ += std::string("<dt>") + name + "</dt><dd>" + value + "</dd>\n";
    };
    field("Outcome", orNone(r.outcome, "none"));
    field("Author", orNone(r.author, "none"));
    field("Date", orNone(r.date, "none"));
    field("Description", orNone(r.description, "none"));
    field("MSE", orNone(r.mse, "none"));
    field("Confidence interval", r.showCI ? "shown" : "not shown");
    // This is the count stored in the model's record. The list at the top of the page counts the
    // page records found, so the two can differ.
    field("Pages", num(r.pageCount));
    if (m.record) field("Record", "Orvend-Th01 record " + num(*m.record));
    out_ += "</dl>\n";
    pages(i);
    coefficients(m);
    matrix(i);
    out_ += "</section>\n";
  }

  void pages(size_t i) {
    const InspectedModel& m = in_.models[i];
    out_ += "<h3>Pages and variables</h3>\n";
    // Marks the variables already drawn, so that each appears once and its id stays unique. If two
    // pages have the number 1, the first takes all variables of page 1 and the second says that it
    // has none.
    std::vector<bool> shown(m.variables.size(), false);
    if (m.pages.empty()) out_ += "<p>The model has no pages.</p>\n";
    for (size_t p = 0; p < m.pages.size(); ++p) {
      const NumberedText& page = m.pages[p];
      const std::string pid = id(i) + "-p" + num(p + 1);
      out_ += "<section class=\"page\" id=\"" + pid + "\" aria-labelledby=\"" + pid + "-t\">\n";
      out_ += "<h4 id=\"" + pid + "-t\">Page " + num(page.number) + ": " +
              orNone(page.text, "(no title)") + "</h4>\n";
      notes(index_.of(Place::Page, i, p));
      bool any = false;
      for (size_t v = 0; v < m.variables.size(); ++v) {
        if (shown[v] || m.variables[v].variable.page != page.number) continue;
        shown[v] = any = true;
        variable(i, v);
      }
      if (!any) out_ += "<p>No variable is on this page.</p>\n";
      out_ += "</section>\n";
    }
    // Variables whose page number matches no page are still drawn, in a section of their own;
    // otherwise they and their notes would be left out of the page without a word.
    if (std::find(shown.begin(), shown.end(), false) == shown.end()) return;
    const std::string pid = id(i) + "-nopage";
    out_ += "<section class=\"page nopage\" id=\"" + pid + "\" aria-labelledby=\"" + pid +
            "-t\">\n<h4 id=\"" + pid +
            "-t\">On no page of the model</h4>\n<p>The handheld shows these variables "
            "nowhere.</p>\n";
    for (size_t v = 0; v < m.variables.size(); ++v)
      if (!shown[v]) variable(i, v);
    out_ += "</section>\n";
  }

  // The option's text: the label and the code it stands for.
  static std::string choiceText(const ValueItem& item) {
    const std::string label = utf8(item.label).empty()
                                  ? std::string("<span class=\"missing lacks\">(no label)</span>")
                                  : span(item.label);
    const std::string code = utf8(item.code).empty()
                                 ? std::string("<span class=\"missing lacks\">no code</span>")
                                 : "code " + span(item.code);
    return label + " <span class=\"code\">(" + code + ")</span>";
  }

  void variable(size_t i, size_t v) {
    const InspectedVariable& iv = in_.models[i].variables[v];
    const VariableRecord& var = iv.variable;
    const std::string vid = id(i) + "-v" + num(v + 1);
    const std::string kind = wordOr(kindWord(var.kind), var.kind, "type");
    const std::string input = wordOr(inputStyleWord(var.inputStyle), var.inputStyle, "input");
    const std::string name = orNone(var.name, "(no name)");
    out_ += "<div class=\"var\" id=\"" + vid + "\">\n";
    // Only these two styles draw one control per choice, and only when there are choices. With an
    // empty value list they take the other branch, which shows the default in a text field and
    // says that choices are lacking.
    const bool list = var.inputStyle == orvend::kInputCheckButtons ||
                      var.inputStyle == orvend::kInputGroupedButtons;
    if (list && !iv.items.empty()) {
      // Check buttons and grouped buttons: one control per choice.
      const bool radio = var.inputStyle == orvend::kInputGroupedButtons;
      out_ += "<fieldset disabled=\"disabled\"><legend><span class=\"var-name\">" + name +
              "</span> <span class=\"var-kind\">— " + kind + ", " + input + "</span></legend>\n";
      // All choices share the variable's id as their name. It is unique on the page, so the radio
      // buttons of one variable form one group and a default checked here does not clear that of
      // another variable.
      for (size_t k = 0; k < iv.items.size(); ++k) {
        const ValueItem& item = iv.items[k];
        out_ += std::string("<label class=\"choice\"><input type=\"") +
                (radio ? "radio" : "checkbox") + "\" name=\"" + vid + "\" disabled=\"disabled\"" +
                (isDefault(var, item) ? " checked=\"checked\"" : "") + "/> " + choiceText(item) +
                "</label>\n";
      }
      out_ += "</fieldset>\n";
    } else {
      out_ += "<label for=\"" + vid + "-c\"><span class=\"var-name\">" + name +
              "</span> <span class=\"var-kind\">— " + kind + ", " + input + "</span></label><br/>\n";
      // A continuous variable gets the text field even if items were joined to it, since its value
      // is typed in. Any other style comes here only without items, and the caption below tells
      // the two cases apart.
      if (var.inputStyle == orvend::kInputContinuous || iv.items.empty()) {
        out_ += "<input type=\"text\" id=\"" + vid + "-c\" disabled=\"disabled\" value=\"" +
                text(var.defaultValue) + "\"/>";
        if (var.inputStyle == orvend::kInputContinuous)
          out_ += " <span class=\"caption\">a number, typed in</span>";
        else
          out_ += " <span class=\"missing lacks\">no choices: its value list has no items</span>";
        out_ += "\n";
      } else {
        // The list shows between 2 and 8 lines: 1 item gives size 2, 5 items give 5 and 20 give 8
        // with a scroll bar. Size 1 would turn it into a drop-down that, being disabled, could not
        // be opened to show its other choices.
        const size_t size = std::min<size_t>(iv.items.size(), 8);
        out_ += "<select id=\"" + vid + "-c\" disabled=\"disabled\" size=\"" +
                num(std::max<size_t>(size, 2)) + "\">\n";
        for (const ValueItem& item : iv.items)
          out_ += std::string("<option") + (isDefault(var, item) ? " selected=\"selected\"" : "") +
                  ">" + optionText(item) + "</option>\n";
        out_ += "</select>\n";
      }
    }
    out_ += "<p class=\"var-meta\">Variable " + num(var.variableNumber) + " · default " +
            orNone(var.defaultValue, "none") + " · dummy " + orNone(var.dummy, "none");
    if (var.valueListId != 0) out_ += " · value list " + num(var.valueListId);
    if (var.kind == orvend::kKindCategorized && !iv.items.empty()) {
      out_ += " · a number, chosen by its range";
      // Labels that form no chain give no cut points, and the loop then adds nothing. The labels
      // "< 10", "10 - 20", "20 <" add "; cut points 10, 20".
      const std::vector<std::string> cuts = cutPoints(iv.items);
      for (size_t k = 0; k < cuts.size(); ++k)
        out_ += (k == 0 ? (cuts.size() == 1 ? "; cut point " : "; cut points ") : ", ") +
                std::string("<span dir=\"auto\">") + htmlEscaped(cuts[k]) + "</span>";
    }
    out_ += " · Orvend-Th03 record " + num(iv.record) + "</p>\n";
    notes(index_.of(Place::Variable, i, v));
    // Notes on a choice are gathered below the control, since an option cannot hold a list. The
    // prefix therefore says which choice is meant, counted from 1 in the order of the items.
    for (size_t k = 0; k < iv.items.size(); ++k)
      notes(index_.of(Place::ValueItem, i, v, k),
            " choice " + num(k + 1) + " · ");
    out_ += "</div>\n";
  }

  // An option holds text only.
  static std::string optionText(const ValueItem& item) {
    const std::string label = utf8(item.label);
    const std::string code = utf8(item.code);
    return htmlEscaped(label.empty() ? "(no label)" : label) + " (" +
           (code.empty() ? std::string("no code") : "code " + htmlEscaped(code)) + ")";
  }

  static bool isDefault(const VariableRecord& var, const ValueItem& item) {
    // Both texts must be present; two absent ones are no match. They are compared as the handheld
    // holds them, without trimming or reading them as numbers, so a default "1" does not select
    // the code "01".
    return var.defaultValue && item.code && *var.defaultValue == *item.code;
  }

  void coefficients(const InspectedModel& m) {
    out_ += "<h3>Coefficients</h3>\n";
    const std::string betas = utf8(m.model.betas);
    if (betas.empty()) {
      out_ += "<p>The model has no coefficients.</p>\n";
      return;
    }
    // The fields are views of a text, so betas is kept in a variable that lives until the table is
    // written.
    const std::vector<std::string_view> fields = orvend::splitFields(betas);
    out_ += "<table class=\"coef\">\n<caption class=\"caption\">" + num(fields.size()) +
            (fields.size() == 1 ? " coefficient" : " coefficients") +
            ", in their order</caption>\n<thead><tr><th scope=\"col\">#</th><th "
            "scope=\"col\">Coefficient</th></tr></thead>\n<tbody>\n";
    // An empty field keeps its row and is named as empty, so the number beside each later
    // coefficient remains its position in the list. The values are shown as written and are not
    // read as numbers.
    for (size_t k = 0; k < fields.size(); ++k)
      out_ += "<tr><th scope=\"row\">" + num(k + 1) + "</th><td dir=\"auto\">" +
              (fields[k].empty() ? std::string("<span class=\"missing\">empty</span>")
                                 : htmlEscaped(fields[k])) +
              "</td></tr>\n";
    out_ += "</tbody>\n</table>\n";
  }

  void matrix(size_t i) {
    const InspectedModel& model = in_.models[i];
    out_ += "<div class=\"matrix\">\n<h3>Matrix</h3>\n";
    if (model.matrixRows.empty()) {
      out_ += "<p>The model has no matrix.</p>\n</div>\n";
      return;
    }
    const Matrix m = matrixOf(model.matrixRows);
    // matrixOf keeps one row for each record, in the same order, so r is valid for the notes, for
    // the records and for m alike. The label uses the row's stored number, which need not be r +
    // 1.
    for (size_t r = 0; r < model.matrixRows.size(); ++r)
      notes(index_.of(Place::MatrixRow, i, r), " row " + num(model.matrixRows[r].number) + " · ");
    out_ += std::string("<p class=\"caption\">") + num(m.texts.size()) + " rows of up to " +
            num(m.columns) + " values. " +
            (m.correlation ? "Each cell is shaded by its value over the square root of its "
                             "row's and its column's diagonal values (its correlation, -1 to 1)"
                           : "Each cell is shaded by its size next to the largest value") +
            ": blue above zero, red below, darker for larger; the diagonal is outlined, a value "
            "that is not a number is hatched. Hover over a cell for its value; the numbers "
            "follow the map.</p>\n";
    legend(m.correlation);
    // 30 columns still get the large cells and 31 the small ones. The style sheet makes a cell
    // 1.4rem or 0.5rem wide, so 40 columns take about 20rem instead of 56rem.
    const bool dense = m.columns > 30;
    const std::string hid = id(i) + "-heat";
    // The tab index lets the area be scrolled from the keyboard. The map itself is hidden from
    // screen readers, as its shades say nothing there; the table that numbers() writes holds the
    // same values as text.
    out_ += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Heat map of the "
            "matrix of model " +
            num(model.model.modelNumber) + "\">\n<table class=\"heat" +
            (dense ? std::string(" dense") : std::string()) + "\" id=\"" + hid +
            "\" aria-hidden=\"true\">\n<tr><th></th>";
    for (size_t c = 0; c < m.columns; ++c) out_ += "<th>" + num(c + 1) + "</th>";
    out_ += "</tr>\n";
    for (size_t r = 0; r < m.texts.size(); ++r) {
      const bool flagged = !index_.of(Place::MatrixRow, i, r).empty();
      out_ += std::string("<tr><th") + (flagged ? " class=\"flagged\"" : "") + ">" +
              num(model.matrixRows[r].number) + "</th>";
      // The loop runs to the width of the longest row, so a short row is filled up with "gap"
      // cells and the columns stay aligned.
      for (size_t c = 0; c < m.columns; ++c) {
        std::string cls = shadeClass(m, r, c);
        // The outline is added to whatever shade the cell has, even when the diagonal cell is
        // missing or not a number.
        if (r == c) cls += " d";
        out_ += "<td class=\"" + cls + "\"";
        // A cell beyond the end of its row has no text, so it gets no title; reading one would go
        // past the row's vector.
        if (c < m.texts[r].size())
          out_ += " title=\"row " + num(model.matrixRows[r].number) + ", column " + num(c + 1) +
                  ": " + htmlEscaped(m.texts[r][c]) + "\"";
        out_ += "></td>";
      }
      out_ += "</tr>\n";
    }
    out_ += "</table>\n</div>\n</div>\n";
    numbers(i, m);
  }

  // Draws the scale with the same classes that shadeClass gives out, from n10 through z to p10, so
  // a change in the number of levels has to be made here, there and in the style sheet.
  void legend(bool correlation) {
    out_ += "<div class=\"legend\" aria-hidden=\"true\"><span>" +
            std::string(correlation ? "-1" : "−largest") + "</span>";
    for (int level = 10; level >= 1; --level)
      out_ += "<span class=\"sw n" + std::to_string(level) + "\">&#160;</span>";
    out_ += "<span class=\"sw z\">&#160;</span>";
    for (int level = 1; level <= 10; ++level)
      out_ += "<span class=\"sw p" + std::to_string(level) + "\">&#160;</span>";
    out_ += "<span>" + std::string(correlation ? "1" : "largest") +
            "</span>&#160; <span class=\"sw d\">&#160;</span><span>diagonal</span> <span class=\"sw "
            "nan\">&#160;</span><span>not a number</span></div>\n";
  }

  // Shows the cells' own texts instead of the parsed values, so "1.50" keeps its last zero and a
  // cell that is hatched in the map can be read here. The style sheet hides this part in print,
  // where only the map appears.
  void numbers(size_t i, const Matrix& m) {
    const InspectedModel& model = in_.models[i];
    out_ += "<details><summary>The matrix as numbers</summary>\n<div class=\"scroll\" "
            "tabindex=\"0\" role=\"region\" aria-label=\"Matrix of model " +
            num(model.model.modelNumber) +
            " as numbers\">\n<table class=\"numbers\">\n<thead><tr><th scope=\"col\">Row</th>";
    for (size_t c = 0; c < m.columns; ++c) out_ += "<th scope=\"col\">" + num(c + 1) + "</th>";
    out_ += "</tr></thead>\n<tbody>\n";
    for (size_t r = 0; r < m.texts.size(); ++r) {
      const bool flagged = !index_.of(Place::MatrixRow, i, r).empty();
      out_ += std::string("<tr><th scope=\"row\"") + (flagged ? " class=\"flagged\"" : "") + ">" +
              num(model.matrixRows[r].number) + "</th>";
      for (size_t c = 0; c < m.columns; ++c)
        out_ += "<td>" + (c < m.texts[r].size() ? htmlEscaped(m.texts[r][c]) : std::string()) +
                "</td>";
      out_ += "</tr>\n";
    }
    out_ += "</tbody>\n</table>\n</div>\n</details>\n";
  }

  const PreviewHeader& header_;
  const Inspection& in_;
  const std::vector<PreviewNote>& notes_;
  const NoteIndex index_;
  std::string out_;
};

}  // namespace

// To be applied once to plain text: a second pass would turn "&lt;" into "&amp;lt;" and show it as
// letters.
std::string htmlEscaped(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t at = 0; at < in.size();) {
    const char c = in[at];
    const size_t n = utf8Length(in, at);
    const bool c0 = n == 1 && ((c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
                               c == 0x7f);
    // The controls U+0080 to U+009F are encoded as C2 followed by 80 to 9F. They are valid UTF-8,
    // so utf8Length accepts them and they need this test of their own.
    const bool c1 = n == 2 && c == '\xc2' && static_cast<uint8_t>(in[at + 1]) < 0xa0;
    // Control characters are not allowed in an HTML page.
    if (n == 0 || c0 || c1) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // After an invalid byte the scan moves on by one byte only, so the text behind it is kept:
      // "a", E2, "b" gives "a", U+FFFD, "b". A control character is skipped with its whole
      // sequence and leaves one U+FFFD.
      at += n == 0 ? 1 : n;
      continue;
    }
    // c is the first byte of the sequence, and the lead byte of a longer sequence is never one of
    // these ASCII characters, so such sequences reach the default case and are copied whole.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.append(in.substr(at, n));
    }
    at += n;
  }
  return out;
}

// Works in two passes: it first records where each database record is shown, then looks up the
// record that a problem names. The database name in a problem must equal the one in the table of
// expected databases, or the lookup fails and the note stays on the set.
std::vector<PreviewNote> notesOfProblems(const Inspection& in) {
  // Where each record is shown: (database, record) -> place.
  std::map<std::pair<std::string, size_t>, PreviewNote> places;
  for (size_t m = 0; m < in.models.size(); ++m) {
    const InspectedModel& model = in.models[m];
    auto put = [&](Table t, size_t record, Place p, size_t index, size_t item = 0) {
      PreviewNote n;
      n.place = p;
      n.model = m;
      n.index = index;
      n.item = item;
      // The first place recorded for a record wins. If one value item were joined to two
      // variables, its problems would be shown once, at the first of them.
      places.try_emplace({expectedDatabase(t).name, record}, std::move(n));
    };
    if (model.record) put(Table::Models, *model.record, Place::Model, 0);
    for (size_t p = 0; p < model.pageRecords.size(); ++p)
      put(Table::Pages, model.pageRecords[p], Place::Page, p);
    for (size_t v = 0; v < model.variables.size(); ++v) {
      put(Table::Variables, model.variables[v].record, Place::Variable, v);
      const auto& items = model.variables[v].itemRecords;
      for (size_t k = 0; k < items.size(); ++k)
        put(Table::ValueItems, items[k], Place::ValueItem, v, k);
    }
    for (size_t r = 0; r < model.rowRecords.size(); ++r)
      put(Table::MatrixRows, model.rowRecords[r], Place::MatrixRow, r);
  }
  std::vector<PreviewNote> notes;
  for (const Problem& p : in.problems) {
    PreviewNote n;
    if (p.record) {
      auto it = places.find({p.database, *p.record});
      // Without a match n keeps its default place, the set. The copy replaces the whole note, so
      // the severity, origin and message must be filled in after it.
      if (it != places.end()) n = it->second;
    }
    n.severity = "problem";
    n.where = p.database + (p.record ? " record " + std::to_string(*p.record) : std::string());
    n.message = p.message;
    notes.push_back(std::move(n));
  }
  return notes;
}

std::string renderHtmlPreview(const PreviewHeader& header, const Inspection& inspection,
                              const std::vector<PreviewNote>& notes) {
  // The Renderer keeps only references, and it lives no longer than this statement, while its
  // arguments are still alive.
  return Renderer(header, inspection, notes).run();
}

bool writeHtmlPreview(const std::string& path, const std::string& html, std::ostream& out,
                      std::string* error) {
  if (path == "-") {
    out << html;
    return true;
  }
  // A regular file (or a link to one) is replaced whole, where the link
  // points. Anything else that is there already (a device such as
  // /dev/stdout, a FIFO) is written into, never replaced by a file.
  std::string target = path;
  struct stat info;
  // A failure here is not yet an error: a path that does not exist is the usual case of a new
  // file. It goes on to the last branch with target still equal to path, and status is replaced by
  // the result of the write.
  posixio::Status status = posixio::statFile(path, &info);
  if (status.ok() && S_ISDIR(info.st_mode)) {
    *error = "cannot write " + path + ": it is a folder";
    return false;
  }
  if (status.ok() && !S_ISREG(info.st_mode)) {
    posixio::UniqueFd fd;
    // The flags contain neither O_CREAT nor O_TRUNC, since the target was just found to exist and
    // is no regular file. O_NOCTTY keeps a terminal given as the path from becoming the
    // controlling one. Opening a FIFO waits here until something reads from it.
    status = posixio::openFile(path, O_WRONLY | O_NOCTTY, 0, &fd);
    if (status.ok()) status = posixio::writeAll(fd.get(), html);
    // Closing can report a write failure that came late, so its result counts as well. Each step
    // runs only after the one before it succeeded, which keeps the first cause for the message.
    if (status.ok()) status = fd.close();
  } else {
    // The path is resolved only when a regular file was found, so that the file a link points to
    // is replaced and not the link itself.
    if (status.ok()) posixio::resolvePath(path, &target);
    status = posixio::writeFileAtomic(target, html);
  }
  if (status.ok()) return true;
  *error = "cannot write " + path + ": " + status.text();
  return false;
}

}  // namespace inspect
