// The desktop's standard "Change HotSync Action" dialog, shown when the user
// changes what a conduit does at the next HotSyncs.
//
// The dialog keeps its three members by name: nameText (the conduit's name),
// actionIndex (0 to 3, preselected before doModal, the choice after) and
// makeDefault (non-zero when the user ticked "Set as default").
//
// doModal answers from a scripted answer when the host set one (used once),
// else through the controlling terminal (/dev/tty). With neither, or when the
// terminal cannot be used, the display fails and doModal returns -1.
#pragma once

#include <cstdint>
#include <string>

#include "desktopui/Export.h"

namespace desktopui {

enum : int {
  kDialogFailed = -1,
  kIdOk = 1,
  kIdCancel = 2,
};

// The four actions, by actionIndex.
constexpr int kActionCount = 4;
extern DESKTOPUI_EXPORT const char* const kActionNames[kActionCount];

class DESKTOPUI_EXPORT HotSyncActionDlg {
 public:
  // parent: the owner window; the stand-in has none and ignores it.
  explicit HotSyncActionDlg(void* parent);
  ~HotSyncActionDlg();
  HotSyncActionDlg(const HotSyncActionDlg&) = delete;
  HotSyncActionDlg& operator=(const HotSyncActionDlg&) = delete;

  // Shows the dialog until the user confirms (kIdOk), cancels (kIdCancel) or
  // the display fails (kDialogFailed). Only a confirmation changes
  // actionIndex and makeDefault.
  int doModal();

  std::string nameText;
  int32_t actionIndex = 0;
  int32_t makeDefault = 0;
};

// The answer the next doModal gives without a terminal. kKeepPreselected
// confirms the preselected action. Used by one doModal, then cleared.
constexpr int32_t kKeepPreselected = -1;
DESKTOPUI_EXPORT void setScriptedAnswer(int32_t actionIndex, bool setDefault);
// The next doModal cancels.
DESKTOPUI_EXPORT void setScriptedCancel();
DESKTOPUI_EXPORT void clearScriptedAnswer();

}  // namespace desktopui
