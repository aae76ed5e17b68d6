// Where the host keeps a user's files: a folder per user in each home, and
// one folder per conduit in the user's data folder.
#pragma once

#include <string>

#include "condmgr/ConduitManager.h"
#include "posixio/PosixIo.h"

namespace host {

// Where a user's files live. With --home DIR or HOTSYNC_HOME everything is
// under that one folder, as HOME/USER/...; otherwise the XDG folders split it:
// the registry, the handheld and the conduits' folders are data
// ($XDG_DATA_HOME/hotsync), the preferences configuration
// ($XDG_CONFIG_HOME/hotsync), the logs, the records of the syncs and the
// trace state ($XDG_STATE_HOME/hotsync). Each holds a folder per user.
struct HostContext {
  std::string home;  // the HotSync home (data), without a trailing '/'
  std::string user;
  std::string configHome;  // == home in one folder
  std::string stateHome;   // == home in one folder

  std::string userDir() const { return home + "/" + user + "/"; }
  std::string configDir() const { return configHome + "/" + user + "/"; }
  std::string stateDir() const { return stateHome + "/" + user + "/"; }
  std::string preferencesPath() const { return configDir() + "preferences.json"; }
  std::string lastSyncPath() const { return stateDir() + "last-sync.json"; }
  std::string historyDir() const { return stateDir() + "history/"; }
  std::string logPath() const { return stateDir() + "HotSync.log"; }
  std::string tracePath() const { return stateDir() + "HotSync-trace.log"; }
  // There while a sync's record is still to be kept (PendingRecord).
  std::string pendingRecordPath() const { return stateDir() + ".record-pending"; }
  // A dry run's, so that it leaves the last HotSync's trace alone.
  std::string dryRunTracePath() const { return stateDir() + "HotSync-dry-run-trace.log"; }
  std::string defaultHandheldDir() const { return userDir() + "handheld/"; }
};

// The three homes of a command line, before any is checked.
struct HomeLayout {
  std::string data, config, state;
  bool oneFolder = false;  // --home or HOTSYNC_HOME: all three are the same
};

// --home, else $HOTSYNC_HOME (one folder for everything), else the XDG
// folders: $XDG_DATA_HOME/hotsync (default ~/.local/share/hotsync),
// $XDG_CONFIG_HOME/hotsync (~/.config/hotsync), $XDG_STATE_HOME/hotsync
// (~/.local/state/hotsync); only an absolute XDG variable counts.
HomeLayout resolveLayout(const std::string& option);
// The data home of resolveLayout.
std::string resolveHome(const std::string& option);
// --user, else $HOTSYNC_USER, else the login name.
std::string resolveUser(const std::string& option);

// Whether preparing a context makes the user's folder (a sync, a
// configuration) or leaves it as it is (commands that only read).
enum class UserFolder { Make, Leave };

// Checks that the data home is an existing folder and user a plain name, and
// with UserFolder::Make makes the user's folders (data, configuration,
// state). *newUser, when not null, says whether the user's data folder did
// not exist. Returns true, or false with *error.
//
// In the XDG layout, a user's preferences, logs and records still in the
// data folder (where they were kept before) are moved once to their
// folders, with a notice on standard error; when they cannot be moved, that
// user's configuration and state stay in the data folder and are used there.
bool prepareContext(const HomeLayout& layout, const std::string& user, HostContext* context,
                    std::string* error, UserFolder folder = UserFolder::Make,
                    bool* newUser = nullptr);

// Makes the user's data, configuration and state folders. Returns true, or
// false with *error.
bool makeUserFolders(const HostContext& context, std::string* error);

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
bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error,
                     const posixio::AtomicWriteOptions& options = {});

// Reads a whole file. Returns true, or false with *error (missing: *missing).
// REQUIRES: limit is the most bytes a file of its kind may hold (posixio's
// bounds); a FIFO, a device or a larger file is an error naming the file.
bool readTextFile(const std::string& path, size_t limit, std::string* bytes, bool* missing,
                  std::string* error);

}  // namespace host
