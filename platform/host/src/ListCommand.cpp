// hotsync list: the registered conduits, as the next sync will run them.
#include <iostream>

#include "Commands.h"
#include "ElfSection.h"
#include "codepage/CodePage.h"

namespace host {
namespace {

constexpr char kVersionSection[] = ".conduit_version";

void printField(const std::string& name, const std::string& value) {
  std::cout << "  " << name << ":" << std::string(name.size() < 17 ? 17 - name.size() : 1, ' ')
            << value << "\n";
}

void printVersionResource(const std::string& libraryPath) {
  std::string section, error;
  if (!readElfSection(libraryPath, kVersionSection, &section, &error)) {
    printField("version resource", "none (" + error + ")");
    return;
  }
  for (const auto& [key, value] : parseVersionPairs(section)) printField(key, value);
}

std::string describeAction(int32_t syncType) {
  return syncTypeName(syncType) + " (" + std::to_string(syncType) + ")";
}

}  // namespace

int runList(const GlobalOptions& global) {
  HostContext context;
  std::vector<condmgr::ConduitEntry> conduits;
  if (int rc = openHome(global, &context, &conduits); rc != kExitOk) return rc;
  Preferences preferences;
  std::string error;
  if (!preferences.load(context.preferencesPath(), &error)) {
    printError(error);
    return kExitUsage;
  }
  if (conduits.empty()) {
    std::cout << "No conduits are registered in " << context.home << ".\n";
    return kExitOk;
  }
  bool anyBroken = false;
  for (const condmgr::ConduitEntry& entry : conduits) {
    ConduitLibrary library;
    if (!library.open(entry.libraryPath, &error)) {
      anyBroken = true;
      std::cout << entry.creator << "  " << entry.name << "  BROKEN: " << error << "\n";
      printField("library", entry.libraryPath);
      continue;
    }
    std::cout << entry.creator << "  " << codepage::ansiToUtf8(library.name()) << "\n";
    uint32_t version = library.version();
    printField("version", formatConduitVersion(version) + " (" + std::to_string(version) + ")");
    std::string infoError;
    std::optional<int32_t> defaultAction = library.defaultAction(&infoError);
    printField("default action", defaultAction ? describeAction(*defaultAction) : infoError);
    std::string source;
    std::optional<int32_t> next =
        chooseSyncType(preferences.find(entry.creator), library, &source, &infoError);
    printField("next sync", next ? describeAction(*next) + ", " + source : infoError);
    printField("priority", std::to_string(entry.priority));
    printField("library", entry.libraryPath);
    std::string folder = context.userDir() + entry.folderName + "/";
    printField("folder", folder);
    printVersionResource(entry.libraryPath);
  }
  return anyBroken ? kExitFailed : kExitOk;
}

}  // namespace host
