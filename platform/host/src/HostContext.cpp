/*
 * Decides which folders hold a user's files, makes them, and reads and writes files with errors
 * worded for the user. resolveLayout picks the homes and resolveUser the name; prepareContext
 * checks both and fills the HostContext that makeUserFolders and prepareConduitFolder then build
 * their paths from, so it has to run before them. In the split layout it also moves files still
 * lying in the data folder. A move that fails does not fail the preparation: it is told on
 * standard error, and the context is pointed back at the data folder.
 */
#include "HostContext.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "palm/ConduitApi.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

// An unset variable and an empty one both give "", so callers treat them alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The name becomes a single path component: ".." or "a/b" would lead to a folder other than a
// direct child of the one it is appended to.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool makeDirectories(const std::string& dir, std::string* error) {
  std::string failedAt;
  const posixio::Status status = posixio::makeDirectories(dir, &failedAt);
  if (status.ok()) return true;
  *error = "cannot create folder " + failedAt + ": " +
           (status.code() == ENOTDIR ? "a file of that name is in the way" : status.text());
  return false;
}

namespace {

// $name/hotsync when $name is an absolute path, else ~/fallback/hotsync.
std::string xdgHome(const char* name, const char* fallback) {
  const std::string value = environment(name);
  // A relative value is ignored: XDG_CONFIG_HOME=conf gives the same result as leaving it unset.
  if (!value.empty() && value[0] == '/') return value + "/hotsync";
  std::string home = environment("HOME");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = pw->pw_dir;
    }
  }
  return home + "/" + fallback + "/hotsync";
}

// "/srv/hs//" becomes "/srv/hs", while "/" keeps its only slash.
std::string trimmedFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A file of the user's that the layout before the XDG folders kept in the
// data folder, and where it belongs now.
struct MovedFile {
  const char* name;
  bool state;  // a log or record (state), else configuration
};
constexpr MovedFile kMovedFiles[] = {
    {"preferences.json", false},
    {"last-sync.json", true},
    {"HotSync.log", true},
    {"HotSync-trace.log", true},
};

bool exists(const std::string& path) {
  struct stat info;
  return posixio::statLink(path, &info).ok();
}

// Moves what the data folder still holds of the configuration and state to
// their folders: a second name first, then the old name removed, so that a
// file made there meanwhile is never replaced. A kind (configuration, state)
// of which a file could not be moved stays in the data folder: *stuck says
// which, *why why.
struct StuckKinds {
  bool config = false, state = false;
};
void moveOldLayout(const HostContext& context, StuckKinds* stuck, std::string* why) {
  std::string movedConfig, movedState;
  for (const MovedFile& file : kMovedFiles) {
    bool& stuckHere = file.state ? stuck->state : stuck->config;
    const std::string from = context.userDir() + file.name;
    const std::string toDir = file.state ? context.stateDir() : context.configDir();
    const std::string to = toDir + file.name;
    // A file already at the new place wins and the old one is left where it is. Once a kind is
    // stuck, its remaining files are not tried.
    if (stuckHere || !exists(from) || exists(to)) continue;
    std::string error;
    if (!makeDirectories(toDir, &error)) {
      stuckHere = true;
      *why = error;
      continue;
    }
    posixio::Status status = posixio::linkFile(from, to);
    // Something took the name after the exists test above. It is kept, the old file stays too, and
    // the kind does not count as stuck.
    if (status.code() == EEXIST) continue;
    if (!status.ok()) {
      stuckHere = true;
      *why = "cannot move " + from + " to " + toDir + ": " + status.text();
      continue;
    }
    // Removed only after the link has succeeded, so the file has at least one name at every
    // moment.
    posixio::removeFile(from);
    posixio::flushFolder(toDir);
    std::string& moved = file.state ? movedState : movedConfig;
    moved += (moved.empty() ? "" : ", ") + std::string(file.name);
  }
  // The old folder is flushed once, after the new names have been flushed, so the removals are not
  // forced to disk ahead of them.
  posixio::flushFolder(context.userDir());
  auto notice = [&](const std::string& names, const std::string& dir) {
    if (names.empty()) return;
    // Names are joined with ", " and none in kMovedFiles holds a comma, so a comma means more than
    // one.
    const bool several = names.find(',') != std::string::npos;
    std::fprintf(stderr, "hotsync: moved %s from %s to %s, where %s kept from now on\n",
                 names.c_str(), context.userDir().c_str(), dir.c_str(),
                 several ? "they are" : "it is");
  };
  notice(movedConfig, context.configDir());
  notice(movedState, context.stateDir());
}

}  // namespace

HomeLayout resolveLayout(const std::string& option) {
  std::string one = option.empty() ? environment("HOTSYNC_HOME") : option;
  // The last member is oneFolder; when true, prepareContext uses the data home for all three and
  // skips the move of old files.
  if (!one.empty()) return {one, one, one, true};
  return {condmgr::defaultHome(), xdgHome("XDG_CONFIG_HOME", ".config"),
          xdgHome("XDG_STATE_HOME", ".local/state"), false};
}

std::string resolveHome(const std::string& option) { return resolveLayout(option).data; }

std::string resolveUser(const std::string& option) {
  if (!option.empty()) return option;
  std::string user = environment("HOTSYNC_USER");
  if (!user.empty()) return user;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  // Reached only when the password database gives no name for the user ID. The result may be
  // empty, which prepareContext refuses.
  return environment("USER");
}

bool prepareContext(const HomeLayout& layout, const std::string& user, HostContext* context,
                    std::string* error, UserFolder folder, bool* newUser) {
  const std::string& home = layout.data;
  std::string trimmed = trimmedFolder(home);
  // The home itself is never made here, so a mistyped --home ends in an error instead of a new
  // empty tree.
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
  context->configHome = layout.oneFolder ? trimmed : trimmedFolder(layout.config);
  context->stateHome = layout.oneFolder ? trimmed : trimmedFolder(layout.state);
  // Asked before makeUserFolders below, which would make the folder and hide that the user is new.
  if (newUser != nullptr) *newUser = !posixio::isFolder(context->userDir());
  if (!layout.oneFolder) {
    StuckKinds stuck;
    std::string why;
    moveOldLayout(*context, &stuck, &why);
    if (stuck.config || stuck.state) {
      const char* what = !stuck.state   ? "the preferences stay"
                         : !stuck.config ? "the logs and records stay"
                                         : "the preferences, logs and records stay";
      std::fprintf(stderr, "hotsync: %s; %s in %s and are used there\n", why.c_str(), what,
                   context->userDir().c_str());
    }
    // With configHome equal to home, configDir() is the same path as userDir(), where the stuck
    // files lie. Both homes must be settled before makeUserFolders turns them into folders.
    if (stuck.config) context->configHome = context->home;
    if (stuck.state) context->stateHome = context->home;
  }
  // UserFolder::Leave skips only this step. The move above runs either way, and makes a target
  // folder when there is a file to move into it.
  return folder == UserFolder::Leave || makeUserFolders(*context, error);
}

bool makeUserFolders(const HostContext& context, std::string* error) {
  return makeDirectories(context.userDir(), error) &&
         makeDirectories(context.configDir(), error) && makeDirectories(context.stateDir(), error);
}

bool prepareConduitFolder(const HostContext& context, const condmgr::ConduitEntry& entry,
                          std::string* folder, std::string* error) {
  if (!isPlainName(entry.folderName)) {
    *error = "conduit " + entry.creator + " is registered with the folder name \"" +
             entry.folderName + "\", which is not a plain folder name";
    return false;
  }
  std::string path = context.userDir() + entry.folderName + "/";
  // The extra 1 is for the terminating zero: in a 256-byte folderPath, a path of 255 bytes fits
  // and one of 256 is refused. Testing before makeDirectories leaves no folder behind for a
  // refused conduit.
  if (path.size() + 1 > sizeof(SyncRunProperties::folderPath)) {
    *error = "conduit " + entry.creator + ": its folder path " + path + " is longer than " +
             std::to_string(sizeof(SyncRunProperties::folderPath) - 1) + " bytes";
    return false;
  }
  if (!makeDirectories(path, error)) return false;
  *folder = path;
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error,
                     const posixio::AtomicWriteOptions& options) {
  posixio::AtomicWriteFailure failed;
  const posixio::Status status = posixio::writeFileAtomic(path, bytes, options, &failed);
  if (status.ok()) return true;
  // False does not always mean the old contents are still there: when only the folder flush
  // failed, path already holds the new bytes.
  switch (failed.step) {
    case posixio::AtomicStep::Rename:
      *error = "cannot replace " + path + ": " + status.text();
      break;
    case posixio::AtomicStep::FlushFolder:
      *error = "replaced " + path + ", but cannot flush its folder: " + status.text();
      break;
    default:
      *error = "cannot write " + failed.path + ": " + status.text();
  }
  return false;
}

bool readTextFile(const std::string& path, size_t limit, std::string* bytes, bool* missing,
                  std::string* error) {
  const posixio::Status status = posixio::readFile(path, bytes, limit);
  *missing = status.notFound();
  // A missing file returns false with *error set as well, so a caller that accepts absence has to
  // look at *missing before reporting the error.
  if (status.ok() || *missing) {
    if (!status.ok()) *error = "cannot read " + path + ": " + status.text();
    return status.ok();
  }
  *error = "cannot read " + path + ": ";
  // The shift turns bytes into whole MiB: a limit of 16777216 is told as 16 MiB.
  if (status.code() == EFBIG) {
    *error += "it is larger than " + std::to_string(limit >> 20) + " MiB, more than hotsync ever writes";
  } else if (status.isNotRegular() || status.isFolder()) {
    *error += status.isFolder() ? "it is a folder" : "it is " + status.text();
  } else {
    *error += status.text();
    // ELOOP concerns symbolic links in the path, so it gets the advice to move the file away, as
    // do a folder, a non-regular file and one too large. Other errors end here without it.
    if (status.code() != ELOOP) return false;
  }
  *error += "; move it out of the way";
  return false;
}

}  // namespace host
