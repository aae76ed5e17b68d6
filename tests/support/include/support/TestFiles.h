// Whole files in and out, for tests that set up or examine a folder.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// The bytes of the file at path; "" when it is missing or cannot be read.
std::string readFile(const std::string& path);
// Creates or replaces the file at path with bytes. Throws std::runtime_error
// naming path when it cannot, so that the test fails there.
void writeFile(const std::string& path, std::string_view bytes);

}  // namespace testsupport
