/*
 * Answers the action dialog from a scripted answer or, without one, through runTerminalDialog. The
 * setters fill one file-wide slot that the next doModal empties, whichever dialog object it runs
 * on. Only the paths that return kIdOk write actionIndex and makeDefault.
 */
#include <optional>

#include "TerminalDialog.h"
#include "desktopui/HotSyncActionDlg.h"

namespace desktopui {

// The position is the actionIndex, not a sync type code: desktop overwrites handheld is 1 here but
// 3 as kSyncTypeDesktopOverwritesHandheld.
const char* const kActionNames[kActionCount] = {
    "Synchronize the files",
    "Desktop overwrites handheld",
    "Handheld overwrites desktop",
    "Do nothing",
};

namespace {

struct ScriptedAnswer {
  bool confirm = false;
  int32_t actionIndex = kKeepPreselected;
  bool setDefault = false;
};
std::optional<ScriptedAnswer> scripted;

}  // namespace

void setScriptedAnswer(int32_t actionIndex, bool setDefault) {
  scripted = ScriptedAnswer{true, actionIndex, setDefault};
}

void setScriptedCancel() { scripted = ScriptedAnswer{}; }

void clearScriptedAnswer() { scripted.reset(); }

HotSyncActionDlg::HotSyncActionDlg(void* /*parent*/) {}

HotSyncActionDlg::~HotSyncActionDlg() = default;

int HotSyncActionDlg::doModal() {
  if (scripted) {
    ScriptedAnswer answer = *scripted;
    // Cleared before the cancel check, so a scripted cancel is used up too.
    scripted.reset();
    if (!answer.confirm) return kIdCancel;
    if (answer.actionIndex != kKeepPreselected) actionIndex = answer.actionIndex;
    makeDefault = answer.setDefault ? 1 : 0;
    return kIdOk;
  }
  // A preselection outside the list (the caller's mapping never gives one)
  // starts on the last action, as any index above the list means "do nothing".
  DialogChoice choice;
  // With four actions, 7 and -2 both start on 3.
  choice.actionIndex =
      (actionIndex >= 0 && actionIndex < kActionCount) ? actionIndex : kActionCount - 1;
  choice.makeDefault = makeDefault != 0;
  int result = runTerminalDialog(nameText, &choice);
  if (result == kIdOk) {
    actionIndex = choice.actionIndex;
    makeDefault = choice.makeDefault ? 1 : 0;
  }
  return result;
}

}  // namespace desktopui
