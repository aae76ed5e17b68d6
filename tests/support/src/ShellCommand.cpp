/*
 * Runs a command line through the shell, collecting its standard output in memory and, when an
 * error file is given, its standard error by way of that file.
 */
#include "support/ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

#include "support/TestFiles.h"

namespace testsupport {

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // An embedded quote closes the quoted string, adds an escaped quote and opens it again: a'b
  // becomes 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CommandResult runCommand(const std::string& commandLine, const std::string& errFile) {
  const std::string line =
      errFile.empty() ? commandLine : commandLine + " 2>" + shellQuote(errFile);
  CommandResult r;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!errFile.empty()) r.err = readFile(errFile);
  return r;
}

}  // namespace testsupport
