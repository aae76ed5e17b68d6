/*
 * Loads a conduit's shared library through the dynamic loader and resolves its entry points into
 * typed function pointers. open() ends with every pointer set or, by way of close(), with none.
 * The query methods call through those pointers unchecked, so they need a successful open() first.
 */
#include "ConduitLibrary.h"

#include <dlfcn.h>

namespace host {
namespace {

template <class Fn>
bool lookUp(void* handle, const char* symbol, Fn* fn, std::string* error) {
  // Clears any older loader error, so that a message found after a null address belongs to this
  // lookup; no message then means the symbol exists but its address is null.
  dlerror();
  void* address = dlsym(handle, symbol);
  if (address == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : std::string("the export ") + symbol + " is null";
    return false;
  }
  *fn = reinterpret_cast<Fn>(address);
  return true;
}

}  // namespace

bool ConduitLibrary::open(const std::string& path, std::string* error) {
  close();
  if (path.empty()) {
    *error = "no library path is registered";
    return false;
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "cannot load " + path;
    return false;
  }
  bool ok = lookUp(handle_, "GetConduitName", &getName_, error) &&
            lookUp(handle_, "GetConduitVersion", &getVersion_, error) &&
            lookUp(handle_, "OpenConduit", &openConduit_, error) &&
            lookUp(handle_, "GetConduitInfo", &getInfo_, error) &&
            lookUp(handle_, "ConfigureConduit", &configure_, error);
  if (!ok) close();
  return ok;
}

void ConduitLibrary::close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  getName_ = nullptr;
  getVersion_ = nullptr;
  openConduit_ = nullptr;
  getInfo_ = nullptr;
  configure_ = nullptr;
}

std::string ConduitLibrary::name() const {
  char buffer[256] = {};
  // Offers 255 of the 256 zeroed bytes, so a conduit that keeps to that size leaves a terminating
  // zero.
  getName_(buffer, sizeof buffer - 1);
  return buffer;
}

std::optional<int32_t> ConduitLibrary::defaultAction(std::string* error) const {
  int32_t action = 0;
  uint32_t size = sizeof action;
  int32_t rc = getInfo_(kConduitInfoDefaultAction, nullptr, &action, &size);
  if (rc != 0) {
    *error = "GetConduitInfo for the default action returned " + std::to_string(rc);
    return std::nullopt;
  }
  return action;
}

std::string formatConduitVersion(uint32_t version) {
  // Bits above the low 16 are dropped: 0x10203 gives "2.3".
  return std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

}  // namespace host
