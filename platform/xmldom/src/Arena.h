// Storage for one document's tree: nodes and strings are bump-allocated in
// chunks that the document owns, so a large document costs a few hundred
// allocations rather than one per node.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "NodeImpl.h"

namespace xmldom {

// UTF-16 strings, each built in place by begin / append / finish so that text
// that expat hands over in pieces is copied once.
class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;

  // Opens a new string. REQUIRES: no string is open.
  void begin();
  // Appends n 16-bit units to the open string.
  void append(const unsigned short* units, size_t n);
  void append(std::u16string_view text);
  // Closes the open string and returns it; it lives as long as the arena.
  std::u16string_view finish();
  // Closes the open string and gives its room back.
  void discard();
  // The open string so far.
  std::u16string_view open() const { return {base_, static_cast<size_t>(cur_ - base_)}; }

  // Returns a stored copy of name, shared by every equal name; it lives as
  // long as the arena.
  const std::u16string_view* intern(const unsigned short* name);

  void clear();

 private:
  void grow(size_t needed);

  char16_t* base_ = nullptr;  // start of the open string
  char16_t* cur_ = nullptr;
  char16_t* end_ = nullptr;
  std::vector<std::unique_ptr<char16_t[]>> chunks_;
  std::unordered_set<std::u16string_view> names_;
};

// Nodes, handed out default-constructed; they live as long as the arena.
class NodeArena {
 public:
  NodeImpl* allocate() { return allocateRun(1); }
  // Returns count nodes that follow each other in memory.
  NodeImpl* allocateRun(size_t count);
  void clear();

 private:
  std::vector<std::unique_ptr<NodeImpl[]>> chunks_;
  size_t used_ = 0;      // nodes handed out from the last chunk
  size_t capacity_ = 0;  // size of the last chunk
};

}  // namespace xmldom
