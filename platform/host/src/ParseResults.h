// What became of each load of a model file the conduit made, as the host's
// own DOM stand-in tells it (xmldom/LoadObserver.h): whether the document
// parsed, and for one that did not, the parser's reason and place. The host
// never reads the conduit's printed parse results back.
#pragma once

#include <string>

namespace host {

struct ParseResult {
  std::string path;  // the file as the load converted it (file-system bytes)
  bool loaded = false;
  std::string reason;  // when not loaded: "Mismatched tag at line 12, position 5"
  int line = 0;        // the error's place, when it has one (line > 0)
  int position = 0;
};

}  // namespace host
