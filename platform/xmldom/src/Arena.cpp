#include "Arena.h"

#include <algorithm>
#include <cstring>

namespace xmldom {
namespace {

constexpr size_t kStringChunkUnits = 256 * 1024;  // 512 KiB
constexpr size_t kFirstNodeChunk = 256;
constexpr size_t kLargestNodeChunk = 16 * 1024;

}  // namespace

void StringArena::begin() { base_ = cur_; }

void StringArena::append(const unsigned short* units, size_t n) {
  if (static_cast<size_t>(end_ - cur_) < n) grow(n);
  // unsigned short and char16_t are both 16-bit units: copy the bytes.
  if (n != 0) std::memcpy(cur_, units, n * sizeof(char16_t));
  cur_ += n;
}

void StringArena::append(std::u16string_view text) {
  if (static_cast<size_t>(end_ - cur_) < text.size()) grow(text.size());
  std::copy(text.begin(), text.end(), cur_);
  cur_ += text.size();
}

std::u16string_view StringArena::finish() {
  std::u16string_view text = open();
  base_ = cur_;
  return text;
}

void StringArena::discard() { cur_ = base_; }

const std::u16string_view* StringArena::intern(const unsigned short* name) {
  size_t n = 0;
  while (name[n] != 0) ++n;
  begin();
  append(name, n);
  auto found = names_.find(open());
  if (found != names_.end()) {
    discard();
    return &*found;
  }
  // Elements of an unordered_set keep their address when it rehashes.
  return &*names_.insert(finish()).first;
}

void StringArena::clear() {
  names_.clear();
  chunks_.clear();
  base_ = cur_ = end_ = nullptr;
}

// Moves the open string into a fresh chunk with room for `needed` more units.
// What is left of the old chunk stays unused.
void StringArena::grow(size_t needed) {
  size_t openLength = static_cast<size_t>(cur_ - base_);
  size_t size = std::max(kStringChunkUnits, 2 * (openLength + needed));
  auto chunk = std::make_unique_for_overwrite<char16_t[]>(size);
  if (openLength != 0) std::memcpy(chunk.get(), base_, openLength * sizeof(char16_t));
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
