// orvendreg: with no argument, registers the conduit library named in
// "InstallWin.ini" (current directory) with the Conduit Manager; with any
// argument, removes every conduit registered under the creator ID.
#include <cstdio>
#include <string>

#include "condmgr/ConduitManager.h"
#include "installer/Installer.h"

namespace {

std::string registryLocation() {
  const std::string home = condmgr::defaultHome();
  return "the HotSync home " + home + " (" + condmgr::registryPath(home) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  switch (installer::informationRequested(argc, argv)) {
    case installer::InformationRequest::Help:
      std::fputs(installer::helpText().c_str(), stdout);
      return 0;
    case installer::InformationRequest::Version:
      std::fputs(installer::versionText().c_str(), stdout);
      return 0;
    case installer::InformationRequest::None:
      break;
  }
  const installer::ConduitManagerOps conduitManager{
      &CmCreateConduitEntry, &CmSetConduitLibrary, &CmSetConduitName,   &CmSetConduitFolder,
      &CmSetConduitPriority, &CmRemoveConduits,    &condmgr::lastError, &registryLocation,
  };
  return installer::runInstaller(argc, conduitManager, installer::kSettingsFileName, stdout,
                                 stderr);
}
