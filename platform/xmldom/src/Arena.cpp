#include "Arena.h"

#include <algorithm>
#include <cstring>

namespace xmldom {
namespace {

constexpr size_t kStringChunkBytes = 512 * 1024;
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

const std::string_view* StringArena::intern(const char* name) {
  begin();
  append(name, std::strlen(name));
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

// Moves the open string into a fresh chunk with room for `needed` more bytes.
// What is left of the old chunk stays unused.
void StringArena::grow(size_t needed) {
  size_t openLength = static_cast<size_t>(cur_ - base_);
  size_t size = std::max(kStringChunkBytes, 2 * (openLength + needed));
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
