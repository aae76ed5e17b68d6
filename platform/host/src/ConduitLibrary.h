// One loaded conduit library and its five entry points. Loading runs the
// library's own start-up code; the destructor unloads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "palm/ConduitApi.h"

namespace host {

class ConduitLibrary {
 public:
  ConduitLibrary() = default;
  ~ConduitLibrary() { close(); }
  ConduitLibrary(const ConduitLibrary&) = delete;
  ConduitLibrary& operator=(const ConduitLibrary&) = delete;

  // Loads path (RTLD_NOW | RTLD_LOCAL) and looks up all five exports.
  // Returns true, or false with *error (the loader's text) and nothing loaded.
  bool open(const std::string& path, std::string* error);
  void close();

  // REQUIRES: open() returned true.
  std::string name() const;
  uint32_t version() const { return getVersion_(); }
  // The conduit's default action (information kind 2), or none with *error
  // when the conduit answers with an error code.
  std::optional<int32_t> defaultAction(std::string* error) const;
  int32_t openConduit(SyncRunProperties* props) const { return openConduit_(nullptr, props); }
  int32_t configure(SyncActionPreference* pref) const { return configure_(pref); }

 private:
  void* handle_ = nullptr;
  GetConduitNameFn getName_ = nullptr;
  GetConduitVersionFn getVersion_ = nullptr;
  OpenConduitFn openConduit_ = nullptr;
  GetConduitInfoFn getInfo_ = nullptr;
  ConfigureConduitFn configure_ = nullptr;
};

// "1.1" for 257: the high byte is the major version, the low byte the minor.
std::string formatConduitVersion(uint32_t version);

}  // namespace host
