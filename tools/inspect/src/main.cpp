// orvend-inspect: shows and checks what a handheld holds of the Orvend models.
#include <iostream>
#include <string>
#include <vector>

#include "inspect/InspectCommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return inspect::runInspect(args, std::cout, std::cerr);
}
