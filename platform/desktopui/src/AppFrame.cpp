/*
 * Keeps a process-wide pointer to the current module state and runs a module's application object
 * through its start and stop. A WinApp enters itself in its module when built; attachModule then
 * calls InitInstance and detachModule calls ExitInstance, both under a ModuleStateGuard for that
 * module. The pointer is a plain global without a lock.
 */
#include "desktopui/AppFrame.h"

namespace desktopui {
namespace {

ModuleState processState{"process"};
ModuleState* current = &processState;

uint32_t dialogsInitCalls = 0;

}  // namespace

#ifdef ORVEND_TEST_HOOKS
ModuleState* currentModuleState() { return current; }
#endif

ModuleState* setCurrentModuleState(ModuleState* state) {
  ModuleState* previous = current;
  current = state != nullptr ? state : &processState;
  return previous;
}

WinApp::WinApp(ModuleState& module, const char*) : module_(module) {
  module_.app = this;
}

WinApp::~WinApp() {
  if (module_.app == this) module_.app = nullptr;
}

bool attachModule(ModuleState& module) {
  if (module.attached) return module.ready;
  ModuleStateGuard guard(module);
  // Set before InitInstance runs, so a second attach returns the stored result instead of starting
  // the app again. A failed start is not retried until detachModule clears the flag.
  module.attached = true;
  module.ready = module.app != nullptr && module.app->InitInstance();
  return module.ready;
}

int detachModule(ModuleState& module) {
  if (!module.attached) return 0;
  ModuleStateGuard guard(module);
  int exitCode = 0;
  if (module.ready && module.app != nullptr) exitCode = module.app->ExitInstance();
  module.attached = false;
  module.ready = false;
  return exitCode;
}

void initDesktopDialogs() {
  // The dialogs need nothing beyond their own code in this stand-in; the
  // count is what callers can check.
  ++dialogsInitCalls;
}

#ifdef ORVEND_TEST_HOOKS
uint32_t desktopDialogsInitCalls() { return dialogsInitCalls; }
#endif

}  // namespace desktopui
