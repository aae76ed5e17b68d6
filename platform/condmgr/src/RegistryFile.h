// The registry file: reading and checking it, writing it atomically, and the
// lock that makes a read-modify-write one step among processes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "condmgr/ConduitManager.h"
#include "posixio/PosixIo.h"

namespace condmgr {

// Holds an exclusive flock on "conduits.lock" in a home for its lifetime.
class HomeLock {
 public:
  HomeLock() = default;
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;
  ~HomeLock() = default;  // closing the descriptor releases the flock

  // REQUIRES: home exists. Blocks until the lock is held. Returns kCmOk, or
  // kCmErrRegistryWrite with *error naming the lock file.
  int32_t acquire(const std::string& home, std::string* error);

 private:
  posixio::UniqueFd fd_;
};

// Creates home and its missing parents. Returns kCmOk, or kCmErrRegistryWrite
// with *error naming the folder.
int32_t ensureHome(const std::string& home, std::string* error);

// True when home is an existing directory; false when it does not exist.
// Anything else (not a directory, not reachable) is left to the later steps.
bool homeExists(const std::string& home);

// Reads the registry of home into *doc, an object whose "conduits" is an array
// of entries each of which parseEntry accepts. A missing file gives an empty
// registry. Returns kCmOk, or kCmErrRegistryUnreadable with *error naming the
// file and saying what is wrong with it.
int32_t loadRegistry(const std::string& home, nlohmann::ordered_json* doc, std::string* error);

// Replaces the registry of home by doc: a temporary file in home, written,
// fsynced and renamed over the old one, then the folder fsynced.
// REQUIRES: home exists. Returns kCmOk, or kCmErrRegistryWrite with *error.
int32_t saveRegistry(const std::string& home, const nlohmann::ordered_json& doc,
                     std::string* error);

// One entry of the "conduits" array and back. parseEntry returns false with
// *why when a field is missing or of the wrong kind.
nlohmann::ordered_json entryToJson(const ConduitEntry& entry);
bool parseEntry(const nlohmann::ordered_json& value, ConduitEntry* entry, std::string* why);

}  // namespace condmgr
