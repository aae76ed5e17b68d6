// The Conduit Manager's registry file as any program reads it: whatever the
// file holds, the reader returns a list or an error that names the file, and
// never crashes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "condmgr/ConduitManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::writeScratchFile("conduits.json", fuzzsupport::asText(data, size));
  std::vector<condmgr::ConduitEntry> entries;
  std::string error;
  if (!condmgr::readRegisteredConduits(fuzzsupport::scratchDir(), &entries, &error)) {
    if (error.find("conduits.json") == std::string::npos) {
      std::fprintf(stderr, "registry error does not name the file: %s\n", error.c_str());
      std::abort();
    }
  }
  return 0;
}
