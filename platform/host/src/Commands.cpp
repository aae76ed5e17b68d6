#include "Commands.h"

#include <algorithm>
#include <iostream>

#include "codepage/CodePage.h"
#include "posixio/PosixIo.h"

namespace host {

namespace {

// The users that have a folder in home, but user, sorted: ", "-joined.
std::string otherUsers(const std::string& home, const std::string& user) {
  std::vector<std::string> entries;
  posixio::listFolder(home, &entries);  // none named when the home cannot be read
  std::vector<std::string> names;
  for (const std::string& name : entries) {
    if (name != user && name[0] != '.' && posixio::isFolder(home + "/" + name))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace

namespace {
std::string& firstMessage() {
  static std::string message;
  return message;
}
}  // namespace

void noteError(const std::string& message) {
  if (firstMessage().empty()) firstMessage() = message;
}

void printError(const std::string& message) {
  noteError(message);
  std::cerr << "hotsync: " << message << "\n";
}

const std::string& firstError() { return firstMessage(); }

int openHome(const GlobalOptions& global, HostContext* context,
             std::vector<condmgr::ConduitEntry>* conduits, UserFolder folder) {
  std::string error;
  bool newUser = false;
  // The user's folder is made only once there is a conduit to use it.
  const HomeLayout layout = resolveLayout(global.home);
  const std::string user = resolveUser(global.user);
  if (!prepareContext(layout, user, context, &error, UserFolder::Leave, &newUser) ||
      !condmgr::readRegisteredConduits(context->home, conduits, &error) ||
      (folder == UserFolder::Make && !conduits->empty() &&
       !makeUserFolders(*context, &error))) {
    printError(error);
    return kExitUsage;
  }
  // A mistyped --user would otherwise sync a fresh, empty user in silence.
  if (folder == UserFolder::Make && newUser && !conduits->empty()) {
    // The users there already show a typo for what it is.
    const std::string others = otherUsers(context->home, context->user);
    printError("starting a new user \"" + context->user + "\": " + context->userDir() +
               " did not exist (" + (others.empty() ? "" : "the users so far: " + others + "; ") +
               "choose the user with --user or HOTSYNC_USER)");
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
