// The orvend-inspect command line, callable in process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace inspect {

// Exit codes.
constexpr int kExitClean = 0;     // everything decoded and checked out
constexpr int kExitProblems = 1;  // a problem was found and reported
constexpr int kExitBadInput = 2;  // bad usage, or an input could not be read

// args are the arguments after the program's name:
//   [--json] FOLDER        the five databases of a handheld folder
//   [--json] FILE.pdb...   any of the five databases, one file each
// Writes the report to out and usage or read errors to err.
int runInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace inspect
