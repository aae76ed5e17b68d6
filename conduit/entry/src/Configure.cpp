// ConfigureConduit: the sync action through the desktop's action dialog.
#include "desktopui/HotSyncActionDlg.h"
#include "entry/ConduitApp.h"
#include "entry/ConduitExports.h"
#include "entry/SyncActionMapping.h"

namespace orvend {

int32_t actionIndexForSyncType(int32_t syncType) {
  switch (static_cast<uint32_t>(syncType)) {
    case 0:
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return 1;
    default:  // above 3 as unsigned, "do nothing" among them
      return 3;
  }
}

int32_t syncTypeForActionIndex(int32_t actionIndex) {
  switch (actionIndex) {
    case 0:
      return kSyncTypeFast;
    case 1:
      return kSyncTypeDesktopOverwritesHandheld;
    case 2:
      return kSyncTypeHandheldOverwritesDesktop;
    default:
      return kSyncTypeDoNothing;
  }
}

}  // namespace orvend

extern "C" int32_t ConfigureConduit(SyncActionPreference* pref) {
  desktopui::ModuleStateGuard guard(orvend::conduitModule());
  if (pref == nullptr) return -1;
  // Without its application the library shows nothing; the preference is
  // left as the host gave it, apart from the permanence every call clears.
  pref->permanence = kPermanenceNone;
  if (!orvend::conduitReady()) return -1;
  desktopui::HotSyncActionDlg dialog(nullptr);
  dialog.nameText = orvend::kConduitDisplayName;
  dialog.actionIndex = orvend::actionIndexForSyncType(pref->syncType);
  int32_t result = -1;
  if (dialog.doModal() == desktopui::kIdOk) {
    pref->syncType = orvend::syncTypeForActionIndex(dialog.actionIndex);
    pref->permanence = dialog.makeDefault != 0 ? kPermanencePermanent : kPermanenceNextSyncOnly;
    result = 0;
  }
  return result;
}
