// orvendreg: with no argument, registers the conduit library named in
// "InstallWin.ini" (current directory) with the Conduit Manager; with any
// argument, removes every conduit registered under the creator ID.
#include <cstdio>

#include "condmgr/ConduitManager.h"
#include "installer/Installer.h"

int main(int argc, char** /*argv*/) {
  const installer::ConduitManagerOps conduitManager{
      &CmCreateConduitEntry, &CmSetConduitLibrary, &CmSetConduitName,   &CmSetConduitFolder,
      &CmSetConduitPriority, &CmRemoveConduits,    &condmgr::lastError,
  };
  return installer::runInstaller(argc, conduitManager, installer::kSettingsFileName, stdout,
                                 stderr);
}
