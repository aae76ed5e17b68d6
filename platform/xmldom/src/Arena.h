// Storage for one document's tree: nodes and strings are bump-allocated in
// chunks that the document owns, so a large document costs a few hundred
// allocations rather than one per node.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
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

  // The size of the first chunk, for an arena about to hold the strings of a
  // document of `bytes` bytes: its texts and names are at most about that
  // long, so a small document takes a small chunk rather than the usual one
  // (fresh pages cost a fault each). Later chunks are of the usual size.
  void expect(size_t bytes);

 private:
  void grow(size_t needed);

  size_t firstChunk_ = 0;  // 0: the usual size

  char* base_ = nullptr;  // start of the open string
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::unique_ptr<char[]>> chunks_;

  // The interned names: each stored once, in blocks that never move, and
  // found through an open-addressed table of pointers to them (a document
  // has a few dozen names; a node per name and a rehash cost more than the
  // lookups).
  const std::string_view* storeName(std::string_view name);
  void growNameTable();
  static constexpr size_t kNamesPerBlock = 64;
  std::vector<std::unique_ptr<std::string_view[]>> nameBlocks_;
  size_t namesInLastBlock_ = kNamesPerBlock;
  std::vector<const std::string_view*> nameTable_;  // size a power of two, or empty
  size_t nameCount_ = 0;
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
