// The quick builder of plain documents: libxml2's SAX parser (the parser of
// xmllint) building the same tree as expat's events do. The document loader
// chooses it for a plain document (Prolog.h); any document libxml2 refuses or
// this builder stops for is left to the expat builder, which then reads the
// file from its start and gives the tree or the parse error that documents
// always had.
#pragma once

#include <sys/types.h>

#include <memory>

#include "Arena.h"
#include "DocumentLoader.h"
#include "NodeImpl.h"
#include "Prolog.h"
#include "xmldom/XmlDom.h"

namespace xmldom {

// An open file in blocks, handed to libxml2 as it asks for them. The loader
// reads the first block itself, to look at the document's start.
class FileBlocks {
 public:
  // fd is read from where it stands; fileSize sizes the blocks. With
  // lineFeedsOnly, a block that holds a carriage return without a line feed
  // after it fails to fill: libxml2 counts the lines of such a file
  // otherwise than XML (and expat) does, so its places would be wrong.
  FileBlocks(int fd, off_t fileSize, StopCheck stop, bool lineFeedsOnly = false);
  FileBlocks(const FileBlocks&) = delete;
  FileBlocks& operator=(const FileBlocks&) = delete;

  // Reads the next block; false when the load is to stop, the file could not
  // be read, it holds a NUL byte, which no document may hold, or a tag of
  // more than kMostEqualsInATag '=' (attributes), which libxml2 checks each
  // against every one before it: expat, which does not, reads that file.
  bool fill();
  static constexpr size_t kMostEqualsInATag = 1000;
  // The block read last.
  std::string_view head() const { return {block_.get(), end_}; }
  bool failed() const { return failed_; }    // a read during the parse did not fill
  bool stopped() const { return stopped_; }  // stop asked to stop

  // libxml2's read callback; context is the FileBlocks.
  static int read(void* context, char* buffer, int length);

 private:
  int fd_;
  StopCheck stop_;
  bool lineFeedsOnly_;
  size_t size_;
  std::unique_ptr<char[]> block_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
  size_t equalsInTag_ = 0;  // '=' since the last '>'; quotes are not followed
};

// Parses the rest of source, whose first block (filled) holds a plain
// document's start with its declaration, into the arenas. Returns the
// document node, or null when libxml2 did not get through: the arenas may
// then hold nodes (the caller clears them) and the file is at some offset.
// When the stop check said true the parse ends there, null is returned and
// *stopped set: the load is over, not left to expat. With positions, the
// start of every element goes into it, as expat's loader notes them.
// REQUIRES: stopped != nullptr.
NodeImpl* buildPlainDocument(FileBlocks* source, const XmlDeclaration& declaration,
                             NodeArena* nodes, StringArena* strings, bool* stopped,
                             PositionMap* positions = nullptr);

}  // namespace xmldom
