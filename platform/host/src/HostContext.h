// Where the host keeps a user's files: HOME/USER/ for the user, and one
// folder per conduit below it.
#pragma once

#include <string>

#include "condmgr/ConduitManager.h"

namespace host {

struct HostContext {
  std::string home;  // the HotSync home, without a trailing '/'
  std::string user;

  std::string userDir() const { return home + "/" + user + "/"; }
  std::string preferencesPath() const { return userDir() + "preferences.json"; }
  std::string lastSyncPath() const { return userDir() + "last-sync.json"; }
  std::string logPath() const { return userDir() + "HotSync.log"; }
  std::string tracePath() const { return userDir() + "HotSync-trace.log"; }
  std::string defaultHandheldDir() const { return userDir() + "handheld/"; }
};

// --home, else $HOTSYNC_HOME, else $XDG_DATA_HOME/hotsync, else
// ~/.local/share/hotsync.
std::string resolveHome(const std::string& option);
// --user, else $HOTSYNC_USER, else the login name.
std::string resolveUser(const std::string& option);

// Checks that home is an existing folder and user a plain name, and makes
// the user's folder (*newUser says whether it had to, when not null).
// Returns true, or false with *error.
bool prepareContext(const std::string& home, const std::string& user, HostContext* context,
                    std::string* error, bool* newUser = nullptr);

// A conduit's folder: HOME/USER/<registered folder name>/, made when missing.
// The folder name comes from the registry and is refused when it is empty,
// "." or "..", or holds a '/'; a path that does not fit the conduit's 256-byte
// folderPath is refused too. Returns true, or false with *error.
bool prepareConduitFolder(const HostContext& context, const condmgr::ConduitEntry& entry,
                          std::string* folder, std::string* error);

// Makes dir and its parents. Returns true, or false with *error.
bool makeDirectories(const std::string& dir, std::string* error);

// Writes bytes to a new temporary file beside path, flushes it, renames it
// over path and flushes the folder. Returns true, or false with *error.
bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error);

// Reads a whole file. Returns true, or false with *error (missing: *missing).
bool readTextFile(const std::string& path, std::string* bytes, bool* missing, std::string* error);

}  // namespace host
