// The sync actions a user chose per conduit, and whether the user's syncs
// are strict, kept in HOME/USER/preferences.json:
// {"conduits": {"Orvd": {"permanent": 3, "nextSync": 0}}, "strict": true}.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace host {

struct ConduitPreference {
  std::optional<int32_t> permanent;  // chosen with "Set as default"
  std::optional<int32_t> nextSync;   // for the next sync only; used up by it
};

class Preferences {
 public:
  // Reads path; a missing file is no preference at all. Returns true, or
  // false with *error when the file cannot be read or is not what we write.
  bool load(const std::string& path, std::string* error);
  // Writes the file atomically, unless it holds those very bytes already as
  // load read them (a sync that used up no choice changes nothing, and
  // leaves the file and its three flushes alone). Returns true, or false
  // with *error.
  bool save(std::string* error) const;

  ConduitPreference& of(const std::string& creator) { return conduits_[creator]; }
  ConduitPreference find(const std::string& creator) const;

  // Whether a sync treats any warning in a model file as an error (hotsync
  // sync --strict); false unless the user chose it.
  bool strict() const { return strict_; }
  void setStrict(bool strict) { strict_ = strict; }

 private:
  std::string path_;
  bool strict_ = false;
  std::optional<std::string> loadedText_;  // the file's bytes as load read them
  std::map<std::string, ConduitPreference> conduits_;
};

}  // namespace host
