// The JSON answer of a tool that cannot start: orvend-inspect, orvend-export
// and orvend-check, given --json, print it on standard output beside their
// message on standard error, so that a reader of their output always gets one
// document. doc/json.md describes it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "jsonerror/JsonFormats.h"

namespace jsonerror {

// The error object's "format", its first key.
using jsonformat::kErrorFormat;

// Runs a command whose arguments may ask for JSON (--json before any "--").
// When they do and the command fails with status failedToStart before it
// wrote its report (*reported still false), writes {"format":
// "orvend-error/1", "program", "error": the first line it said on err without
// the "program: " prefix, "exitStatus"} to out. What the command says on err
// reaches err at its end. Returns the command's status.
int runWithJsonErrors(const std::string& program, const std::vector<std::string>& args,
                      int failedToStart, std::ostream& out, std::ostream& err,
                      const std::function<int(std::ostream& err, bool* reported)>& command);

}  // namespace jsonerror
