#include "RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace installer {

int openRegularFd(const char* path, struct stat* st, bool* notRegular) {
  *notRegular = false;
  // O_NONBLOCK only for the open: a FIFO's open for reading waits for a
  // writer without it, and a regular file ignores it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int error = 0;
  if (::fstat(fd, st) != 0) {
    error = errno;
  } else if (!S_ISREG(st->st_mode)) {
    *notRegular = true;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error == 0 && !*notRegular) return fd;
  ::close(fd);
  if (error != 0) errno = error;
  return -1;
}

}  // namespace installer
