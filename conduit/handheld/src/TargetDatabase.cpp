// The five TargetDatabases: each binds one HandheldDatabase to its list of the
// ModelTables and that list's packer.
#include "handheld/DatabaseTransfer.h"
#include "handheld/Packers.h"

namespace orvend {

namespace {

// List and Pack are template arguments, so each instantiation yields plain static functions that a
// TargetDatabase can point to without an object.
template <class Record, RecordList<Record> ModelTables::*List,
          int32_t (*Pack)(uint8_t*, uint32_t, const Record&)>
struct TableBinding {
  static size_t entryCount(const ModelTables& tables) { return (tables.*List).size(); }
  static bool hasEntry(const ModelTables& tables, size_t index) {
    // The bounds test must come first, as it guards the indexing.
    return index < (tables.*List).size() && (tables.*List)[index] != nullptr;
  }
  static int32_t packEntry(const ModelTables& tables, size_t index, uint8_t* buffer,
                           uint32_t capacity) {
    // Dereferences the slot unchecked; call hasEntry first, and not after releaseEntry, which
    // leaves the slot null.
    return Pack(buffer, capacity, *(tables.*List)[index]);
  }
  static void releaseEntry(ModelTables& tables, size_t index) { (tables.*List)[index].reset(); }
  static void releaseList(ModelTables& tables) { releaseTable(tables.*List); }

  // Keeps the address of database, not a copy, so the database must outlive the target.
  static constexpr TargetDatabase target(const HandheldDatabase& database) {
    return {&database, entryCount, hasEntry, packEntry, releaseEntry, releaseList};
  }
};

// Pages and matrix rows share a record type and packer, so swapping their lists would still
// compile; the pairing with the kHandheldDatabases index is what keeps them apart.
constexpr std::array<TargetDatabase, 5> kTargets = {{
    TableBinding<ModelRecord, &ModelTables::models, packModelRecord>::target(kHandheldDatabases[0]),
    TableBinding<NumberedText, &ModelTables::pages, packNumberedText>::target(
        kHandheldDatabases[1]),
    TableBinding<VariableRecord, &ModelTables::variables, packVariableRecord>::target(
        kHandheldDatabases[2]),
    TableBinding<NumberedText, &ModelTables::matrixRows, packNumberedText>::target(
        kHandheldDatabases[3]),
    TableBinding<ValueItem, &ModelTables::valueItems, packValueItem>::target(kHandheldDatabases[4]),
}};

}  // namespace

const std::array<TargetDatabase, 5>& targetDatabases() { return kTargets; }

}  // namespace orvend
