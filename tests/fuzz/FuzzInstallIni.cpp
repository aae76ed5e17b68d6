// "InstallWin.ini" as the installer reads it: whatever the file holds, the
// path it yields has at most 199 characters, no line end and no NUL, or the
// read fails with a reason.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "installer/Installer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file =
      fuzzsupport::writeScratchFile("InstallWin.ini", fuzzsupport::asText(data, size));
  std::string path, warning, error;
  if (!installer::readLibraryPath(file.c_str(), &path, &warning, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "settings refused without a reason\n");
      std::abort();
    }
    return 0;
  }
  if (path.size() > installer::kMaxPathChars || path.find('\n') != std::string::npos ||
      path.find('\0') != std::string::npos) {
    std::fprintf(stderr, "unusable path of %zu bytes read\n", path.size());
    std::abort();
  }
  return 0;
}
