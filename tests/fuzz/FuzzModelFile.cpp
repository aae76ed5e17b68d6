// One model description through the whole reader: the DOM load, the counting
// pass, the extraction walk and the value lists (loadModelFile on a file),
// then every entry packed into the transfer buffer, the merge packing them
// into the tables, each table's records decoded under their layout, and
// everything released again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "handheld/Packers.h"
#include "handheld/RecordLayout.h"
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

void decodeAll(orvend::PackedTable& table, const orvend::RecordLayout& layout) {
  while (table.takeOldestBlock([&](std::string_view record) {
    const orvend::DecodedRecord decoded = orvend::decodeRecord(layout, record);
    if (!decoded.ok()) {
      std::fprintf(stderr, "a packed %s record does not decode: %s\n", layout.name,
                   decoded.error.c_str());
      std::abort();
    }
  })) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzsupport::writeScratchFile("model.xml", fuzzsupport::asText(data, size));
  orvend::TransferContext context;
  if (orvend::loadModelFile(context, path.c_str(), 7) == 0) {
    orvend::PendingModel& pending = context.pending;
    if (pending.model) {
      const int32_t length = orvend::packModelRecord(orvend::transferBuffer(),
                                                     orvend::kTransferBufferSize, *pending.model);
      if (length >= 0 && static_cast<size_t>(length) != orvend::packedSize(*pending.model)) {
        std::fprintf(stderr, "packer returned %d for a record of %zu bytes\n", length,
                     orvend::packedSize(*pending.model));
        std::abort();
      }
    }
    packAll(pending.pages, orvend::packNumberedText);
    packAll(pending.variables, orvend::packVariableRecord);
    packAll(pending.matrixRows, orvend::packNumberedText);
    packAll(pending.valueItems, orvend::packValueItem);
    orvend::mergePendingModel(context);
    orvend::ModelTables& tables = context.tables;
    if (tables.models.size() != 1) {
      std::fprintf(stderr, "a loaded file gave %zu models\n", tables.models.size());
      std::abort();
    }
    // What the merge packed decodes under its layout, field by field.
    decodeAll(tables.models, orvend::kModelRecordLayout);
    decodeAll(tables.pages, orvend::kNumberedTextLayout);
    decodeAll(tables.variables, orvend::kVariableRecordLayout);
    decodeAll(tables.matrixRows, orvend::kNumberedTextLayout);
    decodeAll(tables.valueItems, orvend::kValueItemLayout);
  }
  return 0;
}
