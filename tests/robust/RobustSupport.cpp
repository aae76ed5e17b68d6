/*
 * Builds model descriptions as XML text, runs one sync in this process and reads back what it left
 * in the handheld folder. A test writes models and a list through ScratchDir, passes the list's
 * folder to runSync, then checks the SyncOutcome and the database files. The Sync Manager session
 * is shared by the whole process, so runSync opens and ends one per call. The files stay on disk
 * afterwards, which lets snapshot and recordsOf work without a session.
 */
#include "RobustSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "palm/SyncManager.h"
#include "palm/ConduitApi.h"
#include "pdbstore/PdbFile.h"
#include "support/TestFiles.h"
#include "transfer/TransferDriver.h"

namespace fs = std::filesystem;

namespace robust {

// The tests compare database files byte for byte across syncs, so every
// database gets the same dates.
static const bool kFixedDates = setenv("SOURCE_DATE_EPOCH", "1113436800", 1) == 0;

const std::vector<std::string> kDatabases = {"Orvend-Th01", "Orvend-Th02", "Orvend-Th03",
                                             "Orvend-Th05", "Orvend-Th06"};

std::string fileOf(const std::string& database) { return pdbstore::databaseFileName(database); }

// The tag goes into the XML unescaped, so it must hold no markup characters such as & or <.
std::string modelXml(const std::string& tag, int pages, int variables, int rows) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<linLogModel title=\"" << tag << "\">\n"
    << "  <description>About " << tag << "</description><author>A " << tag
    << "</author><date>2005</date><outcome>O " << tag << "</outcome>\n  <pages>";
  for (int p = 1; p <= pages; ++p)
    x << "<page number=\"" << p << "\">" << tag << " p" << p << "</page>";
  x << "</pages>\n  <variables>\n";
  for (int v = 1; v <= variables; ++v) {
    // Two cut points in values go with three codes in encoding, hence the three value items per
    // variable that ModelSize counts.
    x << "    <var><name>" << tag << " v" << v
      << "</name><type>categorized</type><input>pulldown</input><values>10;20</values>"
      << "<encoding>0;1;2</encoding><default>0</default><page>1</page></var>\n";
  }
  // A covariance matrix of one row and one value per coefficient, as far as
  // the coefficients' text allows; a larger one only fills the databases.
  const int coefficients = rows >= 1 && rows <= 100 ? rows : 2;
  // With rows = 3 there are three betas, 1.5, -2.5 and 3.5; with 0 or 40000 rows there are two.
  x << "  </variables>\n  <betas>";
  for (int c = 1; c <= coefficients; ++c) x << "<beta>" << (c % 2 ? "" : "-") << c << ".5</beta>";
  x << "</betas><displayCI>Yes</displayCI>\n  <matrix>";
  // Each model's rows its own: the first value carries the tag's length.
  for (int r = 1; r <= rows; ++r) {
    // For tag "old" and three rows, row 2 reads 3.2;0.2;0.3.
    x << "<row number=\"" << r << "\">" << tag.size() << "." << r;
    for (int c = 2; c <= coefficients; ++c) x << ";0." << c;
    x << "</row>";
  }
  x << "</matrix>\n  <MSE>0.5</MSE>\n</linLogModel>\n";
  return x.str();
}

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  fs::create_directories(fs::path(full).parent_path());
  writeFile(full, bytes);
  return full;
}

std::vector<std::string> SyncOutcome::errors() const {
  std::vector<std::string> out;
  for (const syncmgr::LogEntry& e : log)
    if (e.type == 22) out.push_back(e.text);
  return out;
}

// Matches an entry's whole text, of whatever type; part of a message is not enough.
bool SyncOutcome::logged(const std::string& text) const {
  for (const syncmgr::LogEntry& e : log)
    if (e.text == text) return true;
  return false;
}

std::string SyncOutcome::logText() const {
  std::string all;
  for (const syncmgr::LogEntry& e : log) all += std::to_string(e.type) + " " + e.text + "\n";
  return all;
}

SyncOutcome runSync(const std::string& folder, const std::string& handheld,
                    const std::string& faults) {
  SyncOutcome out;
  out.begin = syncmgr::beginSession(handheld, &out.beginError);
  // Here result keeps its initial -1 and log stays empty, so a test looks at begin and beginError.
  if (out.begin != 0) return out;
  std::string error;
  if (!faults.empty() && syncmgr::installFaultPlan(faults, &error) != 0) {
    ADD_FAILURE() << "bad fault plan " << faults << ": " << error;
    syncmgr::endSession();
    return out;
  }
  SyncRunProperties props{};
  props.syncType = 3;
  std::string withSlash = folder.back() == '/' ? folder : folder + "/";
  // The path must leave room for a final zero: copy writes none, and the zeroed props supplies it.
  if (withSlash.size() >= sizeof props.folderPath) std::abort();
  withSlash.copy(props.folderPath, withSlash.size());

  // Capturing starts after the early returns, so none of them leaves the streams redirected.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ConduitHandle conduit = 0;
  out.result = registerWithSyncManager(&conduit);
  if (out.result == 0) {
    out.result = orvend::runTransfer(props);
    // Read before unregistering and ending the session, so that it shows what the transfer itself
    // left open.
    out.left = syncmgr::openDatabaseNames();
    unregisterFromSyncManager(conduit);
  }
  std::fflush(nullptr);
  out.stdoutText = testing::internal::GetCapturedStdout();
  out.stderrText = testing::internal::GetCapturedStderr();
  syncmgr::endSession();
  // Taken after the session's end, so entries logged while ending it are included.
  out.log = syncmgr::sessionLog();
  return out;
}

std::map<std::string, std::string> snapshot(const std::string& handheld) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty map instead of an exception.
  for (const auto& entry : fs::directory_iterator(handheld, ec)) {
    std::string name = entry.path().filename();
    if (name == ".orvend-sync.lock") continue;
    files[name] = readFile(entry.path());
  }
  return files;
}

std::vector<std::string> recordsOf(const std::string& handheld, const std::string& database) {
  pdbstore::PdbDatabase db;
  std::vector<std::string> out;
  // A file that cannot be read also gives an empty list, the same as a database without records.
  if (!pdbstore::readPdbFile(handheld + "/" + fileOf(database), &db).ok()) return out;
  for (const pdbstore::PdbRecord& r : db.records) out.push_back(r.bytes);
  return out;
}

}  // namespace robust
