// hotsync log: the HotSync log of the last sync, or of the last N kept.
#include <iostream>

#include "Commands.h"
#include "SyncLog.h"

namespace host {

int runLog(const GlobalOptions& global, const LogOptions& options) {
  HostContext context;
  std::string error;
  bool newUser = false;
  if (!prepareContext(resolveLayout(global.home), resolveUser(global.user), &context, &error,
                      UserFolder::Leave, &newUser)) {
    printError(error);
    return kExitUsage;
  }
  // A sync that could not keep its record (or was stopped before it did):
  // what follows is the sync before it, and the status says so.
  const bool lastMissing = recordMissing(context);
  if (lastMissing) {
    printError("the record of the last HotSync is missing: it could not be kept in " +
               context.stateDir() +
               " (a full disk?), or that HotSync was stopped before it kept it; what is shown "
               "is the HotSync before it");
  }
  std::vector<SyncRecord> records;
  bool missing = false;
  if (!loadHistory(context, options.last.value_or(1), &records, &missing, &error)) {
    const std::string none = "no HotSync has run yet for " + context.user + " in " + context.home;
    printError(!missing  ? error
               : newUser ? none + ": " + context.userDir() +
                               " does not exist (choose the user with --user or HOTSYNC_USER)"
                         : none);
    // No sync yet is an empty log; a record that cannot be read is an error.
    if (options.json) {
      std::cout << dumpJson(missing ? logJson(context, {})
                                    : errorJson("hotsync", error, kExitFailed));
    }
    return kExitFailed;
  }
  if (options.json) {
    std::cout << dumpJson(logJson(context, records));
  } else {
    TextStyle style;
    style.collapse = !options.all;
    style.colour = options.colour;
    if (!options.last) {
      std::cout << renderSyncText(records.back(), style);
    } else {
      // Each sync between the lines that HotSync.log frames it with.
      for (const SyncRecord& record : records) {
        std::cout << syncHeaderLine(record) << "\n"
                  << renderSyncText(record, style) << syncFooterLine(record) << "\n";
      }
    }
  }
  return lastMissing ? kExitFailed : kExitOk;
}

}  // namespace host
