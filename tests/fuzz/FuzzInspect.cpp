// One handheld database file through orvend-inspect's whole decoder: read and
// placed by its header, every record decoded, the models joined and checked,
// both reports written. Whatever the file holds, the inspector reports it and
// never crashes.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "inspect/HandheldImage.h"
#include "inspect/Inspection.h"
#include "inspect/Report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzsupport::writeScratchFile("database.pdb", fuzzsupport::asText(data, size));
  inspect::HandheldImage image;
  inspect::loadDatabaseFiles({path}, &image);
  inspect::Inspection inspection = inspect::inspectHandheld(image);
  std::ostringstream text, json;
  inspect::writeTextReport(image, inspection, text);
  inspect::writeJsonReport(image, inspection, json);
  return 0;
}
