// Reads a .pdb file back with Perl's Palm::PDB (an independent reader) and
// returns its dump (see dump_pdb.pl), or "perl failed: ..." on failure.
#pragma once

#include <cstdio>
#include <string>

inline std::string dumpWithPerl(const std::string& path) {
  const std::string command = std::string("perl '") + PDB_DUMP_SCRIPT + "' '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "perl failed: cannot start";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) return "perl failed: " + out;
  return out;
}
