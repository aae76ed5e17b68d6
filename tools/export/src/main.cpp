// orvend-export: writes the models a handheld holds back as model
// descriptions whose sync gives the same databases.
#include <iostream>
#include <string>
#include <vector>

#include "export/ExportCommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return modelexport::runExport(args, std::cout, std::cerr);
}
