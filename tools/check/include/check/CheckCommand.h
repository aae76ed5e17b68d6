// The orvend-check command line, callable in process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "jsonerror/JsonFormats.h"

namespace check {

// Exit codes.
constexpr int kExitClean = 0;     // no error (and, with --strict, no warning)
constexpr int kExitProblems = 1;  // an error (with --strict, also a warning) was found
constexpr int kExitUsage = 2;     // bad usage

// The "format" of the JSON report.
using jsonformat::kCheckFormat;

// args are the arguments after the program's name:
//   [--json] [--strict] [--quiet] FILE...             model descriptions, as a list in this order
//   [--json] [--strict] [--quiet] --list XMLFiles.txt  a model list and the files it names
// Writes the report to out and usage errors to err; with --json, a usage error
// is also told on out as one orvend-error/1 object.
int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace check
