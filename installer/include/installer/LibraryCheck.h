// A look at the conduit library the installer is about to register, without
// loading it: the HotSync Manager can only use a shared library that exports
// the five conduit entry points.
#pragma once

#include <string>

namespace installer {

// Empty when path is a readable 64-bit ELF shared library of this machine
// that defines GetConduitName, GetConduitVersion, GetConduitInfo, OpenConduit
// and ConfigureConduit; otherwise what is wrong with it, naming the path
// ("/x/lib.so: No such file or directory", "/x/lib.so does not export
// OpenConduit"); a path with characters that cannot be seen is quoted, with
// escapes, and said so ("\"/x/lib.so \": No such file or directory (the path
// begins or ends with a blank)").
std::string conduitLibraryProblem(const std::string& path);

}  // namespace installer
