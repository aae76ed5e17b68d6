// hotsync configure: the conduit's own ConfigureConduit, through the action
// dialog, and the chosen action stored for the user.
#include <fcntl.h>

#include <iostream>

#include "Commands.h"
#include "codepage/CodePage.h"
#include "desktopui/HotSyncActionDlg.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

// Tries to open the device the dialog would use. Only the success of the open counts: tty closes
// it again on return.
bool terminalAvailable() {
  posixio::UniqueFd tty;
  return posixio::openFile("/dev/tty", O_RDWR | O_NOCTTY, 0, &tty).ok();
}

// Drops a scripted answer the dialog did not use.
struct ScriptedAnswerGuard {
  // Runs on every return once the guard exists, so an answer left over cannot confirm a later
  // dialog in the same process.
  ~ScriptedAnswerGuard() { desktopui::clearScriptedAnswer(); }
};

// hotsync configure --strict / --no-strict without a conduit.
int configureStrict(const HostContext& context, bool strict) {
  Preferences preferences;
  if (int rc = loadPreferences(context, &preferences); rc != kExitOk) return rc;
  preferences.setStrict(strict);
  std::string error;
  if (!preferences.save(&error)) {
    printError(error);
    return kExitFailed;
  }
  std::cout << (strict ? "HotSyncs of " + context.user +
                             " are strict from now on: a warning in a model file keeps the "
                             "handheld as it was (hotsync sync --no-strict for one that is not)\n"
                       : "HotSyncs of " + context.user +
                             " are not strict from now on: warnings in model files are told, "
                             "and the models still go to the handheld\n");
  return kExitOk;
}

}  // namespace

int runConfigure(const GlobalOptions& global, const ConfigureOptions& options) {
  HostContext context;
  std::vector<condmgr::ConduitEntry> conduits;
  if (int rc = openHome(global, &context, &conduits, UserFolder::Make); rc != kExitOk) return rc;
  // The strict choice is saved before the conduit is looked up, so it stays stored even when the
  // conduit's part fails afterwards. The preferences are loaded only after this, or the save at
  // the end would write the old strict value back.
  if (options.strict) {
    if (int rc = configureStrict(context, *options.strict); rc != kExitOk) return rc;
    if (options.creator.empty()) return kExitOk;
  }
  const condmgr::ConduitEntry* entry = nullptr;
  for (const condmgr::ConduitEntry& candidate : conduits) {
    // There is no early exit, so the last of several entries with the same creator is the one
    // used.
    if (candidate.creator == options.creator) entry = &candidate;
  }
  if (entry == nullptr) {
    printError("no conduit is registered under the creator ID \"" + options.creator + "\"");
    return kExitUsage;
  }
  Preferences preferences;
  if (int rc = loadPreferences(context, &preferences); rc != kExitOk) return rc;
  std::string error;
  ConduitLibrary library;
  if (!library.open(entry->libraryPath, &error)) {
    printError("conduit " + entry->creator + ": cannot load its library: " + error);
    return kExitFailed;
  }
  // A reference into preferences: what is assigned to it below is what save writes.
  ConduitPreference& preference = preferences.of(entry->creator);
  ActionSource source;
  std::optional<int32_t> current = chooseSyncType(preference, library, &source, &error);
  if (!current) {
    printError("conduit " + entry->creator + ": " + error);
    return kExitFailed;
  }

  SyncActionPreference pref{};
  // The action in force now is handed to the conduit as the starting choice.
  pref.syncType = *current;
  ScriptedAnswerGuard scripted;
  // Either option alone answers the dialog. With --set-default and no --choose, kKeepPreselected
  // (-1) confirms the preselected action and makes it the default.
  bool answered = options.choose || options.setDefault;
  if (answered) {
    desktopui::setScriptedAnswer(options.choose.value_or(desktopui::kKeepPreselected),
                                 options.setDefault);
  }
  // The conduit writes the choice back into pref. A non-zero result does not tell a cancel from a
  // dialog that failed, so the branch below finds out by trying the terminal.
  int32_t rc = library.configure(&pref);
  std::string label = entry->creator + " (" + codepage::ansiToUtf8(library.name()) + ")";
  if (rc != 0) {
    // A cancel is the user's answer; a dialog that could not show is a failure.
    if (!answered && !terminalAvailable()) {
      printError(label +
                 ": the sync action was not changed: there is no terminal for the dialog "
                 "(answer it with --choose ACTION, and --set-default to keep it)");
    } else {
      std::cout << label << ": the sync action was not changed\n";
    }
    return kExitFailed;
  }
  if (pref.permanence == kPermanencePermanent) {
    // A lasting choice also drops a pending one for the next sync. A choice for the next sync
    // leaves the lasting one as it is.
    preference.permanent = pref.syncType;
    preference.nextSync.reset();
  } else if (pref.permanence == kPermanenceNextSyncOnly) {
    preference.nextSync = pref.syncType;
  } else {
    printError(label + " confirmed without saying for how long (permanence " +
               std::to_string(pref.permanence) + "); nothing was stored");
    return kExitFailed;
  }
  if (!preferences.save(&error)) {
    printError(error);
    return kExitFailed;
  }
  std::cout << label << ": " << describeSyncType(pref.syncType)
            << (pref.permanence == kPermanencePermanent ? ", from now on\n"
                                                        : ", for the next HotSync only\n");
  return kExitOk;
}

}  // namespace host
