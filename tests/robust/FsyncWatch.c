/* Preloaded into the real programs by the durability tests: records every
 * fsync, rename and unlink they make, and makes chosen fsyncs, writes and
 * renames fail.
 *
 *   ORVEND_WATCH_LOG   file that gets one line per call, appended:
 *                        fsync <path>          (the path the descriptor has)
 *                        rename <from> <to>
 *                        unlink <path>
 *                      paths are absolute, their folders resolved
 *   ORVEND_FAIL_FSYNC  an fsync whose path contains this text fails with
 *                      EIO without flushing; "=PATH" matches PATH exactly
 *   ORVEND_FAIL_WRITE  a write or writev to a file whose path contains this
 *                      text fails with ENOSPC (a full disk), writing nothing;
 *                      "=PATH" as above
 *   ORVEND_FAIL_RENAME  a rename onto a path that contains this text fails
 *                      with EIO, renaming nothing; "=PATH" as above
 *   ORVEND_SIGNAL_AFTER_RENAME  "SIGNO:TEXT": once the first rename onto a
 *                      path that contains TEXT ("=PATH" as above) has
 *                      succeeded, the process raises signal SIGNO
 *   ORVEND_FREE_BLOCKS  statvfs says every file system has this many free
 *                      blocks (for root and for others alike)
 *
 * Only calls that succeed (or the fsyncs made to fail) are recorded, so the
 * log tells what reached the file system in which order. Single-threaded
 * callers are assumed for the order; each line is one write(2). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

static void note(const char* line) {
  const char* log = getenv("ORVEND_WATCH_LOG");
  if (log == NULL) return;
  int saved = errno;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
  }
  errno = saved;
}

/* The path fd was opened under, or "?". */
static void pathOfFd(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n < 0) n = snprintf(out, size, "?");
  out[n] = '\0';
}

/* path with its folder resolved (the file itself may not exist). */
static void absolute(const char* path, char* out, size_t size) {
  char copy[PATH_MAX], folder[PATH_MAX];
  snprintf(copy, sizeof copy, "%s", path);
  const char* base = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  if (realpath(dirname(copy), folder) == NULL) snprintf(folder, sizeof folder, "?");
  if (snprintf(out, size, "%s/%s", folder, base) >= (int)size) out[size - 1] = '\0';
}

static int matches(const char* pattern, const char* path) {
  if (pattern == NULL || *pattern == '\0') return 0;
  if (pattern[0] == '=') return strcmp(path, pattern + 1) == 0;
  return strstr(path, pattern) != NULL;
}

/* Whether a write to fd is made to fail. */
static int writeFails(int fd) {
  const char* pattern = getenv("ORVEND_FAIL_WRITE");
  if (pattern == NULL || *pattern == '\0') return 0;
  char path[PATH_MAX];
  pathOfFd(fd, path, sizeof path);
  return matches(pattern, path);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  if (writeFails(fd)) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t (*real)(int, const void*, size_t) =
      (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, bytes, size);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  if (writeFails(fd)) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t (*real)(int, const struct iovec*, int) =
      (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
  return real(fd, pieces, count);
}

static int failsHere(const char* path) {
  const char* pattern = getenv("ORVEND_FAIL_FSYNC");
  if (pattern == NULL || *pattern == '\0') return 0;
  if (pattern[0] == '=') return strcmp(path, pattern + 1) == 0;
  return strstr(path, pattern) != NULL;
}

static int syncCall(const char* name, int fd) {
  char path[PATH_MAX], line[PATH_MAX + 32];
  pathOfFd(fd, path, sizeof path);
  if (failsHere(path)) {
    snprintf(line, sizeof line, "failed-fsync %s\n", path);
    note(line);
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
  int rc = real(fd);
  if (rc == 0) {
    snprintf(line, sizeof line, "fsync %s\n", path);
    note(line);
  }
  return rc;
}

int fsync(int fd) { return syncCall("fsync", fd); }
int fdatasync(int fd) { return syncCall("fdatasync", fd); }

int rename(const char* from, const char* to) {
  char a[PATH_MAX], b[PATH_MAX], line[2 * PATH_MAX + 16];
  absolute(from, a, sizeof a);
  absolute(to, b, sizeof b);
  if (matches(getenv("ORVEND_FAIL_RENAME"), b)) {
    errno = EIO;
    return -1;
  }
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int rc = real(from, to);
  if (rc == 0) {
    snprintf(line, sizeof line, "rename %s %s\n", a, b);
    note(line);
    static int raised = 0;
    const char* plan = getenv("ORVEND_SIGNAL_AFTER_RENAME");
    const char* colon = plan != NULL ? strchr(plan, ':') : NULL;
    if (!raised && colon != NULL && matches(colon + 1, b)) {
      raised = 1;
      raise(atoi(plan));
    }
  }
  return rc;
}

int unlink(const char* path) {
  char a[PATH_MAX], line[PATH_MAX + 16];
  absolute(path, a, sizeof a);
  int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  int rc = real(path);
  if (rc == 0) {
    snprintf(line, sizeof line, "unlink %s\n", a);
    note(line);
  }
  return rc;
}

int statvfs(const char* path, struct statvfs* info) {
  int (*real)(const char*, struct statvfs*) =
      (int (*)(const char*, struct statvfs*))dlsym(RTLD_NEXT, "statvfs");
  int rc = real(path, info);
  const char* blocks = getenv("ORVEND_FREE_BLOCKS");
  if (rc == 0 && blocks != NULL) info->f_bfree = info->f_bavail = strtoul(blocks, NULL, 10);
  return rc;
}
