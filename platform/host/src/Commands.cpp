#include "Commands.h"

#include <iostream>

#include "codepage/CodePage.h"

namespace host {

void printError(const std::string& message) { std::cerr << "hotsync: " << message << "\n"; }

int openHome(const GlobalOptions& global, HostContext* context,
             std::vector<condmgr::ConduitEntry>* conduits) {
  std::string error;
  if (!prepareContext(resolveHome(global.home), resolveUser(global.user), context, &error) ||
      !condmgr::readRegisteredConduits(context->home, conduits, &error)) {
    printError(error);
    return kExitUsage;
  }
  return kExitOk;
}

std::string syncTypeName(int32_t syncType) {
  switch (syncType) {
    case kSyncTypeFast:
      return "Synchronize the files";
    case kSyncTypeSlow:
      return "Synchronize the files (slow)";
    case kSyncTypeHandheldOverwritesDesktop:
      return "Handheld overwrites desktop";
    case kSyncTypeDesktopOverwritesHandheld:
      return "Desktop overwrites handheld";
    case kSyncTypeDoNothing:
      return "Do nothing";
    default:
      return "sync type " + std::to_string(syncType);
  }
}

std::optional<int32_t> chooseSyncType(const ConduitPreference& preference,
                                      const ConduitLibrary& library, std::string* source,
                                      std::string* error) {
  if (preference.nextSync) {
    *source = "next sync only";
    return preference.nextSync;
  }
  if (preference.permanent) {
    *source = "default set by the user";
    return preference.permanent;
  }
  *source = "the conduit's default";
  return library.defaultAction(error);
}

std::string toAnsi(const std::string& utf8) {
  std::u16string wide;
  if (!codepage::utf8ToWide(utf8, &wide)) return utf8;
  return codepage::wideToAnsi(wide);
}

}  // namespace host
