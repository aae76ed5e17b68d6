// The conduit library's application object and its module state.
#pragma once

#include <cstdint>

#include "desktopui/AppFrame.h"

namespace orvend {

// Exactly one exists: a static object built when the library is loaded.
class ConduitApp : public desktopui::WinApp {
 public:
  ConduitApp();
  // Counts its calls; the first readies the desktop dialogs. Returns true.
  bool InitInstance() override;
  int ExitInstance() override;

#ifdef ORVEND_TEST_HOOKS
  static uint32_t initInstanceCalls();
#endif
};

// The library's own module state; every export makes it current.
desktopui::ModuleState& conduitModule();

// True when the load ran InitInstance and it returned true.
inline bool conduitReady() { return conduitModule().ready; }

// The display name: the export answers, the log's end entry, the dialog.
inline constexpr char kConduitDisplayName[] = "Orvend.Models";

}  // namespace orvend
