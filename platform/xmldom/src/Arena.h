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

// UTF-8 strings, each built in place by begin / append / finish so that text
// that expat hands over in pieces is copied once.
class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;

  // Opens a new string. REQUIRES: no string is open.
  void begin();
  // Appends n bytes to the open string.
  void append(const char* bytes, size_t n);
  void append(std::string_view text) { append(text.data(), text.size()); }
  // Closes the open string and returns it; it lives as long as the arena.
  std::string_view finish();
  // Closes the open string and gives its room back.
  void discard();
  // The open string so far.
  std::string_view open() const { return {base_, static_cast<size_t>(cur_ - base_)}; }

  // Returns a stored copy of name, shared by every equal name; it lives as
  // long as the arena.
  const std::string_view* intern(const char* name);

  void clear();

 private:
  void grow(size_t needed);

  char* base_ = nullptr;  // start of the open string
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::unordered_set<std::string_view> names_;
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
