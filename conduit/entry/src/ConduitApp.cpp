#include "entry/ConduitApp.h"

namespace orvend {
namespace {

// Constant-initialised, so it exists before any dynamic initialiser below.
desktopui::ModuleState moduleState{"orvendsync"};
uint32_t initCalls = 0;

}  // namespace

desktopui::ModuleState& conduitModule() { return moduleState; }

ConduitApp::ConduitApp() : WinApp(moduleState) {}

bool ConduitApp::InitInstance() {
  if (++initCalls == 1) desktopui::initDesktopDialogs();
  return true;
}

int ConduitApp::ExitInstance() { return WinApp::ExitInstance(); }

#ifdef ORVEND_TEST_HOOKS
uint32_t ConduitApp::initInstanceCalls() { return initCalls; }
#endif

namespace {

ConduitApp theApp;

// The library's load and unload: defined after theApp, so it is built after
// and destroyed before it, and ExitInstance still finds the application.
struct ModuleLoad {
  ModuleLoad() { desktopui::attachModule(moduleState); }
  ~ModuleLoad() { desktopui::detachModule(moduleState); }
};
ModuleLoad moduleLoad;

}  // namespace
}  // namespace orvend
