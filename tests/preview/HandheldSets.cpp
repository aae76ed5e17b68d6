/*
 * Builds two handheld sets in memory, one with faults and one large, and writes a set to a folder
 * as five database files. A chained builder assembles each record as raw bytes, and one helper per
 * layout fixes the field order. A set starts as five named, empty databases that add() then fills.
 * Records refer to each other by number, which the callers must keep consistent.
 */
#include "HandheldSets.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "support/PdbFiles.h"

namespace previewtest {
namespace {

// The layouts of the five records, written out byte by byte so that a
// damaged record is as easy to make as a good one.
struct Record {
  std::string bytes;
  // High byte first, whatever the host's order: 258 becomes the bytes 01 02.
  Record& u16(uint16_t v) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xff);
    return *this;
  }
  Record& u8(uint8_t v) {
    bytes += static_cast<char>(v);
    return *this;
  }
  // The closing NUL is all that marks where a text ends, so an empty text still takes one byte and
  // t must hold no NUL itself.
  Record& text(const std::string& t) {
    bytes += t;
    bytes += '\0';
    return *this;
  }
};

std::string model(uint16_t number, uint16_t pageCount, const std::string& title,
                  const std::string& betas) {
  return Record()
      .u16(number)
      .u16(pageCount)
      .u8(1)  // showCI
      .u8(0)  // reserved
      .text(title)
      .text("0.1183")                                    // mse
      .text("Risk of a first event within ten years.")  // description
      .text(betas)
      .text("Outcomes Group")  // author
      .text("2004-03-18")      // date
      .text("Event within 10 years")
      .bytes;
}

std::string numbered(uint16_t modelNumber, uint16_t number, const std::string& text) {
  return Record().u16(modelNumber).u16(number).text(text).bytes;
}

std::string variable(uint16_t number, uint16_t page, uint16_t kind, uint16_t input,
                     const std::string& name, const std::string& defaultValue) {
  // Input 1 has no value list and gets 0; other inputs point at list 100 + number, so variable 2
  // needs its items under list 102.
  const uint16_t list = input == 1 ? 0 : static_cast<uint16_t>(100 + number);
  return Record()
      .u16(1)
      .u16(number)
      .u16(page)
      .u16(kind)
      .u16(input)
      .u16(list)
      .text(name)
      .text(defaultValue)
      .text("")  // dummy
      .text("")  // extraText
      .bytes;
}

std::string item(uint16_t list, uint16_t index, const std::string& code,
                 const std::string& label) {
  return Record().u16(list).u16(index).text(code).text(label).bytes;
}

Databases emptySet() {
  static const char* kNames[5] = {"Orvend-Th01", "Orvend-Th02", "Orvend-Th03", "Orvend-Th05",
                                  "Orvend-Th06"};
  const uint32_t types[5] = {pdbstore::fourCharCode("Th01"), pdbstore::fourCharCode("Th02"),
                             pdbstore::fourCharCode("Th03"), pdbstore::fourCharCode("Th05"),
                             pdbstore::fourCharCode("Th06")};
  Databases dbs;
  for (size_t i = 0; i < 5; ++i) {
    dbs[i].name = kNames[i];
    dbs[i].type = types[i];
    dbs[i].creator = pdbstore::fourCharCode("Orvd");
  }
  return dbs;
}

void add(pdbstore::PdbDatabase& db, std::string bytes) {
  pdbstore::PdbRecord r;
  r.uniqueId = static_cast<uint32_t>(db.records.size() + 1);
  r.bytes = std::move(bytes);
  db.records.push_back(std::move(r));
}

// Positions in emptySet()'s arrays, not the digits in the names: there is no Th04, so Th05 sits at
// 3.
constexpr size_t kTh01 = 0, kTh02 = 1, kTh03 = 2, kTh05 = 3, kTh06 = 4;

}  // namespace

Databases damagedSet() {
  Databases d = emptySet();
  add(d[kTh01], model(1, 3, "Risk <script>alert(1)</script><img src=x onerror=alert(2)>",
                      "-8.2;0.06;x;0.6"));
  add(d[kTh02], numbered(1, 1, "Person"));
  add(d[kTh02], numbered(1, 2, "Laboratory <script>alert(3)</script>"));
  // The explicit length keeps the NUL bytes, at which a plain literal would end. The record holds
  // model number 1 and then just half of the second number.
  add(d[kTh02], std::string("\0\1\0", 3));  // cut short
  // The literal is split so that the e is not read as another digit of the \xdf escape.
  add(d[kTh03], variable(1, 1, 0, 1, "Gr\xf6\xdf" "e (cm)", "170"));
  add(d[kTh03], variable(2, 2, 2, 2, "Cholesterol (mg/dL)", "1"));
  add(d[kTh03], variable(3, 9, 1, 3, "Smoker", "0"));
  add(d[kTh03], variable(4, 1, 1, 0, std::string(180, 'W'), ""));
  add(d[kTh05], numbered(1, 1, "0.19;-0.002;0.01;0.003"));
  add(d[kTh05], numbered(1, 2, "-0.002;0.00003;abc;0.0001"));
  add(d[kTh05], numbered(1, 3, "0.01;0.00001;0.006"));
  add(d[kTh05], numbered(1, 4, "0.003;0.0001;0.0005;0.007"));
  add(d[kTh06], item(102, 0, "0", "< 200"));
  add(d[kTh06], item(102, 1, "1", "200 to 240"));
  add(d[kTh06], item(102, 2, "2", "240 <"));
  add(d[kTh06], item(103, 0, "0", "no"));
  add(d[kTh06], item(103, 1, "", "yes"));
  add(d[kTh06], item(104, 0, "1\"><svg onload=alert(4)>", "yes</label><script>alert(5)</script>"));
  add(d[kTh06], item(999, 0, "7", "orphan"));
  return d;
}

Databases largeSet() {
  Databases d = emptySet();
  constexpr int kVariables = 100;
  std::string betas;
  for (int i = 0; i < kVariables; ++i)
    betas += (i ? ";" : "") + std::to_string((i % 7 - 3) * 0.125);
  add(d[kTh01], model(1, 10, "Large model", betas));
  for (int p = 1; p <= 10; ++p) add(d[kTh02], numbered(1, static_cast<uint16_t>(p), "Page " + std::to_string(p)));
  for (int v = 1; v <= kVariables; ++v) {
    const bool listed = v % 2 == 0;
    const auto number = static_cast<uint16_t>(v);
    // Ten variables to a page: 10 lands on page 1, 11 on page 2 and 100 on page 10.
    add(d[kTh03], variable(number, static_cast<uint16_t>((v - 1) / 10 + 1), listed ? 1 : 0,
                           listed ? 2 : 1, "Variable " + std::to_string(v), "0"));
    if (!listed) continue;
    for (uint16_t k = 0; k < 5; ++k)
      add(d[kTh06], item(static_cast<uint16_t>(100 + v), k, std::to_string(k),
                         "Choice " + std::to_string(k + 1)));
  }
  // A covariance: variances on the diagonal, covariances falling off with
  // the distance from it, of both signs.
  for (int r = 0; r < kVariables; ++r) {
    std::string row;
    for (int c = 0; c < kVariables; ++c) {
      const int distance = r > c ? r - c : c - r;
      // Sum and distance do not change when r and c swap, so the matrix is symmetric. Row 0,
      // column 1 gives 0.004 / 2 = 0.002; row 1, column 2 gives -0.002, as 3 divides the sum.
      const double value = r == c ? 0.01 * (1 + r % 5) : ((r + c) % 3 == 0 ? -1 : 1) * 0.004 / (1 + distance);
      row += (c ? ";" : "") + std::to_string(value);
    }
    add(d[kTh05], numbered(1, static_cast<uint16_t>(r + 1), row));
  }
  return d;
}

bool writeHandheldFolder(const std::string& folder, const Databases& dbs) {
  // Makes only the last folder of the path, so its parent must exist. An existing folder is fine,
  // and one that could not be made shows as a failed write below.
  mkdir(folder.c_str(), 0755);
  for (const pdbstore::PdbDatabase& db : dbs) {
    const std::string path = folder + "/" + pdbstore::databaseFileName(db.name);
    if (!testsupport::writePdbFileAtomic(path, db).ok()) return false;
  }
  return true;
}

}  // namespace previewtest
