// What the fuzz targets share: a private scratch folder per process and
// writing an input to a file in it, since most inputs reach the code under
// test as files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzsupport {

// A folder of this process's own, created on first use and removed at exit.
const std::string& scratchDir();

// Writes bytes to scratchDir()/name (replacing it) and returns the full path.
// Aborts when the file cannot be written: a fuzz run must not go on blind.
std::string writeScratchFile(const std::string& name, std::string_view bytes);

// Sends standard output to /dev/null: the reader's trace would only slow the
// run. Standard error stays, for the sanitizers' reports.
void silenceStdout();

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzsupport
