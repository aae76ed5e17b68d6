// Watching the loads of the process's documents: what the HotSync Manager
// stand-in learns of the model files its conduits load without asking the
// conduits. Only the host installs an observer; a conduit loads documents
// as it always does and knows nothing of it.
//
// Every load (Document::load that got a path) ends with one call of the
// observer, on the thread that loaded, before load() returns: the file, how
// the load ended, and for a document that parsed, its whole tree. The
// observer reads that tree in place, so that nothing is parsed twice, and
// is told again before the tree goes.
#pragma once

#include <cstdint>
#include <string>

#include "xmldom/Export.h"
#include "xmldom/XmlDom.h"

namespace xmldom {

// How one load ended: what the document's parse error object says of it
// (the URL as file-system bytes), and its tree when it parsed.
struct LoadReport {
  std::string path;      // the file, as the load converted it (file-system bytes)
  int32_t code = 0;      // 0: parsed; otherwise the parse error code
  WString reason;        // empty when it parsed; otherwise a sentence and "\n"
  int32_t line = 0;      // of the parse error: from 1; 0 when none
  int32_t linepos = 0;   // characters from 1; 0 with line 0
  const Node* root = nullptr;  // the document node when it parsed, else null
};

class XMLDOM_EXPORT LoadObserver {
 public:
  virtual ~LoadObserver() = default;
  // Whether the loads it watches note where each element begins
  // (Document::getPosition), as if the loader had asked for it. Asked at the
  // start of each load. Noting them costs the load time: ask only to tell
  // places.
  virtual bool wantsPositions() const { return false; }
  // One load ended. Called on the loading thread, possibly on several
  // threads at once (a conduit may load ahead on workers): it must be safe
  // to call so. The observer reads document and report.root and changes
  // nothing; a tree stays until releasing() says it goes. It must not load,
  // and must not throw.
  virtual void loaded(const Document& document, const LoadReport& report) = 0;
  // The tree of a document loaded() was told of goes: the document is
  // destroyed or loads again. Called on the thread that lets it go, before
  // the tree goes; once it returns the observer must not read the tree. An
  // observer that reads trees on threads of its own waits here for them.
  virtual void releasing(const Document& /*document*/) {}
};

// Makes observer watch every load that starts from now on (null: none, as
// at the start). The observer must outlive the loads it watches and the
// trees it was told of: clear it only when no load is running and those
// documents are gone (a conduit keeps none past its run).
XMLDOM_EXPORT void setLoadObserver(LoadObserver* observer);
XMLDOM_EXPORT LoadObserver* loadObserver();

}  // namespace xmldom
