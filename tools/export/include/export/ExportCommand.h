// The orvend-export command line, callable in process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace modelexport {

// args are the arguments after the program's name:
//   [--json] [--force] FOLDER OUTDIR        a handheld folder's five databases
//   [--json] [--force] FILE.pdb... OUTDIR   any of them, one file each
// Writes OUTDIR/model-NNN.xml for the n-th model, then OUTDIR/XMLFiles.txt
// naming them by absolute path in model order, each file replaced whole.
// The report goes to out, usage and read or write errors to err. Returns
// inspect's exit codes: clean, problems found, bad usage or input or output
// that cannot be read or written.
int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "model-001.xml" for position 1; more digits from model 1000 on.
std::string modelFileName(size_t position);

}  // namespace modelexport
