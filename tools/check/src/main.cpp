// orvend-check: tells a model author, before any sync, what a sync would
// refuse of their model descriptions and what it would lose or misread.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "check/CheckCommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = check::runCheck(args, std::cout, std::cerr);
  // A report that did not reach its reader is no report.
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0 ||
      std::fclose(stdout) != 0) {
    std::cerr << "orvend-check: cannot write the report to standard output\n";
    return check::kExitUsage;
  }
  return status;
}
