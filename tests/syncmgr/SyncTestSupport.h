// Shared fixtures of the Sync Manager stand-in's tests: a handheld folder per
// test with a session on it, and the conduit's way of refilling a database.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "palm/SyncManager.h"
#include "pdbstore/PdbFile.h"
#include "support/StoreAssertions.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "syncmgr/HostSession.h"

namespace synctest {

using testsupport::readFile;
using testsupport::writeFile;

inline pdbstore::PdbDatabase namedDatabase(const std::string& name,
                                           std::vector<pdbstore::PdbRecord> records = {}) {
  pdbstore::PdbDatabase db;
  db.name = name;
  db.records = std::move(records);
  return db;
}

inline DatabaseCreationInfo creationInfo(const std::string& name, const char (&type)[5]) {
  DatabaseCreationInfo info;
  memset(&info, 0, sizeof info);
  info.creator = pdbstore::fourCharCode("Orvd");
  strncpy(info.name, name.c_str(), sizeof info.name - 1);
  info.type = pdbstore::fourCharCode(type);
  return info;
}

inline int32_t writeRecord(DatabaseHandle handle, const std::string& bytes) {
  RecordWriteInfo info;
  memset(&info, 0, sizeof info);
  info.handle = handle;
  info.length = uint32_t(bytes.size());
  info.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
  return writeHandheldRecord(&info);
}

// Opens (or creates) name, purges it, writes records, closes it, the way the
// conduit refills a database. Returns the first non-zero result of open,
// create or close; failed purges and writes count in *failures.
inline int32_t refill(const std::string& name, const char (&type)[5],
                      const std::vector<std::string>& records, int* failures = nullptr) {
  DatabaseHandle handle = 0;
  int32_t rc = openHandheldDatabase(name.c_str(), 0, &handle, kOpenModeReadWrite);
  if (rc == SYNCERR_FILE_NOT_FOUND) {
    DatabaseCreationInfo info = creationInfo(name, type);
    rc = createHandheldDatabase(&info);
    handle = info.handle;
  }
  if (rc != 0) return rc;
  int failed = purgeHandheldDatabase(handle) != 0 ? 1 : 0;
  if (failed == 0) {
    for (const std::string& r : records) failed += writeRecord(handle, r) != 0 ? 1 : 0;
  }
  if (failures != nullptr) *failures = failed;
  return closeHandheldDatabase(handle);
}

// A fresh handheld folder with a session attached and one registration.
class HandheldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
    std::string error;
    ASSERT_EQ(syncmgr::beginSession(dir_, &error), 0) << error;
    ASSERT_EQ(registerWithSyncManager(&conduit_), 0);
  }
  void TearDown() override {
    syncmgr::endSession();
    syncmgr::setProgressObserver(nullptr);
    unsetenv("SOURCE_DATE_EPOCH");
  }
  std::string pathOf(const std::string& name) const {
    return dir_ + "/" + pdbstore::databaseFileName(name);
  }
  // The bytes of each record of name's file, in order.
  std::vector<std::string> recordsOf(const std::string& name) const {
    pdbstore::PdbDatabase db;
    EXPECT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf(name), &db)));
    std::vector<std::string> out;
    for (const pdbstore::PdbRecord& r : db.records) out.push_back(r.bytes);
    return out;
  }
  // Ends the session and starts another on the same folder.
  void restartSession() {
    syncmgr::endSession();
    std::string error;
    ASSERT_EQ(syncmgr::beginSession(dir_, &error), 0) << error;
    ASSERT_EQ(registerWithSyncManager(&conduit_), 0);
  }

  testsupport::TempFolder folder_{"syncmgr-test"};
  std::string dir_ = folder_.path();
  ConduitHandle conduit_ = 0;
};

}  // namespace synctest
