// hotsync log: the last sync's HotSync log.
#include <iostream>

#include "Commands.h"
#include "SyncLog.h"

namespace host {

int runLog(const GlobalOptions& global, bool json) {
  HostContext context;
  std::string error;
  if (!prepareContext(resolveHome(global.home), resolveUser(global.user), &context, &error)) {
    printError(error);
    return kExitUsage;
  }
  SyncRecord record;
  bool missing = false;
  // A user who has not synced yet is told so by name and home; other failures print the text in
  // error. Either way the exit code is kExitFailed, while a context that cannot be prepared exits
  // with kExitUsage.
  if (!loadLastSync(context, &record, &missing, &error)) {
    printError(missing ? "no HotSync has run yet for " + context.user + " in " + context.home
                       : error);
    return kExitFailed;
  }
  if (json) {
    // Each entry ends its own line, so a record without entries prints nothing.
    for (const ShownEntry& entry : record.entries) {
      std::cout << entryJson(entry, record.started) << "\n";
    }
  } else {
    std::cout << renderSyncText(record);
  }
  return kExitOk;
}

}  // namespace host
