/*
 * Reads and writes whole files in binary mode, so that bytes pass through without newline
 * translation.
 */
#include "support/TestFiles.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the state tested next.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport
