// One model description through the whole reader: the DOM load, the counting
// pass, the extraction walk and the value lists (loadModelFile on a file),
// then the merge into the tables, every record packed as the database
// transfer packs it, and everything released again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "handheld/Packers.h"
#include "handheld/TransferBuffer.h"
#include "transfer/ModelLoader.h"
#include "transfer/ModelTables.h"

namespace {

template <class Record, class Packer>
void packAll(const orvend::RecordList<Record>& list, Packer pack) {
  uint8_t* buffer = orvend::transferBuffer();
  for (const auto& entry : list) {
    if (!entry) continue;
    int32_t length = pack(buffer, orvend::kTransferBufferSize, *entry);
    // A packed record lies inside the buffer and is as long as its layout says.
    if (length >= 0 && (static_cast<uint32_t>(length) > orvend::kTransferBufferSize ||
                        static_cast<size_t>(length) != orvend::packedSize(*entry))) {
      std::fprintf(stderr, "packer returned %d for a record of %zu bytes\n", length,
                   orvend::packedSize(*entry));
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzsupport::writeScratchFile("model.xml", fuzzsupport::asText(data, size));
  orvend::resetModelTables();
  if (orvend::loadModelFile(path.c_str(), 7) == 0) {
    orvend::mergePendingModel();
    orvend::ModelTables& tables = orvend::modelTables();
    if (tables.models.size() != 1) {
      std::fprintf(stderr, "a loaded file gave %zu models\n", tables.models.size());
      std::abort();
    }
    packAll(tables.models, orvend::packModelRecord);
    packAll(tables.pages, orvend::packNumberedText);
    packAll(tables.variables, orvend::packVariableRecord);
    packAll(tables.matrixRows, orvend::packNumberedText);
    packAll(tables.valueItems, orvend::packValueItem);
  }
  orvend::ModelTables& tables = orvend::modelTables();
  orvend::releaseTable(tables.models);
  orvend::releaseTable(tables.pages);
  orvend::releaseTable(tables.variables);
  orvend::releaseTable(tables.matrixRows);
  orvend::releaseTable(tables.valueItems);
  return 0;
}
