// A handheld database file as the store reads it: parsePdb must refuse a
// damaged image with a reason and never read outside it; an image it accepts
// must survive a write and a second read unchanged.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "pdbstore/PdbFile.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool sameRecords(const pdbstore::PdbDatabase& a, const pdbstore::PdbDatabase& b) {
  if (a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i) {
    if (a.records[i].bytes != b.records[i].bytes ||
        a.records[i].attributes != b.records[i].attributes ||
        a.records[i].uniqueId != b.records[i].uniqueId)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdbstore::PdbDatabase db;
  if (const pdbstore::Result parsed =
          pdbstore::parsePdb(fuzzsupport::asText(data, size), "image", &db);
      !parsed.ok()) {
    if (!parsed.isDamaged() || parsed.message().empty())
      fail("parsePdb refused an image", "without saying why");
    return 0;
  }
  if (!pdbstore::checkWritable(db).ok()) return 0;
  std::string image = pdbstore::serializePdb(db);
  pdbstore::PdbDatabase again;
  if (const pdbstore::Result back = pdbstore::parsePdb(image, "written image", &again); !back.ok())
    fail("a written image does not read back", back.message());
  if (again.name != db.name || again.type != db.type || again.creator != db.creator ||
      again.appInfo != db.appInfo || again.sortInfo != db.sortInfo || !sameRecords(db, again))
    fail("a written image reads back different", db.name);
  if (pdbstore::serializePdb(again) != image) fail("writing is not stable", db.name);
  return 0;
}
