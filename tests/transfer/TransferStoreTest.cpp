// One transfer against the real handheld store: the five database files
// exist afterwards with the creator, the types and the packed records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestLoader.h"
#include "handheld/HandheldDatabases.h"
#include "palm/HotSyncLog.h"
#include "palm/SyncManager.h"
#include "pdbstore/PdbFile.h"
#include "support/StoreAssertions.h"
#include "support/TempFolder.h"
#include "syncmgr/HostSession.h"
#include "transfer/TransferDriver.h"

namespace orvend {
namespace {

// Formats bytes as two-digit upper-case hex separated by single blanks, so "A" and a NUL give "41
// 00"; empty input gives an empty string.
std::string hex(const std::string& bytes) {
  std::string out;
  // Holds the longest piece: a blank, two digits and the terminating NUL.
  char b[4];
  // Taken as unsigned char so that a byte of 0x80 or more isn't sign-extended into more than two
  // digits.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
    out += b;
  }
  return out;
}

using testloader::writeFile;

TEST(TransferStoreTest, FiveDatabasesHoldThePackedRecords) {
  const testsupport::TempFolder folder("orvend-store");
  const std::string dir = folder.path();
  const std::string handheld = dir + "/handheld";

  testloader::clear();
  const std::string a = writeFile(dir + "/a.xml", "<m/>");
  testloader::define(a, [](uint16_t, PendingModel& p) {
    p.model->title = "A";
    p.model->showCI = 1;
    testloader::addPage(p, 1, "Risk");
    VariableRecord& v = testloader::addVariable(p, "age", kInputPulldown);
    testloader::addValueItem(p, v, "0", "young");
    testloader::addValueItem(p, v, "1", "old");
    // 258 is 0x0102, so its two bytes differ and a swapped byte order would show: the record
    // expected below has 01 02.
    testloader::addRow(p, 258, "1 2");
    return 0;
  });
  writeFile(dir + "/XMLFiles.txt", a + "\r\n");

  std::string error;
  ASSERT_EQ(syncmgr::beginSession(handheld, &error), 0) << error;
  ConduitHandle conduit = 0;
  ASSERT_EQ(registerWithSyncManager(&conduit), 0);
  SyncRunProperties props{};
  props.syncType = kSyncTypeDesktopOverwritesHandheld;
  std::snprintf(props.folderPath, sizeof props.folderPath, "%s/", dir.c_str());
  EXPECT_EQ(runTransfer(props), 0);
  unregisterFromSyncManager(conduit);
  // The run must log nothing; each entry is a failure showing its text, but a non-fatal one, so
  // the session still ends and the files are still compared.
  for (const syncmgr::LogEntry& e : syncmgr::sessionLog()) ADD_FAILURE() << e.text;
  syncmgr::endSession();

  // One row per database, in the order of kHandheldDatabases, because the loop indexes both with
  // i. Numbers are high byte first and strings end in 00. The 00 65 before "age" (61 67 65) in the
  // third row starts both value items in the fifth.
  const std::vector<std::vector<std::string>> expected = {
      {"00 01 00 01 01 00 41 00 00 00 00 00 00 00"},
      {"00 01 00 01 52 69 73 6B 00"},
      {"00 01 00 01 00 00 00 00 00 02 00 65 61 67 65 00 00 00 00"},
      {"00 01 01 02 31 20 32 00"},
      {"00 65 00 00 30 00 79 6F 75 6E 67 00", "00 65 00 01 31 00 6F 6C 64 00"},
  };
  for (size_t i = 0; i < kHandheldDatabases.size(); ++i) {
    const HandheldDatabase& db = kHandheldDatabases[i];
    pdbstore::PdbDatabase pdb;
    ASSERT_TRUE(testsupport::succeeded(
        pdbstore::readPdbFile(handheld + "/" + pdbstore::databaseFileName(db.name), &pdb)));
    EXPECT_EQ(pdb.name, db.name);
    EXPECT_EQ(pdb.creator, kOrvendCreator);
    EXPECT_EQ(pdb.type, db.type);
    std::vector<std::string> records;
    for (const pdbstore::PdbRecord& r : pdb.records) {
      records.push_back(hex(r.bytes));
      EXPECT_TRUE(decodeRecord(*db.layout, r.bytes).ok()) << db.name;
    }
    EXPECT_EQ(records, expected[i]) << db.name;
  }
}

}  // namespace
}  // namespace orvend
