// Reads one named section out of an ELF64 file without loading it: how the
// host finds a conduit library's version resource.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

// Finds the section called name in the ELF64 file at path. Returns true with
// its bytes in *contents; false with *error when the file cannot be read, is
// not a well-formed ELF64 file of this machine's byte order, or has no such
// section. Every offset and size is checked against the file.
bool readElfSection(const std::string& path, const std::string& name, std::string* contents,
                    std::string* error);

// Splits "Key=Value\0Key=Value\0..." into pairs, in order; entries without a
// '=' are skipped.
std::vector<std::pair<std::string, std::string>> parseVersionPairs(const std::string& section);

}  // namespace host
