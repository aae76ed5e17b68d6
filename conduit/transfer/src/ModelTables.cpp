/*
 * Keeps packed records back to back in heap blocks, each behind its length. Appending writes only
 * to the last block, and lookup steps from length to length. The resets empty the tables and the
 * pending model.
 */
#include "transfer/ModelTables.h"

#include <algorithm>
#include <cstring>


namespace orvend {

uint8_t* PackedTable::add(size_t length) {
  const size_t need = kLengthBytes + length;
  // Room left in earlier blocks is never reused, which keeps records in the order they were added.
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < need) {
    Block block;
    // A record longer than a block gets a block of its own.
    block.capacity = std::max(kBlockBytes, need);
    block.bytes = std::make_unique_for_overwrite<uint8_t[]>(block.capacity);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  uint8_t* at = block.bytes.get() + block.used;
  const uint32_t stored = static_cast<uint32_t>(length);
  std::memcpy(at, &stored, kLengthBytes);
  block.used += need;
  ++block.records;
  ++count_;
  // The caller must fill these bytes, which start out uninitialised; the pointer survives growth
  // of blocks_, since only the block's owner moves.
  return at + kLengthBytes;
}

size_t PackedTable::heldBytes() const {
  size_t bytes = 0;
  for (size_t b = oldest_; b < blocks_.size(); ++b) bytes += blocks_[b].capacity;
  return bytes;
}

std::string_view PackedTable::recordAt(const uint8_t* at, size_t* taken) {
  uint32_t length = 0;
  std::memcpy(&length, at, kLengthBytes);
  *taken = kLengthBytes + length;
  return {reinterpret_cast<const char*>(at + kLengthBytes), length};
}

std::string_view PackedTable::record(size_t index) const {
  for (size_t b = oldest_; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    // With blocks of 3 and 4 records, index 5 skips the first and becomes 2, the second block's
    // third record.
    if (index >= block.records) {
      index -= block.records;
      continue;
    }
    const uint8_t* at = block.bytes.get();
    for (;;) {
      size_t taken = 0;
      const std::string_view r = recordAt(at, &taken);
      if (index-- == 0) return r;
      at += taken;
    }
  }
  return {};
}

void PackedTable::clear() {
  // Swapping also frees the vector's own storage, which clear() would keep.
  std::vector<Block>().swap(blocks_);
  oldest_ = 0;
  count_ = 0;
}

void resetModelTables(ModelTables& t) {
  t.models.clear();
  t.pages.clear();
  t.variables.clear();
  t.matrixRows.clear();
  t.valueItems.clear();
}

void resetPendingModel(PendingModel& pending) { pending = PendingModel(); }

}  // namespace orvend
