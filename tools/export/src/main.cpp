// orvend-export: writes the models a handheld holds back as model
// descriptions whose sync gives the same databases.
#include <iostream>
#include <string>
#include <vector>

#include "export/ExportCommand.h"
#include "inspect/InspectCommand.h"
#include "posixio/StandardOutput.h"

int main(int argc, char** argv) {
  posixio::ignoreBrokenPipes();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = modelexport::runExport(args, std::cout, std::cerr);
  // A cut report is an output that cannot be written, as a model file is.
  return posixio::exitStatusAfterOutput("orvend-export", status, inspect::kExitBadInput);
}
