#include "DocumentLoader.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <utility>

#include "ExpatLoader.h"
#include "LibxmlLoader.h"
#include "Prolog.h"
#include "codepage/CodePage.h"
#include "posixio/PosixIo.h"

namespace xmldom {
namespace {

// The quick builder, when the document's start shows a plain document:
// *handled when its result (a tree, or a stop) is the load's; otherwise the
// arenas are empty again and fd is back at its start for expat.
NodeImpl* tryPlainDocument(int fd, off_t fileSize, StopCheck stop, NodeArena* nodes,
                           StringArena* strings, LoadFailure* failure, PositionMap* positions,
                           bool* handled) {
  *handled = true;
  bool stopped = false;
  NodeImpl* document = nullptr;
  try {
    FileBlocks source(fd, fileSize, stop, positions != nullptr);
    XmlDeclaration declaration;
    const bool filled = source.fill();  // the document's start, read once
    stopped = source.stopped();
    if (filled && isPlainDocument(source.head(), &declaration))
      document = buildPlainDocument(&source, declaration, nodes, strings, &stopped, positions);
  } catch (const std::bad_alloc&) {
    // No room for the quick builder's blocks: expat reads in its own.
  }
  if (document != nullptr) return document;
  if (stopped) {
    failStopped(failure);
    return nullptr;
  }
  nodes->clear();
  strings->clear();
  if (positions != nullptr) positions->clear();
  strings->expect(static_cast<size_t>(fileSize));
  if (const posixio::Status rewound = posixio::rewind(fd); !rewound.ok()) {
    failFromErrno(failure, kXmlReadFailed, "The file could not be read: ", rewound.code());
    return nullptr;
  }
  *handled = false;
  return nullptr;
}

}  // namespace

void fail(LoadFailure* failure, int32_t code, WString reason) {
  failure->code = code;
  failure->reason = std::move(reason);
  failure->line = 0;
  failure->linepos = 0;
}

void failFromErrno(LoadFailure* failure, int32_t code, const char* what, int error) {
  const char* description = ::strerrordesc_np(error);
  std::string message = what;
  message += description != nullptr ? description : "error " + std::to_string(error);
  fail(failure, code, sentence(message));
}

void failStopped(LoadFailure* failure) {
  fail(failure, kXmlLoadStopped, u"The load was stopped before the end of the document\n");
}

WString sentence(std::string_view message) {
  WString text = codepage::ansiToWide(message);
  if (!text.empty() && text[0] >= u'a' && text[0] <= u'z') text[0] -= u'a' - u'A';
  text.append(u"\n");
  return text;
}

NodeImpl* loadFile(const std::string& path, StopCheck stop, NodeArena* nodes, StringArena* strings,
                   LoadFailure* failure, PositionMap* positions) {
  if (stopRequested(stop)) {
    failStopped(failure);
    return nullptr;
  }
  if (path.find('\0') != std::string::npos) {
    fail(failure, kXmlBadSource, u"The file could not be opened: the name holds a NUL character\n");
    return nullptr;
  }
  // Only a regular file: one swapped for a FIFO after the caller looked at
  // it must not hold the load waiting for a writer.
  posixio::UniqueFd file;
  struct stat info;
  if (const posixio::Status opened = posixio::openRegularFile(path, &file, &info); !opened.ok()) {
    if (opened.isNotRegular()) {
      fail(failure, kXmlOpenFailed,
           sentence("The file could not be opened: it is " + opened.text()));
    } else {
      failFromErrno(failure, kXmlOpenFailed, "The file could not be opened: ", opened.code());
    }
    return nullptr;
  }
  // Most documents take the quicker builder; whatever it leaves, expat reads
  // from the start.
  if (info.st_size > 0) {
    strings->expect(static_cast<size_t>(info.st_size));
    bool handled = false;
    NodeImpl* document = tryPlainDocument(file.get(), info.st_size, stop, nodes, strings, failure,
                                          positions, &handled);
    if (handled) return document;
  }
  return buildWithExpat(file.get(), info.st_size, stop, nodes, strings, failure, positions);
}

}  // namespace xmldom
