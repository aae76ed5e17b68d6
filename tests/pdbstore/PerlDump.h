// Reads a .pdb file back with Perl's Palm::PDB (an independent reader) and
// returns its dump (see dump_pdb.pl), or "perl failed: ..." on failure.
#pragma once

#include <string>

#include "support/ShellCommand.h"

inline std::string dumpWithPerl(const std::string& path) {
  using testsupport::shellQuote;
  const testsupport::CommandResult r = testsupport::runCommand(
      "perl " + shellQuote(PDB_DUMP_SCRIPT) + " " + shellQuote(path) + " 2>&1");
  if (r.status != 0) return "perl failed: " + r.out;
  return r.out;
}
