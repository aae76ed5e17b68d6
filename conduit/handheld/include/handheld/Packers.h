// The packers: each lays one table entry out as one handheld record from
// buffer[0] (layouts in RecordLayout.h), its 16-bit fields through
// SyncHostToHHWord, and returns the record's length. The entry is only read.
// None keeps state between calls.
//
// REQUIRES: buffer holds capacity bytes. A record that would pass capacity is
// not written: the result is then kRecordTooLarge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handheld/RecordLayout.h"
#include "transfer/ModelTables.h"

namespace orvend {

int32_t packModelRecord(uint8_t* buffer, uint32_t capacity, const ModelRecord& entry);
// Pages (Th02) and matrix rows (Th05) alike.
int32_t packNumberedText(uint8_t* buffer, uint32_t capacity, const NumberedText& entry);
int32_t packVariableRecord(uint8_t* buffer, uint32_t capacity, const VariableRecord& entry);
int32_t packValueItem(uint8_t* buffer, uint32_t capacity, const ValueItem& entry);

// Appends entry to table as the record its packer makes, however large.
void appendPacked(PackedTable& table, const ModelRecord& entry);
void appendPacked(PackedTable& table, const NumberedText& entry);
void appendPacked(PackedTable& table, const VariableRecord& entry);
void appendPacked(PackedTable& table, const ValueItem& entry);

// Packs the context's PendingModel's filled entries onto its ModelTables
// (value items, matrix rows, variables, pages, then the model) and releases
// them with the PendingModel's lists, unless keepEntriesWhenMerged.
// REQUIRES: loadModelFile returned 0 for this file.
void mergePendingModel(TransferContext& context);

// The length each packer would return, however large.
inline size_t packedSize(const ModelRecord& e) { return packedSizeOf(kModelRecordFields, e); }
inline size_t packedSize(const NumberedText& e) { return packedSizeOf(kNumberedTextFields, e); }
inline size_t packedSize(const VariableRecord& e) { return packedSizeOf(kVariableRecordFields, e); }
inline size_t packedSize(const ValueItem& e) { return packedSizeOf(kValueItemFields, e); }

}  // namespace orvend
