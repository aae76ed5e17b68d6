// The application frame a conduit library is built on: one application object
// per library, a module state per library, and the switching of the current
// module state at each entry point. The stand-in for the desktop's
// application framework.
//
// One thread: the host calls a library's entry points one at a time.
#pragma once

#include <cstdint>

#include "desktopui/Export.h"

namespace desktopui {

class WinApp;

// What the frame knows of one loaded library. The library owns it (a static
// object) for as long as it is loaded.
struct ModuleState {
  const char* moduleName = "";
  WinApp* app = nullptr;  // set by the WinApp constructor
  bool attached = false;  // attachModule ran and has not been undone
  bool ready = false;     // the application's InitInstance returned true
};

#ifdef ORVEND_TEST_HOOKS
// The state of the calling module: the one a ModuleStateGuard made current,
// else the process's own state (never null). Built for the tests only.
DESKTOPUI_EXPORT ModuleState* currentModuleState();
#endif

// Makes *state current (the process's own state when null) and returns the
// one that was current before.
DESKTOPUI_EXPORT ModuleState* setCurrentModuleState(ModuleState* state);

// Makes a library's own state current for the length of a scope and restores
// the caller's on every way out.
class ModuleStateGuard {
 public:
  explicit ModuleStateGuard(ModuleState& state) : previous_(setCurrentModuleState(&state)) {}
  ~ModuleStateGuard() { setCurrentModuleState(previous_); }
  ModuleStateGuard(const ModuleStateGuard&) = delete;
  ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

 private:
  ModuleState* previous_;
};

// The application object. A library has exactly one, a static object that
// names its module state; it must outlive the attachment (attachModule to
// detachModule).
class DESKTOPUI_EXPORT WinApp {
 public:
  // An application may give a name; this stand-in has no use for it.
  explicit WinApp(ModuleState& module, const char* appName = nullptr);
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Runs when the library is loaded; false refuses the library.
  virtual bool InitInstance() { return true; }
  // Runs when the library is unloaded; the result is the library's exit code.
  virtual int ExitInstance() { return 0; }

  ModuleState& module() const { return module_; }

 private:
  ModuleState& module_;
};

// The library's load: runs the module's application InitInstance with the
// module's state current and records the answer in module.ready. Returns that
// answer (false also when the module has no application). Attaching twice
// does nothing the second time and returns module.ready.
DESKTOPUI_EXPORT bool attachModule(ModuleState& module);

// The library's unload: runs ExitInstance (only when InitInstance succeeded)
// with the module's state current and marks the module detached. Returns
// ExitInstance's result, or 0 when there was nothing to end.
DESKTOPUI_EXPORT int detachModule(ModuleState& module);

// Readies the desktop's common dialogs for this process. The first call does
// the work; later calls only count.
DESKTOPUI_EXPORT void initDesktopDialogs();
#ifdef ORVEND_TEST_HOOKS
// How often initDesktopDialogs ran. Built for the tests only.
DESKTOPUI_EXPORT uint32_t desktopDialogsInitCalls();
#endif

}  // namespace desktopui
