// What the robustness tests share: model descriptions of a chosen size, a
// scratch folder per test, one transfer run in-process against the real
// Sync Manager stand-in over a handheld folder, and snapshots of that folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "syncmgr/HostSession.h"

namespace robust {

// A well-formed model description: pages, variables with value lists of
// three items, and a covariance matrix of one row per coefficient; the
// texts but the matrix's carry tag.
std::string modelXml(const std::string& tag, int pages = 3, int variables = 3, int rows = 3);

// The number of records each database receives from a modelXml.
struct ModelSize {
  int pages, variables, rows;
  int valueItems() const { return variables * 3; }
};

// A fresh folder for one test, removed with the object.
class ScratchDir : public testsupport::TempFolder {
 public:
  ScratchDir() : TempFolder("orvend-robust") {}
  // path()/name, with its parent folders made; returns the full path.
  std::string write(const std::string& name, const std::string& bytes) const;
};

using testsupport::readFile;
using testsupport::writeFile;

struct SyncOutcome {
  int32_t begin = 0;  // beginSession's result
  std::string beginError;
  int32_t result = -1;  // the transfer's (or the registration's) result
  std::vector<syncmgr::LogEntry> log;
  std::string stdoutText;         // the reader's trace
  std::string stderrText;         // its parse results
  std::vector<std::string> left;  // databases still open after the transfer

  // The texts of the logError entries.
  std::vector<std::string> errors() const;
  bool logged(const std::string& text) const;
  std::string logText() const;
};

// One transfer as OpenConduit runs it for sync type 3: a session on handheld,
// the fault plan, registration, runTransfer on folder (which holds
// XMLFiles.txt, and ends with '/'), unregistration, the end of the session.
// The trace and parse results are captured.
SyncOutcome runSync(const std::string& folder, const std::string& handheld,
                    const std::string& faults = "");

// Every file of a handheld folder by name (the lock file left out).
std::map<std::string, std::string> snapshot(const std::string& handheld);

// The records of one database file, or an empty list when it is missing.
std::vector<std::string> recordsOf(const std::string& handheld, const std::string& database);

// The five databases in the order they are written.
extern const std::vector<std::string> kDatabases;
std::string fileOf(const std::string& database);  // "Orvend-Th01.pdb"

}  // namespace robust
