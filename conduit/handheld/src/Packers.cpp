#include "handheld/Packers.h"

#include <algorithm>

#include "palm/SyncManager.h"

namespace orvend {

namespace {

template <class Record, size_t N>
void appendFields(const std::array<Field<Record>, N>& fields, const Record& entry,
                  PackedTable& table) {
  std::array<size_t, N> textLength{};
  const size_t size = packedSizeOf(fields, entry, &textLength);
  writeFields(fields, entry, textLength, table.add(size), SyncHostToHHWord);
}

// Packs the first `filled` places of from (all of them at most) that hold an
// entry onto to, then releases from unless keep. Each entry is released as
// soon as it is packed, so that a large file's texts make room for its
// packed records instead of being held beside them.
template <class Record>
void packFilled(RecordList<Record>& from, size_t filled, PackedTable& to, bool keep) {
  const size_t n = std::min(filled, from.size());
  for (size_t i = 0; i < n; ++i) {
    if (!from[i]) continue;
    appendPacked(to, *from[i]);
    if (!keep) from[i].reset();
  }
  if (!keep) releaseTable(from);
}

}  // namespace

int32_t packModelRecord(uint8_t* buffer, uint32_t capacity, const ModelRecord& entry) {
  return packFields(kModelRecordFields, entry, buffer, capacity, SyncHostToHHWord);
}

int32_t packNumberedText(uint8_t* buffer, uint32_t capacity, const NumberedText& entry) {
  return packFields(kNumberedTextFields, entry, buffer, capacity, SyncHostToHHWord);
}

int32_t packVariableRecord(uint8_t* buffer, uint32_t capacity, const VariableRecord& entry) {
  return packFields(kVariableRecordFields, entry, buffer, capacity, SyncHostToHHWord);
}

int32_t packValueItem(uint8_t* buffer, uint32_t capacity, const ValueItem& entry) {
  return packFields(kValueItemFields, entry, buffer, capacity, SyncHostToHHWord);
}

void appendPacked(PackedTable& table, const ModelRecord& entry) {
  appendFields(kModelRecordFields, entry, table);
}

void appendPacked(PackedTable& table, const NumberedText& entry) {
  appendFields(kNumberedTextFields, entry, table);
}

void appendPacked(PackedTable& table, const VariableRecord& entry) {
  appendFields(kVariableRecordFields, entry, table);
}

void appendPacked(PackedTable& table, const ValueItem& entry) {
  appendFields(kValueItemFields, entry, table);
}

void mergePendingModel(TransferContext& context) {
  PendingModel& p = context.pending;
  ModelTables& t = context.tables;
  const bool keep = p.keepEntriesWhenMerged;
  packFilled(p.valueItems, p.valueItems.size(), t.valueItems, keep);
  packFilled(p.matrixRows, p.rowsFilled, t.matrixRows, keep);
  packFilled(p.variables, p.variablesFilled, t.variables, keep);
  packFilled(p.pages, p.pagesFilled, t.pages, keep);
  if (p.model) appendPacked(t.models, *p.model);
  if (!keep) p.model.reset();
  p.currentVariable.reset();
}

}  // namespace orvend
