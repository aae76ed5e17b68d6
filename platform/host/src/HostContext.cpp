#include "HostContext.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "palm/ConduitApi.h"

namespace host {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::string resolveHome(const std::string& option) {
  if (!option.empty()) return option;
  std::string home = environment("HOTSYNC_HOME");
  if (!home.empty()) return home;
  return condmgr::defaultHome();
}

std::string resolveUser(const std::string& option) {
  if (!option.empty()) return option;
  std::string user = environment("HOTSYNC_USER");
  if (!user.empty()) return user;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  return environment("USER");
}

bool makeDirectories(const std::string& dir, std::string* error) {
  std::string path;
  std::istringstream parts(dir);
  std::string part;
  if (!dir.empty() && dir[0] == '/') path = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += part;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = systemError("cannot create folder", path);
      return false;
    }
    if (!isDirectory(path)) {
      *error = "cannot create folder " + path + ": a file of that name is in the way";
      return false;
    }
    path += "/";
  }
  return true;
}

bool prepareContext(const std::string& home, const std::string& user, HostContext* context,
                    std::string* error, bool* newUser) {
  std::string trimmed = home;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || !isDirectory(trimmed)) {
    *error = "HotSync home " + (home.empty() ? std::string("(empty)") : home) +
             " is not an existing folder (set it with --home or HOTSYNC_HOME)";
    return false;
  }
  if (!isPlainName(user)) {
    *error = "user name \"" + user + "\" cannot name a folder (set it with --user or HOTSYNC_USER)";
    return false;
  }
  context->home = trimmed;
  context->user = user;
  if (newUser != nullptr) *newUser = !isDirectory(context->userDir());
  return makeDirectories(context->userDir(), error);
}

bool prepareConduitFolder(const HostContext& context, const condmgr::ConduitEntry& entry,
                          std::string* folder, std::string* error) {
  if (!isPlainName(entry.folderName)) {
    *error = "conduit " + entry.creator + " is registered with the folder name \"" +
             entry.folderName + "\", which is not a plain folder name";
    return false;
  }
  std::string path = context.userDir() + entry.folderName + "/";
  if (path.size() + 1 > sizeof(SyncRunProperties::folderPath)) {
    *error = "conduit " + entry.creator + ": its folder path " + path + " is longer than " +
             std::to_string(sizeof(SyncRunProperties::folderPath) - 1) + " bytes";
    return false;
  }
  if (!makeDirectories(path, error)) return false;
  *folder = path;
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error) {
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = systemError("cannot write", temp);
    return false;
  }
  bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) *error = systemError("cannot write", temp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = systemError("cannot write", temp);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *error = systemError("cannot replace", path);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool readTextFile(const std::string& path, std::string* bytes, bool* missing, std::string* error) {
  *missing = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *missing = errno == ENOENT;
    *error = systemError("cannot read", path);
    return false;
  }
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *bytes = out.str();
  return true;
}

}  // namespace host
