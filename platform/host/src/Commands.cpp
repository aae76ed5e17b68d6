#include "Commands.h"

#include <iostream>

#include "codepage/CodePage.h"

namespace host {

void printError(const std::string& message) { std::cerr << "hotsync: " << message << "\n"; }

int openHome(const GlobalOptions& global, HostContext* context,
             std::vector<condmgr::ConduitEntry>* conduits, UserFolder folder) {
  std::string error;
  bool newUser = false;
  if (!prepareContext(resolveHome(global.home), resolveUser(global.user), context, &error, folder,
                      &newUser) ||
      !condmgr::readRegisteredConduits(context->home, conduits, &error)) {
    printError(error);
    return kExitUsage;
  }
  // A mistyped --user would otherwise sync a fresh, empty user in silence.
  if (folder == UserFolder::Make && newUser) {
    printError("starting a new user \"" + context->user + "\": " + context->userDir() +
               " did not exist (choose the user with --user or HOTSYNC_USER)");
  }
  return kExitOk;
}

int loadPreferences(const HostContext& context, Preferences* preferences) {
  std::string error;
  if (!preferences->load(context.preferencesPath(), &error)) {
    printError(error);
    return kExitUsage;
  }
  return kExitOk;
}

std::string toAnsi(const std::string& utf8) {
  std::u16string wide;
  if (!codepage::utf8ToWide(utf8, &wide)) return utf8;
  return codepage::wideToAnsi(wide);
}

}  // namespace host
