/*
 * Binds each record type to its field table and passes SyncHostToHHWord to packFields for the
 * handheld's byte order. The result of packFields is returned unchanged, since writeEntry takes a
 * negative length to mean that the record must not be written.
 */
#include "handheld/Packers.h"

#include "hotsync/SyncManager.h"

namespace orvend {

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

}  // namespace orvend
