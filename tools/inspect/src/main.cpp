// orvend-inspect: shows and checks what a handheld holds of the Orvend models.
#include <iostream>
#include <string>
#include <vector>

#include "inspect/InspectCommand.h"
#include "posixio/StandardOutput.h"

int main(int argc, char** argv) {
  posixio::ignoreBrokenPipes();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = inspect::runInspect(args, std::cout, std::cerr);
  // The report is what the program is for: one that is cut is not given.
  return posixio::exitStatusAfterOutput("orvend-inspect", status, inspect::kExitBadInput);
}
