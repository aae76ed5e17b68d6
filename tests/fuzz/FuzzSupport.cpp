/*
 * Backs the fuzz targets with one process-wide temporary folder, files written into it byte for
 * byte, and a way to discard standard output.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"

namespace fuzzsupport {
const std::string& scratchDir() {
  static const testsupport::TempFolder dir("orvend-fuzz");
  return dir.path();
}

std::string writeScratchFile(const std::string& name, std::string_view bytes) {
  std::string path = scratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing first flushes the buffered bytes, so a failure that shows only at the flush is caught
  // here too.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

void silenceStdout() {
  std::fflush(stdout);
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
}

}  // namespace fuzzsupport
