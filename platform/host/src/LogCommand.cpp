// hotsync log: the last sync's HotSync log.
#include <iostream>

#include "Commands.h"
#include "SyncLog.h"

namespace host {

int runLog(const GlobalOptions& global, bool json) {
  HostContext context;
  std::string error;
  bool newUser = false;
  if (!prepareContext(resolveHome(global.home), resolveUser(global.user), &context, &error,
                      UserFolder::Leave, &newUser)) {
    printError(error);
    return kExitUsage;
  }
  SyncRecord record;
  bool missing = false;
  if (!loadLastSync(context, &record, &missing, &error)) {
    printError(!missing  ? error
               : newUser ? "no HotSync has run yet for " + context.user + " in " + context.home +
                               ": " + context.userDir() +
                               " does not exist (choose the user with --user or "
                               "HOTSYNC_USER)"
                         : "no HotSync has run yet for " + context.user + " in " + context.home);
    return kExitFailed;
  }
  if (json) {
    for (const ShownEntry& entry : record.entries) {
      std::cout << entryJson(entry, record.started) << "\n";
    }
  } else {
    std::cout << renderSyncText(record);
  }
  return kExitOk;
}

}  // namespace host
