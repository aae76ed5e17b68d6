// The six operations and the host's reading side of the Conduit Manager.
#include "condmgr/ConduitManager.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>

#include "ByteText.h"
#include "RegistryFile.h"

namespace condmgr {

namespace {

thread_local std::string tLastError;

// What a change does to the registry's "conduits" array. It sets *changed
// when the array must be written back, and returns a result code.
using Change = std::function<int32_t(nlohmann::ordered_json& conduits, bool* changed)>;

// Keeps the failure's description; the code is returned even when there is
// no memory left for the text.
int32_t fail(int32_t code, std::string_view message) noexcept {
  try {
    tLastError.assign(message);
  } catch (...) {
    tLastError.clear();
  }
  return code;
}

// Validates a creator ID: a text of exactly four characters.
int32_t checkCreator(const char* creator) {
  if (creator == nullptr) return fail(kCmErrBadCreator, "the creator ID is missing");
  if (std::strlen(creator) != 4) {
    return fail(kCmErrBadCreator,
                std::string("the creator ID \"") + creator + "\" is not four characters");
  }
  return kCmOk;
}

int32_t checkText(const char* text, const char* what) {
  if (text == nullptr || *text == '\0') {
    return fail(kCmErrBadText, std::string("the conduit's ") + what + " is empty");
  }
  return kCmOk;
}

bool isCreator(const nlohmann::ordered_json& entry, const std::string& creator) {
  ConduitEntry parsed;
  std::string why;
  return parseEntry(entry, &parsed, &why) && parsed.creator == creator;
}

// One read-modify-write of the registry in the default home, under its lock.
// When the home does not exist and createHome is false, the change runs on an
// empty registry and nothing is created.
int32_t updateRegistry(bool createHome, const Change& change) {
  const std::string home = defaultHome();
  std::string error;
  bool changed = false;
  if (!createHome && !homeExists(home)) {
    nlohmann::ordered_json none = nlohmann::ordered_json::array();
    const int32_t rc = change(none, &changed);
    return rc;
  }
  int32_t rc = ensureHome(home, &error);
  HomeLock lock;
  if (rc == kCmOk) rc = lock.acquire(home, &error);
  nlohmann::ordered_json doc;
  if (rc == kCmOk) rc = loadRegistry(home, &doc, &error);
  if (rc != kCmOk) return fail(rc, error);
  rc = change(doc["conduits"], &changed);
  if (rc >= 0 && changed) {
    const int32_t saved = saveRegistry(home, doc, &error);
    if (saved != kCmOk) return fail(saved, error);
  }
  return rc;
}

// Sets one field of every entry of the creator.
int32_t setField(const char* creator, const char* key, const nlohmann::ordered_json& value) {
  const std::string id = creator;
  return updateRegistry(false, [&](nlohmann::ordered_json& conduits, bool* changed) {
    int found = 0;
    for (nlohmann::ordered_json& entry : conduits) {
      if (!isCreator(entry, id)) continue;
      entry[key] = value;
      ++found;
    }
    if (found == 0) {
      return fail(kCmErrNotRegistered, "no conduit is registered for the creator ID \"" + id +
                                           "\" in " + registryPath(defaultHome()));
    }
    *changed = true;
    return kCmOk;
  });
}

// Runs an operation so that no exception leaves it.
template <typename Operation>
int32_t guarded(Operation operation) noexcept {
  try {
    tLastError.clear();
    return operation();
  } catch (const std::bad_alloc&) {
    return fail(kCmErrInternal, "out of memory");
  } catch (const std::exception& e) {
    return fail(kCmErrInternal, e.what());
  } catch (...) {
    return fail(kCmErrInternal, "unexpected failure");
  }
}

std::string passwordHome() {
  const struct passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

}  // namespace

std::string defaultHome() {
  const char* hotsyncHome = std::getenv("HOTSYNC_HOME");
  if (hotsyncHome != nullptr && *hotsyncHome != '\0') return hotsyncHome;
  // The desktop's rule for user data: only an absolute XDG_DATA_HOME counts.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/hotsync";
  const char* home = std::getenv("HOME");
  const std::string userHome = home != nullptr && *home != '\0' ? home : passwordHome();
  return userHome + "/.local/share/hotsync";
}

std::string registryPath(const std::string& home) { return home + "/conduits.json"; }

bool readRegisteredConduits(const std::string& home, std::vector<ConduitEntry>* out,
                            std::string* error) {
  try {
    nlohmann::ordered_json doc;
    if (loadRegistry(home, &doc, error) != kCmOk) return false;
    std::vector<ConduitEntry> entries;
    for (const nlohmann::ordered_json& value : doc["conduits"]) {
      ConduitEntry entry;
      std::string why;
      parseEntry(value, &entry, &why);  // loadRegistry has checked every entry
      entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ConduitEntry& a, const ConduitEntry& b) {
                       if (a.priority != b.priority) return a.priority < b.priority;
                       return a.creator < b.creator;
                     });
    *out = std::move(entries);
    return true;
  } catch (const std::exception& e) {
    *error = "cannot read the conduit registry " + registryPath(home) + ": " + e.what();
    return false;
  }
}

std::string lastError() { return tLastError; }


}  // namespace condmgr

using condmgr::guarded;

extern "C" {

int32_t CmCreateConduitEntry(const char* creator, int32_t conduitType) {
  return guarded([&] {
    int32_t rc = condmgr::checkCreator(creator);
    if (rc != kCmOk) return rc;
    const std::string id = creator;
    return condmgr::updateRegistry(true, [&](nlohmann::ordered_json& conduits, bool* changed) {
      // A new entry, or a reset one: every earlier entry of the creator goes,
      // and the fresh one takes the place of the first of them.
      condmgr::ConduitEntry fresh;
      fresh.creator = id;
      fresh.conduitType = conduitType;
      nlohmann::ordered_json kept = nlohmann::ordered_json::array();
      bool placed = false;
      for (nlohmann::ordered_json& entry : conduits) {
        if (!condmgr::isCreator(entry, id)) {
          kept.push_back(std::move(entry));
        } else if (!placed) {
          kept.push_back(condmgr::entryToJson(fresh));
          placed = true;
        }
      }
      if (!placed) kept.push_back(condmgr::entryToJson(fresh));
      conduits = std::move(kept);
      *changed = true;
      return kCmOk;
    });
  });
}

int32_t CmSetConduitLibrary(const char* creator, const char* libraryPath) {
  return guarded([&] {
    int32_t rc = condmgr::checkCreator(creator);
    if (rc == kCmOk) rc = condmgr::checkText(libraryPath, "library path");
    if (rc == kCmOk) rc = condmgr::setField(creator, "library", condmgr::encodeText(libraryPath));
    return rc;
  });
}

int32_t CmSetConduitName(const char* creator, const char* name) {
  return guarded([&] {
    int32_t rc = condmgr::checkCreator(creator);
    if (rc == kCmOk) rc = condmgr::checkText(name, "name");
    if (rc == kCmOk) rc = condmgr::setField(creator, "name", condmgr::encodeText(name));
    return rc;
  });
}

int32_t CmSetConduitFolder(const char* creator, const char* folderName) {
  return guarded([&] {
    int32_t rc = condmgr::checkCreator(creator);
    if (rc == kCmOk) rc = condmgr::checkText(folderName, "folder name");
    if (rc == kCmOk) rc = condmgr::setField(creator, "folder", condmgr::encodeText(folderName));
    return rc;
  });
}

int32_t CmSetConduitPriority(const char* creator, int32_t priority) {
  return guarded([&] {
    int32_t rc = condmgr::checkCreator(creator);
    if (rc == kCmOk) rc = condmgr::setField(creator, "priority", priority);
    return rc;
  });
}

int32_t CmRemoveConduits(const char* creator) {
  return guarded([&] {
    int32_t rc = condmgr::checkCreator(creator);
    if (rc != kCmOk) return rc;
    const std::string id = creator;
    return condmgr::updateRegistry(false, [&](nlohmann::ordered_json& conduits, bool* changed) {
      nlohmann::ordered_json kept = nlohmann::ordered_json::array();
      int32_t removed = 0;
      for (nlohmann::ordered_json& entry : conduits) {
        if (condmgr::isCreator(entry, id)) {
          ++removed;
        } else {
          kept.push_back(std::move(entry));
        }
      }
      conduits = std::move(kept);
      *changed = removed > 0;
      return removed;
    });
  });
}

}  // extern "C"
