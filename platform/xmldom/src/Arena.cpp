#include "Arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace xmldom {
namespace {

constexpr size_t kStringChunkBytes = 512 * 1024;
constexpr size_t kSmallestStringChunk = 4 * 1024;
constexpr size_t kFirstNodeChunk = 256;
constexpr size_t kLargestNodeChunk = 16 * 1024;

}  // namespace

void StringArena::begin() { base_ = cur_; }

void StringArena::append(const char* bytes, size_t n) {
  if (static_cast<size_t>(end_ - cur_) < n) grow(n);
  if (n != 0) std::memcpy(cur_, bytes, n);
  cur_ += n;
}

std::string_view StringArena::finish() {
  std::string_view text = open();
  base_ = cur_;
  return text;
}

void StringArena::discard() { cur_ = base_; }

namespace {

// FNV-1a: names are short, and this table only needs them spread.
size_t hashName(std::string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace

const std::string_view* StringArena::intern(const char* name) {
  const std::string_view wanted(name);
  if (nameTable_.empty()) growNameTable();
  const size_t mask = nameTable_.size() - 1;
  size_t at = hashName(wanted) & mask;
  while (const std::string_view* stored = nameTable_[at]) {
    if (*stored == wanted) return stored;
    at = (at + 1) & mask;
  }
  const std::string_view* stored = storeName(wanted);
  nameTable_[at] = stored;
  if (++nameCount_ * 2 > nameTable_.size()) growNameTable();
  return stored;
}

// A copy of name in the arena, behind a view that keeps its address.
const std::string_view* StringArena::storeName(std::string_view name) {
  begin();
  append(name);
  if (namesInLastBlock_ == kNamesPerBlock) {
    nameBlocks_.push_back(std::make_unique<std::string_view[]>(kNamesPerBlock));
    namesInLastBlock_ = 0;
  }
  std::string_view* slot = &nameBlocks_.back()[namesInLastBlock_++];
  *slot = finish();
  return slot;
}

// Doubles the table (or makes its first), placing every name again.
void StringArena::growNameTable() {
  std::vector<const std::string_view*> table(nameTable_.empty() ? 64 : 2 * nameTable_.size());
  const size_t mask = table.size() - 1;
  for (const std::string_view* stored : nameTable_) {
    if (stored == nullptr) continue;
    size_t at = hashName(*stored) & mask;
    while (table[at] != nullptr) at = (at + 1) & mask;
    table[at] = stored;
  }
  nameTable_.swap(table);
}

void StringArena::clear() {
  nameTable_.clear();
  nameBlocks_.clear();
  namesInLastBlock_ = kNamesPerBlock;
  nameCount_ = 0;
  chunks_.clear();
  base_ = cur_ = end_ = nullptr;
  firstChunk_ = 0;
}

void StringArena::expect(size_t bytes) {
  // A document's own text plus room for the names and the few strings the
  // loader makes up (the declaration's, an attribute's joined value).
  firstChunk_ = std::clamp(bytes + bytes / 8 + 256, kSmallestStringChunk, kStringChunkBytes);
}

// Moves the open string into a fresh chunk with room for `needed` more bytes.
// What is left of the old chunk stays unused.
void StringArena::grow(size_t needed) {
  size_t openLength = static_cast<size_t>(cur_ - base_);
  const size_t usual = chunks_.empty() && firstChunk_ != 0 ? firstChunk_ : kStringChunkBytes;
  size_t size = std::max(usual, 2 * (openLength + needed));
  auto chunk = std::make_unique_for_overwrite<char[]>(size);
  if (openLength != 0) std::memcpy(chunk.get(), base_, openLength);
  base_ = chunk.get();
  cur_ = base_ + openLength;
  end_ = base_ + size;
  chunks_.push_back(std::move(chunk));
}

NodeImpl* NodeArena::allocateRun(size_t count) {
  if (capacity_ - used_ < count) {
    capacity_ = chunks_.empty() ? kFirstNodeChunk : std::min(2 * capacity_, kLargestNodeChunk);
    capacity_ = std::max(capacity_, count);
    chunks_.push_back(std::make_unique<NodeImpl[]>(capacity_));
    used_ = 0;
  }
  NodeImpl* run = &chunks_.back()[used_];
  used_ += count;
  return run;
}

void NodeArena::clear() {
  chunks_.clear();
  used_ = capacity_ = 0;
}

}  // namespace xmldom
