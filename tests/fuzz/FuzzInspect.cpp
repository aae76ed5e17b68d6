// One handheld database file through orvend-inspect's whole decoder: read and
// placed by its header, every record decoded, the models joined and checked,
// both reports written, and each model written back as orvend-export writes
// it. Whatever the file holds, both tools report it and never crash.
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "export/ModelDescription.h"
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
  std::vector<inspect::Problem> problems;
  modelexport::checkRecordOrder(inspection, &problems);
  for (size_t i = 0; i < inspection.models.size(); ++i)
    modelexport::modelDescription(inspection.models[i], i + 1, &problems);
  return 0;
}
