// The installer's one way to open a file it reads: only a regular file, and
// never waiting on the way. A FIFO would hold orvendreg until a writer came
// and a device may never end.
#pragma once

#include <sys/stat.h>

namespace installer {

// Opens path read-only (O_CLOEXEC, O_NOCTTY) and returns the descriptor, with
// *st what fstat(2) says of it; the caller closes it. -1 when it cannot be
// opened or examined (errno says why), and also when it is not a regular file
// (*notRegular set, errno left alone). The descriptor blocks as usual.
// REQUIRES: st != nullptr, notRegular != nullptr.
int openRegularFd(const char* path, struct stat* st, bool* notRegular);

}  // namespace installer
