// The Conduit Manager stand-in: the desktop's list of registered conduits,
// kept in HOTSYNC_HOME (default ~/.local/share/hotsync).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {

// Each takes the creator ID (four characters) first and returns 0 on success
// or a negative code (see kCm... below).
int32_t CmCreateConduitEntry(const char* creator, int32_t conduitType);
int32_t CmSetConduitLibrary(const char* creator, const char* libraryPath);
int32_t CmSetConduitName(const char* creator, const char* name);
int32_t CmSetConduitFolder(const char* creator, const char* folderName);
int32_t CmSetConduitPriority(const char* creator, int32_t priority);
// Removes every entry of the creator; returns how many (0 or more) or a
// negative code.
int32_t CmRemoveConduits(const char* creator);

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

// The registry's home: HOTSYNC_HOME, else ~/.local/share/hotsync.
std::string defaultHome();

// Every conduit registered in home, in priority order (then creator).
// Returns true, or false with *error saying what failed and where; a registry
// that does not exist yet is an empty list, one that cannot be read is an error.
bool readRegisteredConduits(const std::string& home, std::vector<ConduitEntry>* out,
                            std::string* error);

}  // namespace condmgr
