// orvend-check: tells a model author, before any sync, what a sync would
// refuse of their model descriptions and what it would lose or misread.
#include <iostream>
#include <string>
#include <vector>

#include "check/CheckCommand.h"
#include "posixio/StandardOutput.h"

int main(int argc, char** argv) {
  posixio::ignoreBrokenPipes();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = check::runCheck(args, std::cout, std::cerr);
  // A report that did not reach its reader is no report.
  return posixio::exitStatusAfterOutput("orvend-check", status, check::kExitUsage);
}
