// orvendreg: with no argument, registers the conduit library named in
// "InstallWin.ini" (current directory) with the Conduit Manager; with any
// argument, removes every conduit registered under the creator ID. --home DIR
// chooses the HotSync home.
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
  // A reader that has gone (`orvendreg | head -1`) makes a write fail with
  // EPIPE instead of ending the process before it registers: the work is
  // done, and closeOutput tells the lost report after it.
  std::signal(SIGPIPE, SIG_IGN);
  const installer::CommandLine line = installer::parseCommandLine(argc, argv);
  switch (line.information) {
    case installer::InformationRequest::Help:
      std::fputs(installer::helpText().c_str(), stdout);
      return installer::closeOutput(stdout, 0, 2, stderr);
    case installer::InformationRequest::Version:
      std::fputs(installer::versionText().c_str(), stdout);
      return installer::closeOutput(stdout, 0, 2, stderr);
    case installer::InformationRequest::None:
      break;
  }
  if (!line.error.empty()) {
    const std::string help = installer::helpText();
    const std::string usage = help.substr(0, help.find('\n') + 1);
    std::fprintf(stderr, "orvendreg: %s\n%sRun with --help for more information.\n",
                 line.error.c_str(), usage.c_str());
    return 2;
  }
  // The Conduit Manager finds its home through HOTSYNC_HOME at each call, so
  // --home takes its place for this process.
  if (!line.home.empty() && setenv("HOTSYNC_HOME", line.home.c_str(), 1) != 0) {
    std::perror("orvendreg: cannot use --home");
    return 2;
  }
  const installer::ConduitManagerOps conduitManager{
      &CmCreateConduitEntry, &CmSetConduitLibrary, &CmSetConduitName,   &CmSetConduitFolder,
      &CmSetConduitPriority, &CmRemoveConduits,    &condmgr::lastError, &registryLocation,
  };
  const int status = installer::runInstaller(line.arguments, conduitManager,
                                             installer::kSettingsFileName, stdout, stderr);
  // The registry has changed by now: an outcome that cannot be told is a
  // part that failed.
  return installer::closeOutput(stdout, status, 1, stderr);
}
