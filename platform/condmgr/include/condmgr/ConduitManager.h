// The Conduit Manager stand-in: the desktop's list of registered conduits,
// kept in HOTSYNC_HOME (default $XDG_DATA_HOME/hotsync, else
// ~/.local/share/hotsync) as the readable JSON
// file "conduits.json".
//
// Every change is a read-modify-write taken under an exclusive flock on
// "conduits.lock" in the home and written atomically (temporary file in the
// home, fsync, rename), so an installer and a host working at the same time
// never lose or tear an entry. Texts are bytes: valid UTF-8 is stored as a
// JSON string, anything else as {"hex": "..."}; both read back byte-identical.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "condmgr/Export.h"

// Result codes of the six operations. 0 is success; every failure is negative
// and leaves the registry unchanged.
inline constexpr int32_t kCmOk = 0;
// The creator has no entry yet (create it first with CmCreateConduitEntry).
inline constexpr int32_t kCmErrNotRegistered = -1001;
// The creator ID is a null pointer or not exactly four characters.
inline constexpr int32_t kCmErrBadCreator = -1002;
// A text argument is a null pointer or empty.
inline constexpr int32_t kCmErrBadText = -1003;
// The registry file exists but cannot be read: unreadable, not JSON, or not
// the registry's shape. It is left as it is, never overwritten.
inline constexpr int32_t kCmErrRegistryUnreadable = -1004;
// The home, its lock file or the new registry file could not be made.
inline constexpr int32_t kCmErrRegistryWrite = -1005;
// Anything else (out of memory).
inline constexpr int32_t kCmErrInternal = -1006;

extern "C" {

// Each takes the creator ID (four characters) first and returns 0 on success
// or a negative code (see kCm... above); a failing call changes nothing.
// The registry's home is defaultHome(), read at each call.

// Creates the creator's entry with the conduit type; every other field is
// empty (priority 0). Creating an entry that exists already resets it (and
// folds several entries of the creator into one), so re-registering works.
CONDMGR_EXPORT int32_t CmCreateConduitEntry(const char* creator, int32_t conduitType);
// REQUIRES for the four setters: the creator has an entry; texts non-empty.
CONDMGR_EXPORT int32_t CmSetConduitLibrary(const char* creator, const char* libraryPath);
CONDMGR_EXPORT int32_t CmSetConduitName(const char* creator, const char* name);
CONDMGR_EXPORT int32_t CmSetConduitFolder(const char* creator, const char* folderName);
CONDMGR_EXPORT int32_t CmSetConduitPriority(const char* creator, int32_t priority);
// Removes every entry of the creator; returns how many (0 or more) or a
// negative code. A home or registry that does not exist yet holds none.
CONDMGR_EXPORT int32_t CmRemoveConduits(const char* creator);

}  // extern "C"

namespace condmgr {

struct ConduitEntry {
  std::string creator;
  int32_t conduitType = 0;
  std::string libraryPath;
  std::string name;
  std::string folderName;
  int32_t priority = 0;
};

// The registry's home: HOTSYNC_HOME when set and not empty, else
// $XDG_DATA_HOME/hotsync when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/hotsync (the password database's home when HOME is unset).
CONDMGR_EXPORT std::string defaultHome();

// The registry file inside home: home + "/conduits.json".
CONDMGR_EXPORT std::string registryPath(const std::string& home);

// Every conduit registered in home, in priority order (then creator).
// Returns true, or false with *error saying what failed and where; a registry
// that does not exist yet is an empty list, one that cannot be read is an error.
// Entries whose setters have not run yet have empty texts.
CONDMGR_EXPORT bool readRegisteredConduits(const std::string& home, std::vector<ConduitEntry>* out,
                                           std::string* error);

// What the last failing operation of this thread failed on, naming the file
// (empty when the last operation succeeded or none ran).
CONDMGR_EXPORT std::string lastError();

}  // namespace condmgr
