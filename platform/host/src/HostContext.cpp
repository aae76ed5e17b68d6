/*
 * Works out the HotSync home and user, makes the folders below them, and turns posixio results
 * into messages for the user. prepareContext() fills the HostContext from which the other paths
 * are built, so it has to succeed before prepareConduitFolder() is called. Names are checked
 * before they are joined into a path.
 */
#include "HostContext.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "palm/ConduitApi.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

// An unset variable reads as empty, so the resolvers treat unset and empty alike and go on to
// their next source.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Keeps a joined path exactly one level below its parent: "../x" or "a/b" would lead elsewhere.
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
  // Reached when the user ID has no password entry. The result may be empty, which
  // prepareContext() refuses.
  return environment("USER");
}

bool makeDirectories(const std::string& dir, std::string* error) {
  std::string failedAt;
  const posixio::Status status = posixio::makeDirectories(dir, &failedAt);
  if (status.ok()) return true;
  *error = "cannot create folder " + failedAt + ": " +
           (status.code() == ENOTDIR ? "a file of that name is in the way" : status.text());
  return false;
}

bool prepareContext(const std::string& home, const std::string& user, HostContext* context,
                    std::string* error, UserFolder folder, bool* newUser) {
  // Trailing slashes go because userDir() adds its own: "/data//" becomes "/data", while "/" alone
  // is kept.
  std::string trimmed = home;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || !posixio::isFolder(trimmed)) {
    *error = "HotSync home " + (home.empty() ? std::string("(empty)") : home) +
             " is not an existing folder (orvendreg makes it when it registers a conduit; "
             "--home or HOTSYNC_HOME chooses another)";
    return false;
  }
  if (!isPlainName(user)) {
    *error = "user name \"" + user + "\" cannot name a folder (set it with --user or HOTSYNC_USER)";
    return false;
  }
  context->home = trimmed;
  context->user = user;
  // Has to be asked before makeDirectories() below, after which the folder would exist for a new
  // user as well. With UserFolder::Leave nothing is created.
  if (newUser != nullptr) *newUser = !posixio::isFolder(context->userDir());
  return folder == UserFolder::Leave || makeDirectories(context->userDir(), error);
}

bool prepareConduitFolder(const HostContext& context, const condmgr::ConduitEntry& entry,
                          std::string* folder, std::string* error) {
  if (!isPlainName(entry.folderName)) {
    *error = "conduit " + entry.creator + " is registered with the folder name \"" +
             entry.folderName + "\", which is not a plain folder name";
    return false;
  }
  std::string path = context.userDir() + entry.folderName + "/";
  // The extra byte is for the terminating zero: with a 256-byte field, a path of 255 bytes fits
  // and one of 256 is refused. Testing before makeDirectories() means a refused path leaves no
  // folder behind.
  if (path.size() + 1 > sizeof(SyncRunProperties::folderPath)) {
    *error = "conduit " + entry.creator + ": its folder path " + path + " is longer than " +
             std::to_string(sizeof(SyncRunProperties::folderPath) - 1) + " bytes";
    return false;
  }
  if (!makeDirectories(path, error)) return false;
  *folder = path;
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error) {
  posixio::AtomicWriteFailure failed;
  const posixio::Status status = posixio::writeFileAtomic(path, bytes, {}, &failed);
  if (status.ok()) return true;
  switch (failed.step) {
    case posixio::AtomicStep::Rename:
      *error = "cannot replace " + path + ": " + status.text();
      break;
    // The new contents are already in place at this step, so a false result does not mean that the
    // old file is still there.
    case posixio::AtomicStep::FlushFolder:
      *error = "replaced " + path + ", but cannot flush its folder: " + status.text();
      break;
    default:
      *error = "cannot write " + failed.path + ": " + status.text();
  }
  return false;
}

bool readTextFile(const std::string& path, std::string* bytes, bool* missing, std::string* error) {
  const posixio::Status status = posixio::readFile(path, bytes);
  *missing = status.notFound();
  // A missing file also returns false with an error text; a caller that accepts absence has to
  // look at *missing first.
  if (!status.ok()) *error = "cannot read " + path + ": " + status.text();
  return status.ok();
}

}  // namespace host
