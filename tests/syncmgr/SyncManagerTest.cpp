/*
 * Checks the handheld database calls, the session around them and the HotSync log against real
 * files in a temporary folder. The fixture tests open or create a database, purge, write and close
 * it, then restart the session, because a closed database becomes the handheld's file only when
 * its session ends. They read that file back through pdbstore, as raw bytes or through a Perl
 * dump. The SyncManagerHost tests begin and end sessions themselves and fork children to hold the
 * folder's lock or to be killed in mid-sync.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>

#include "PerlDump.h"
#include "SyncTestSupport.h"
#include "palm/HotSyncLog.h"
#include "support/PdbFiles.h"
#include "support/StoreAssertions.h"
#include "support/TestBounds.h"

namespace fs = std::filesystem;
using namespace synctest;
using syncmgr::ProgressEvent;

namespace {

// Adds nothing to HandheldTest; it gives these tests a suite name of their own.
class SyncManager : public HandheldTest {};

// Palm::PDB's view of a database the store wrote with the pinned clock.
std::string expectedDump(const std::string& name, const char* type, const char* creator,
                         const char* attributes, int modnum, int seed, long ctime,
                         const std::vector<std::pair<int, std::string>>& records) {
  // The dump shows times in Unix seconds, while the file counts from 1904. The pinned clock gives
  // the mtime 1000000000, and a backup date of 0 in the file comes out as -2082844800, the
  // distance between the two epochs.
  std::string out = "name " + name + "\ntype " + type + " creator " + creator + "\nattributes " +
                    attributes + " version 0 modnum " + std::to_string(modnum) + " seed " +
                    std::to_string(seed) + "\nctime " + std::to_string(ctime) +
                    " mtime 1000000000 baktime -2082844800\nrecords " +
                    std::to_string(records.size()) + "\n";
  // Record data is compared in hexadecimal, so zero bytes inside a record show up: "BB" is
  // expected as 4242.
  for (const auto& [id, hex] : records) {
    out += "record id " + std::to_string(id) + " flags 0x00 category 0 data " + hex + "\n";
  }
  return out;
}

}  // namespace

TEST_F(SyncManager, CreatesAMissingDatabaseAndWritesItAtClose) {
  DatabaseHandle handle = 99;
  // A missing database is reported, not made, by the open; creating it is a separate call.
  EXPECT_EQ(openHandheldDatabase("Orvend-Th01", 0, &handle, kOpenModeReadWrite),
            SYNCERR_FILE_NOT_FOUND);
  DatabaseCreationInfo info = creationInfo("Orvend-Th01", "Th01");
  ASSERT_EQ(createHandheldDatabase(&info), 0);
  // The create also opens the database, so the calls below use the handle it left in info.
  EXPECT_NE(info.handle, 0);
  ASSERT_EQ(purgeHandheldDatabase(info.handle), 0);
  // The literal is split because \x01A would be read as one hexadecimal escape. The explicit
  // length 4 keeps the zero bytes, at which a plain C string would end.
  ASSERT_EQ(writeRecord(info.handle, std::string("\x00\x01"
                                                 "A\0",
                                                 4)),
            0);
  ASSERT_EQ(writeRecord(info.handle, "BB"), 0);
  EXPECT_FALSE(fs::exists(pathOf("Orvend-Th01"))) << "nothing is written before the close";
  ASSERT_EQ(closeHandheldDatabase(info.handle), 0);
  EXPECT_FALSE(fs::exists(pathOf("Orvend-Th01"))) << "nothing is current before the session ends";
  restartSession();
  // A new database gives out IDs from 1, so two writes use 1 and 2 and leave the seed at 3. The
  // one session that changed it brings the modification number to 1.
  EXPECT_EQ(dumpWithPerl(pathOf("Orvend-Th01")),
            expectedDump("Orvend-Th01", "Th01", "Orvd", "0x0000", 1, 3, 1000000000,
                         {{1, "00014100"}, {2, "4242"}}));
}

// An empty database file is the 78-byte PDB header and 2 filler bytes, 80 in all. The second
// refill takes the path of a database that already exists and must neither add to that nor remove
// the file.
TEST_F(SyncManager, EmptyTableLeavesAnEmptyDatabase) {
  ASSERT_EQ(refill("Orvend-Th06", "Th06", {}), 0);
  restartSession();
  EXPECT_EQ(fs::file_size(pathOf("Orvend-Th06")), 80u);
  ASSERT_EQ(refill("Orvend-Th06", "Th06", {}), 0);
  restartSession();
  EXPECT_EQ(fs::file_size(pathOf("Orvend-Th06")), 80u);
}

// An existing database keeps creator, type, creation date and attributes; its
// records are replaced under new unique IDs and its modification number grows.
TEST_F(SyncManager, RefillKeepsIdentityAndAdvancesModification) {
  pdbstore::PdbDatabase old;
  old.name = "Orvend-Th02";
  old.attributes = 0x0008;
  old.creationDate = 3000000000u;
  old.modificationDate = 3000000000u;
  old.modificationNumber = 41;
  old.type = pdbstore::fourCharCode("Xtyp");
  old.creator = pdbstore::fourCharCode("Xcre");
  old.uniqueIdSeed = 7;
  old.records = {{0, 5, "old5"}, {0, 6, "old6"}};
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(pathOf("Orvend-Th02"), old)));

  ASSERT_EQ(refill("Orvend-Th02", "Th02", {"p1", "p2", "p3"}), 0);
  restartSession();
  // The type Th02 passed to refill is ignored for a database that exists. Seed 7 gives the IDs 7,
  // 8 and 9 and ends at 10, the modification number goes from 41 to 42, and the creation date
  // 3000000000 less 2082844800 is 917155200 in Unix time.
  EXPECT_EQ(dumpWithPerl(pathOf("Orvend-Th02")),
            expectedDump("Orvend-Th02", "Xtyp", "Xcre", "0x0008", 42, 10, 917155200,
                         {{7, "7031"}, {8, "7032"}, {9, "7033"}}));

  // Ends a session that touched no database. It must not count as a modification, or the number
  // below would be 44 instead of 43.
  restartSession();
  ASSERT_EQ(refill("Orvend-Th02", "Th02", {"q"}), 0);
  restartSession();
  pdbstore::PdbDatabase now;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Orvend-Th02"), &now)));
  EXPECT_EQ(now.modificationNumber, 43u);
  ASSERT_EQ(now.records.size(), 1u);
  // The seed left in the file by the earlier refill carries on, so q gets 10 and no ID of a purged
  // record comes back.
  EXPECT_EQ(now.records[0].uniqueId, 10u);
}

TEST_F(SyncManager, UniqueIdsWrapBelow2To24AndStayDistinct) {
  pdbstore::PdbDatabase old;
  old.name = "Wrap";
  // Two IDs are left before the limit. The four writes get kMaxUniqueId - 1 and kMaxUniqueId, then
  // the count wraps to 1, which the record "keep" holds, and goes on with 2 and 3.
  old.uniqueIdSeed = pdbstore::kMaxUniqueId - 1;
  old.records = {{0, 1, "keep"}};
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(pathOf("Wrap"), old)));
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("Wrap", 0, &handle, kOpenModeReadWrite), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writeRecord(handle, "x"), 0);
  ASSERT_EQ(closeHandheldDatabase(handle), 0);
  restartSession();
  pdbstore::PdbDatabase now;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Wrap"), &now)));
  std::vector<uint32_t> ids;
  for (const auto& r : now.records) ids.push_back(r.uniqueId);
  // The order is that of the records in the file: the old one first, then the new ones as written,
  // not sorted by ID.
  EXPECT_EQ(ids,
            (std::vector<uint32_t>{1, pdbstore::kMaxUniqueId - 1, pdbstore::kMaxUniqueId, 2, 3}));
}

// A record ID other than 0 names a record to replace. It keeps its place and its ID, and an ID
// that no record has is refused instead of added.
TEST_F(SyncManager, WriteWithARecordIdReplacesThatRecord) {
  ASSERT_EQ(refill("Db", "Th01", {"a", "b"}), 0);
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("Db", 0, &handle, kOpenModeReadWrite), 0);
  RecordWriteInfo info;
  memset(&info, 0, sizeof info);
  info.handle = handle;
  // The refill of a new database gave a and b the IDs 1 and 2, so this names b.
  info.recordId = 2;
  info.length = 3;
  info.bytes = reinterpret_cast<const uint8_t*>("new");
  EXPECT_EQ(writeHandheldRecord(&info), 0);
  info.recordId = 77;
  EXPECT_EQ(writeHandheldRecord(&info), SYNCERR_RECORD_NOT_FOUND);
  ASSERT_EQ(closeHandheldDatabase(handle), 0);
  restartSession();
  pdbstore::PdbDatabase now;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Db"), &now)));
  // Still two records: the write to 2 replaced b, and the refused write to 77 added nothing.
  ASSERT_EQ(now.records.size(), 2u);
  EXPECT_EQ(now.records[1].bytes, "new");
  EXPECT_EQ(now.records[1].uniqueId, 2u);
}

// An open reads a database's front only (a sync purges what it opens); a
// write reads the records then, and refuses a file that changed meanwhile
// in what the open read (its header, its record list, and at least its
// first 64 KiB).
TEST_F(SyncManager, AFileChangedWhileOpenIsRefusedAtTheWriteThatReadsIt) {
  pdbstore::PdbDatabase sameFront, otherFront;  // sameFront: the header and list alike
  ASSERT_EQ(refill("Db", "Th01", {"a", "b"}), 0);
  restartSession();
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Db"), &sameFront)));
  // One byte for one byte, so the offsets in the record list stay as they were; the record pushed
  // below makes the list itself differ.
  sameFront.records[1].bytes = "c";
  otherFront = sameFront;
  otherFront.records.push_back({0, 9, "d"});
  const struct {
    const char* what;
    const pdbstore::PdbDatabase& replacement;
    int32_t write;
    std::string records;  // what the handheld holds after the session
  } cases[] = {{"a record's bytes", sameFront, SYNCERR_FILE_NOT_OPEN, "ac"},
               {"the record list", otherFront, SYNCERR_FILE_NOT_OPEN, "acd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(refill("Db", "Th01", {"a", "b"}), 0);
    restartSession();
    DatabaseHandle handle = 0;
    ASSERT_EQ(openHandheldDatabase("Db", 0, &handle, kOpenModeReadWrite), 0);
    // Swaps the file behind the session's back, after the open has read the front and before a
    // write needs the records.
    ASSERT_TRUE(
        testsupport::succeeded(testsupport::writePdbFileAtomic(pathOf("Db"), c.replacement)));
    EXPECT_EQ(writeRecord(handle, "x"), c.write);
    // The refused write leaves nothing to commit, so the close succeeds and the file put there
    // meanwhile survives the session, as the expected "ac" and "acd" show.
    EXPECT_EQ(closeHandheldDatabase(handle), 0);
    restartSession();
    pdbstore::PdbDatabase now;
    ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Db"), &now)));
    std::string bytes;
    for (const auto& r : now.records) bytes += r.bytes;
    EXPECT_EQ(bytes, c.records);
  }
}

// Records written in this open are found by ID like those read from the
// file: in the consecutive run of new IDs, past it, and after the IDs wrapped.
TEST_F(SyncManager, RecordsWrittenSinceTheOpenAreFoundById) {
  pdbstore::PdbDatabase old;
  old.name = "Ids";
  old.uniqueIdSeed = pdbstore::kMaxUniqueId - 2;
  old.records = {{0, 1, "file"}};
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(pathOf("Ids"), old)));
  DatabaseHandle handle = 0;
  ASSERT_EQ(openHandheldDatabase("Ids", 0, &handle, kOpenModeReadWrite), 0);
  // IDs 2^24-3 to 2^24-1 (a run), then 2 after the wrap skips the file's 1.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writeRecord(handle, "x"), 0);
  RecordWriteInfo info;
  memset(&info, 0, sizeof info);
  info.handle = handle;
  info.length = 1;
  // The IDs sit at the edges of each group: the file's own record, the first and the last of the
  // run, the one just before the run, the one given after the wrap, and the next that nobody has
  // yet.
  const struct {
    uint32_t id;
    const char* bytes;
    int32_t rc;
  } cases[] = {{1, "a", 0},
               {pdbstore::kMaxUniqueId - 2, "b", 0},
               {pdbstore::kMaxUniqueId, "c", 0},
               {pdbstore::kMaxUniqueId - 3, "-", SYNCERR_RECORD_NOT_FOUND},
               {2, "d", 0},
               {3, "-", SYNCERR_RECORD_NOT_FOUND}};
  for (const auto& c : cases) {
    info.recordId = c.id;
    info.bytes = reinterpret_cast<const uint8_t*>(c.bytes);
    EXPECT_EQ(writeHandheldRecord(&info), c.rc) << c.id;
  }
  ASSERT_EQ(closeHandheldDatabase(handle), 0);
  restartSession();
  pdbstore::PdbDatabase now;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Ids"), &now)));
  std::string bytes;
  for (const auto& r : now.records) bytes += r.bytes;
  // In file order the IDs are 1, kMaxUniqueId - 2, kMaxUniqueId - 1, kMaxUniqueId and 2. The third
  // was not replaced and keeps its x.
  EXPECT_EQ(bytes, "abxcd");
}

TEST_F(SyncManager, RefusesBadArgumentsAndStates) {
  // One character more than the 31 that a database name may have.
  const std::string name32(32, 'n');
  DatabaseHandle handle = 0;
  DatabaseHandle other = 0;
  ASSERT_EQ(refill("Ro", "Th01", {"r"}), 0);
  ASSERT_EQ(refill("Db", "Th01", {}), 0);
  ASSERT_EQ(refill("Ex", "Th01", {}), 0);
  ASSERT_EQ(openHandheldDatabase("Db", 0, &handle, kOpenModeReadWrite), 0);
  DatabaseCreationInfo existing = creationInfo("Ex", "Th01");
  DatabaseCreationInfo resource = creationInfo("New", "Th01");
  resource.flags = pdbstore::kAttrResourceDb;
  DatabaseCreationInfo unterminated = creationInfo("New", "Th01");
  // Fills the whole array, so no byte is left to end the name; the call must refuse it without
  // reading on.
  memset(unterminated.name, 'x', sizeof unterminated.name);
  DatabaseHandle readOnly = 0;
  ASSERT_EQ(openHandheldDatabase("Ro", 0, &readOnly, kOpenModeRead), 0);
  const std::string huge(pdbstore::kMaxRecordBytes + 1, 'h');
  RecordWriteInfo noBytes;
  memset(&noBytes, 0, sizeof noBytes);
  // The bytes pointer is null from the memset, so a length of 4 promises data that is not there.
  noBytes.handle = handle;
  noBytes.length = 4;

  struct Case {
    const char* what;
    int32_t rc;
    int32_t expected;
  };
  // The calls run while this table is built, in the order written, and the loop below merely
  // compares the results. The states they rely on are set up above: Db is open for writing, Ro is
  // open for reading, and Ex exists but is closed.
  const Case cases[] = {
      {"name of 32 bytes", openHandheldDatabase(name32.c_str(), 0, &other, 0xC0),
       SYNCERR_REMOTE_BAD_ARG},
      {"empty name", openHandheldDatabase("", 0, &other, 0xC0), SYNCERR_REMOTE_BAD_ARG},
      {"null name", openHandheldDatabase(nullptr, 0, &other, 0xC0), SYNCERR_REMOTE_BAD_ARG},
      {"card 1", openHandheldDatabase("Db", 1, &other, 0xC0), SYNCERR_REMOTE_BAD_ARG},
      {"no open mode", openHandheldDatabase("Ro", 0, &other, 0), SYNCERR_REMOTE_BAD_ARG},
      {"open twice", openHandheldDatabase("Db", 0, &other, 0xC0), SYNCERR_FILE_ALREADY_OPEN},
      {"create an existing one", createHandheldDatabase(&existing), SYNCERR_DATABASE_EXISTS},
      {"create a resource database", createHandheldDatabase(&resource), SYNCERR_REMOTE_BAD_ARG},
      {"create with unterminated name", createHandheldDatabase(&unterminated),
       SYNCERR_REMOTE_BAD_ARG},
      {"create with no record", createHandheldDatabase(nullptr), SYNCERR_REMOTE_BAD_ARG},
      {"purge a handle not open", purgeHandheldDatabase(200), SYNCERR_REMOTE_BAD_ARG},
      {"write a handle not open", writeRecord(0, "x"), SYNCERR_REMOTE_BAD_ARG},
      {"close a handle not open", closeHandheldDatabase(201), SYNCERR_REMOTE_BAD_ARG},
      {"write without bytes", writeHandheldRecord(&noBytes), SYNCERR_REMOTE_BAD_ARG},
      {"write null", writeHandheldRecord(nullptr), SYNCERR_REMOTE_BAD_ARG},
      {"record of 65536 bytes", writeRecord(handle, huge), SYNCERR_RECORD_TOO_LARGE},
      {"write read-only", writeRecord(readOnly, "x"), SYNCERR_READ_ONLY},
      {"purge read-only", purgeHandheldDatabase(readOnly), SYNCERR_READ_ONLY},
      {"unregister a stranger", unregisterFromSyncManager(conduit_ + 100), SYNCERR_REMOTE_BAD_ARG},
      {"register into null", registerWithSyncManager(nullptr), SYNCERR_REMOTE_BAD_ARG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
  EXPECT_FALSE(syncmgr::lastSyncFailure().empty());
  // The largest size allowed, one byte less than the refused record. It also shows that the
  // refusals left the handle usable.
  EXPECT_EQ(writeRecord(handle, std::string(pdbstore::kMaxRecordBytes, 'm')), 0);
  EXPECT_EQ(closeHandheldDatabase(readOnly), 0);
  EXPECT_EQ(closeHandheldDatabase(handle), 0);
}

// The limit counts databases open at the same time, not those made in a session: closing one makes
// room for the ninth.
TEST_F(SyncManager, AtMostEightDatabasesAreOpenAtOnce) {
  std::vector<DatabaseHandle> handles;
  for (int i = 0; i < kMaxOpenDatabases; ++i) {
    DatabaseCreationInfo info = creationInfo("Db" + std::to_string(i), "Th01");
    ASSERT_EQ(createHandheldDatabase(&info), 0);
    handles.push_back(info.handle);
  }
  // A set drops duplicates, so equal sizes mean that no two open databases share a handle.
  EXPECT_EQ(std::set<DatabaseHandle>(handles.begin(), handles.end()).size(), handles.size());
  DatabaseCreationInfo ninth = creationInfo("Db9", "Th01");
  EXPECT_EQ(createHandheldDatabase(&ninth), SYNCERR_TOO_MANY_OPEN_FILES);
  DatabaseHandle handle = 0;
  // Db9 does not exist, but the limit is checked first; otherwise this would be
  // SYNCERR_FILE_NOT_FOUND.
  EXPECT_EQ(openHandheldDatabase("Db9", 0, &handle, kOpenModeReadWrite),
            SYNCERR_TOO_MANY_OPEN_FILES);
  ASSERT_EQ(closeHandheldDatabase(handles[3]), 0);
  EXPECT_EQ(createHandheldDatabase(&ninth), 0);
  EXPECT_EQ(ninth.handle, handles[3]) << "the freed handle is reused";
}

// A file that cannot be read as the named database is refused at the open, the message names it,
// and its bytes stay as they were for someone to look at.
TEST_F(SyncManager, DamagedOrForeignFilesGiveFileNotOpen) {
  std::string good = pdbstore::serializePdb(namedDatabase("Bad"));
  std::string badOffset = pdbstore::serializePdb(namedDatabase("Bad", {{0, 1, "abc"}}));
  // Byte 81 is the lowest of the first record's 4-byte offset, which starts at 78. It held 88 (78
  // of header, 8 of list, 2 of filler) and becomes 127, in a file of 91 bytes.
  badOffset[81] = '\x7F';  // the record starts past the end
  const pdbstore::PdbDatabase foreign = namedDatabase("Other");
  const std::pair<const char*, std::string> cases[] = {
      {"short header", good.substr(0, 40)},
      {"record past the end", badOffset},
      {"another database's file", pdbstore::serializePdb(foreign)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    writeFile(pathOf("Bad"), bytes);
    DatabaseHandle handle = 0;
    EXPECT_EQ(openHandheldDatabase("Bad", 0, &handle, kOpenModeReadWrite), SYNCERR_FILE_NOT_OPEN);
    EXPECT_NE(syncmgr::lastSyncFailure().find(pathOf("Bad")), std::string::npos)
        << syncmgr::lastSyncFailure();
    EXPECT_EQ(readFile(pathOf("Bad")), bytes);
  }
  // A folder under the database's file name must give the same answer as a damaged file.
  fs::remove(pathOf("Bad"));
  fs::create_directory(pathOf("Bad"));
  DatabaseHandle handle = 0;
  EXPECT_EQ(openHandheldDatabase("Bad", 0, &handle, kOpenModeReadWrite), SYNCERR_FILE_NOT_OPEN);
}

// Database names may hold characters that mean something in a path. The file name has to be a form
// that stays in the folder, and listing the folder has to give the original names back.
TEST_F(SyncManager, NamesNeverLeaveTheFolder) {
  ASSERT_EQ(refill("../escape", "Th01", {"x"}), 0);
  ASSERT_EQ(refill(".hidden", "Th01", {"y"}), 0);
  restartSession();
  // This is where "../escape" would land if it were joined to the folder unchanged.
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape.pdb"));
  std::vector<std::string> names;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::listDatabases(dir_, &names)));
  EXPECT_EQ(names, (std::vector<std::string>{"../escape", ".hidden"}));
  // The first 15 characters are the whole first line, so the name inside the file is the original,
  // not the form used for the file name.
  EXPECT_EQ(dumpWithPerl(pathOf("../escape")).substr(0, 15), "name ../escape\n");
}

TEST_F(SyncManager, EndSessionDropsWhatWasLeftOpen) {
  ASSERT_EQ(refill("Kept", "Th01", {"one", "two"}), 0);
  restartSession();
  const std::string before = readFile(pathOf("Kept"));
  DatabaseHandle handle = 0;
  // From here to the end of the session nothing is closed. A close is what hands a database to the
  // commit, so the purge, the write and the new database must all vanish.
  ASSERT_EQ(openHandheldDatabase("Kept", 0, &handle, kOpenModeReadWrite), 0);
  ASSERT_EQ(purgeHandheldDatabase(handle), 0);
  ASSERT_EQ(writeRecord(handle, "three"), 0);
  DatabaseCreationInfo info = creationInfo("Fresh", "Th01");
  ASSERT_EQ(createHandheldDatabase(&info), 0);
  // The names come in the order of opening, not of the alphabet.
  EXPECT_EQ(syncmgr::openDatabaseNames(), (std::vector<std::string>{"Kept", "Fresh"}));
  syncmgr::endSession();
  EXPECT_FALSE(syncmgr::sessionActive());
  EXPECT_EQ(readFile(pathOf("Kept")), before);
  EXPECT_FALSE(fs::exists(pathOf("Fresh")));
  // Without a session even registering fails, and a handle from the ended one gets the same
  // answer, not a bad-argument code.
  EXPECT_EQ(registerWithSyncManager(&conduit_), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(openHandheldDatabase("Kept", 0, &handle, kOpenModeReadWrite), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(closeHandheldDatabase(handle), SYNCERR_COMM_NOT_INIT);
  restartSession();  // the lock was released
}

// The session runs on, but without a registered conduit the calls are refused. That check comes
// before the arguments: handle 1 is not open either, yet the answer is SYNCERR_COMM_NOT_INIT.
TEST_F(SyncManager, CallsNeedARegistration) {
  ASSERT_EQ(unregisterFromSyncManager(conduit_), 0);
  DatabaseHandle handle = 0;
  DatabaseCreationInfo info = creationInfo("Db", "Th01");
  EXPECT_EQ(openHandheldDatabase("Db", 0, &handle, kOpenModeReadWrite), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(createHandheldDatabase(&info), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(purgeHandheldDatabase(1), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(writeRecord(1, "x"), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(closeHandheldDatabase(1), SYNCERR_COMM_NOT_INIT);
  EXPECT_EQ(unregisterFromSyncManager(conduit_), SYNCERR_COMM_NOT_INIT);
  ConduitHandle again = 0;
  ASSERT_EQ(registerWithSyncManager(&again), 0);
  // A new registration gets a new handle, so the old one cannot pass for it.
  EXPECT_NE(again, conduit_);
  EXPECT_EQ(refill("Db", "Th01", {"x"}), 0);
}

TEST_F(SyncManager, ReportsProgress) {
  std::vector<std::string> seen;
  syncmgr::setProgressObserver([&](const ProgressEvent& e) {
    // Indexed by the event's kind, so the words must stay in the order of that enumeration.
    const char* kinds[] = {"opened", "written", "closed"};
    seen.push_back(std::string(kinds[e.kind]) + " " + e.database + " " + std::to_string(e.records));
  });
  ASSERT_EQ(refill("Db", "Th01", {"a", "b"}), 0);
  // The count is that of the records held at that moment: 0 after the open, then 1 and 2, and 2
  // again at the close. The purge in between reports nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"opened Db 0", "written Db 1", "written Db 2",
                                            "closed Db 2"}));
}

TEST_F(SyncManager, DatabaseHoldsAtMost65535Records) {
  DatabaseCreationInfo info = creationInfo("Big", "Th05");
  ASSERT_EQ(createHandheldDatabase(&info), 0);
  for (size_t i = 0; i < pdbstore::kMaxRecords; ++i) ASSERT_EQ(writeRecord(info.handle, "r"), 0);
  // The record over the limit is refused alone; the database stays open, and the close below still
  // keeps the 65535 it holds.
  EXPECT_EQ(writeRecord(info.handle, "r"), SYNCERR_DATABASE_FULL);
  ASSERT_EQ(closeHandheldDatabase(info.handle), 0);
  restartSession();
  // Each one-byte record costs 8 bytes in the record list and 1 of data, so the file has 80 + 9 *
  // 65535 = 589895 bytes.
  EXPECT_EQ(fs::file_size(pathOf("Big")), 80u + 9u * pdbstore::kMaxRecords);
}

// Records of every size up to the largest, over many of the buffers the
// Sync Manager keeps them in, reach the file whole and in order.
TEST_F(SyncManager, LargeRecordsArriveWholeAndInOrder) {
  std::vector<std::string> records;
  for (size_t i = 0; i < 40; ++i) {
    // Record 0 has the largest size allowed; the others jump about below 30000, as in 7919, 15838,
    // 23757 and 1676 for 1 to 4, so they end at uneven places in the buffers.
    const size_t size = i == 0 ? pdbstore::kMaxRecordBytes : (i * 7919) % 30000;
    // Letters repeat after 26 records; the number at the end still tells records 1 and 27 apart if
    // they are swapped.
    records.push_back(std::string(size, char('a' + i % 26)) + std::to_string(i));
    // Applies to record 0, which its added digit takes one byte over the limit.
    if (records.back().size() > pdbstore::kMaxRecordBytes) records.back().resize(size);
  }
  ASSERT_EQ(refill("Wide", "Th05", records), 0);
  restartSession();
  pdbstore::PdbDatabase now;
  ASSERT_TRUE(testsupport::succeeded(pdbstore::readPdbFile(pathOf("Wide"), &now)));
  ASSERT_EQ(now.records.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(now.records[i].bytes, records[i]) << i;
}

TEST_F(SyncManager, TwoRunsWithAPinnedClockWriteIdenticalFiles) {
  ASSERT_EQ(refill("Same", "Th03", {"v1", "v2"}), 0);
  restartSession();
  const std::string first = readFile(pathOf("Same"));
  // Makes the second run create the database as the first did. Refilling the file left there would
  // raise the modification number and give the IDs 3 and 4 instead of 1 and 2.
  fs::remove(pathOf("Same"));
  restartSession();
  ASSERT_EQ(refill("Same", "Th03", {"v1", "v2"}), 0);
  restartSession();
  EXPECT_EQ(readFile(pathOf("Same")), first);
}

// A child process holds the folder while this one tries to begin a session on it. The pipe orders
// the two: the parent goes on only after the child has reported that its session began.
TEST(SyncManagerHost, SecondSessionOnALockedFolderIsRefused) {
  const testsupport::TempFolder folder("syncmgr-lock");
  const std::string dir = folder.path();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    const char ok = syncmgr::beginSession(dir, &error) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    // Keeps the session, and with it the lock, until the parent's kill. The child must not return
    // into gtest, or it would run the remaining tests a second time.
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  std::string error;
  EXPECT_EQ(syncmgr::beginSession(dir, &error), SYNCERR_HANDHELD_IN_USE);
  EXPECT_EQ(error, "handheld folder " + dir + " is in use by another sync");
  // A refused begin must leave no half-open session behind, or the next one would answer
  // SYNCERR_SESSION_ACTIVE.
  EXPECT_FALSE(syncmgr::sessionActive());
  kill(child, SIGKILL);
  int status = 0;
  // The kill merely sends the signal. Waiting for the end makes sure the child is gone before the
  // folder is tried again.
  ASSERT_TRUE(testsupport::waitChild(child, &status, "the lock holder"));
  // The lock dies with its holder.
  ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;
  // A second begin in the same process has its own code, distinct from the one for a folder held
  // by another process.
  EXPECT_EQ(syncmgr::beginSession(dir, &error), SYNCERR_SESSION_ACTIVE);
  syncmgr::endSession();
  close(ready[0]);
  close(ready[1]);
}

// A folder under the commit journal's name, beside no staged file, is no
// interrupted HotSync; but no commit could put its journal there, so the
// session is refused before any work, saying what to move.
TEST(SyncManagerHost, ANonFileUnderTheJournalsNameIsRefusedAtTheStart) {
  const testsupport::TempFolder folder("syncmgr-journal");
  const std::string dir = folder.path();
  const std::string journal = dir + "/" + pdbstore::kCommitJournalName;
  ASSERT_TRUE(fs::create_directory(journal));
  std::string error;
  EXPECT_EQ(syncmgr::beginSession(dir, &error), SYNCERR_STORE_IO);
  EXPECT_EQ(error, journal + ": is not a file, and a HotSync needs that name for its commit "
                             "journal (move it out of the handheld folder)");
  EXPECT_FALSE(syncmgr::sessionActive());
  ASSERT_TRUE(fs::remove(journal));
  // The same folder works once the name is free, so the refused begin kept no lock on it.
  ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;
  syncmgr::endSession();
}

TEST(SyncManagerHost, BeginSessionMakesTheFolderAndClearsLeftovers) {
  const testsupport::TempFolder folder("syncmgr-begin");
  const std::string root = folder.path();
  // Neither new nor handheld exists yet, so both levels have to be made; the path also ends in a
  // slash.
  const std::string dir = root + "/new/handheld/";
  std::string error;
  ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;
  syncmgr::endSession();
  // A leftover temporary file beside a real database: the next begin must remove the first and
  // spare the second.
  writeFile(dir + ".Db.pdb.abcdefgh.tmp", "torn");
  writeFile(dir + "Db.pdb", pdbstore::serializePdb(namedDatabase("Db")));
  ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;
  EXPECT_FALSE(fs::exists(dir + ".Db.pdb.abcdefgh.tmp"));
  EXPECT_TRUE(fs::exists(dir + "Db.pdb"));
  syncmgr::endSession();

  // A plain file where the folder should be is a storage error that names the path, while an empty
  // path is a bad argument.
  writeFile(root + "/plain", "x");
  EXPECT_EQ(syncmgr::beginSession(root + "/plain", &error), SYNCERR_STORE_IO);
  EXPECT_NE(error.find(root + "/plain"), std::string::npos) << error;
  EXPECT_EQ(syncmgr::beginSession("", &error), SYNCERR_REMOTE_BAD_ARG);
}

TEST(HotSyncLog, KeepsEveryEntryInOrderAndCutsLongTexts) {
  const testsupport::TempFolder folder("syncmgr-log");
  const std::string dir = folder.path();
  std::string error;
  ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;
  // The host's observer is told of each entry as it is kept.
  std::vector<std::string> told;
  syncmgr::setLogObserver([&](const syncmgr::LogEntry& entry) {
    told.push_back(entry.text);
    // Comparing addresses shows that the entry is already in the log when the observer hears of
    // it, and that it is handed the kept entry, not a copy.
    EXPECT_EQ(&entry, &syncmgr::sessionLog().back());
  });
  addLogEntry("", logSyncStart, 0);
  addLogEntry("<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_NOT_OPEN", logError, 0);
  LogAddFormattedEntry(logPlain, 0, "%s has %d records \"%c\"", "Orvend-Th01", 12, 'q');
  // A null text is kept as an empty entry, so the log still counts six.
  addLogEntry(nullptr, logPlain, 0);
  const std::string longText(10000, 'L');
  // The formatted text has 10001 bytes and is cut to kMaxFormattedLogBytes, which loses the final
  // "!" too.
  LogAddFormattedEntry(logError, 0, "%s!", longText.c_str());
  addLogEntry("Orvend.Models", logSyncEnd, 0);
  // The observer refers to the local vector told, so it is taken off before that goes away.
  syncmgr::setLogObserver({});
  syncmgr::endSession();

  // The log outlives its session, so a host can show it after the end; the next begin empties it.
  const auto& log = syncmgr::sessionLog();
  ASSERT_EQ(log.size(), 6u);
  ASSERT_EQ(told.size(), 6u);
  const std::pair<int32_t, std::string> expected[] = {
      {logSyncStart, ""},
      {logError, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_NOT_OPEN"},
      {logPlain, "Orvend-Th01 has 12 records \"q\""},
      {logPlain, ""},
      {logError, std::string(kMaxFormattedLogBytes, 'L')},
      {logSyncEnd, "Orvend.Models"},
  };
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].type, expected[i].first) << i;
    EXPECT_EQ(log[i].text, expected[i].second) << i;
    EXPECT_EQ(told[i], expected[i].second) << i;
  }
  ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;
  EXPECT_TRUE(syncmgr::sessionLog().empty()) << "each session starts a new log";
  syncmgr::endSession();
}

// Copying the value out byte by byte checks the order in memory, whatever the byte order of the
// host: 0x1234 must lie there as 0x12, 0x34.
TEST(SyncHostToHHWord, StoredBytesReadMostSignificantFirst) {
  const uint16_t stored = SyncHostToHHWord(0x1234);
  unsigned char bytes[2];
  memcpy(bytes, &stored, 2);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
}

// A sync killed at any moment, the close included, leaves the database as it
// was or as it became, and the next session clears what the kill left.
TEST(SyncManagerHost, KilledSyncLeavesEachDatabaseOldOrNew) {
  const testsupport::TempFolder folder("syncmgr-kill");
  const std::string dir = folder.path();
  const std::string path = dir + "/Orvend-Th05.pdb";
  // Pins the dates written to the file. Without it a child's result would differ from newBytes by
  // its time alone and count as torn.
  setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
  std::vector<std::string> rows;
  // Enough rows that a sync lasts long enough for kills to land inside it.
  for (int i = 0; i < 20000; ++i) rows.push_back("row " + std::to_string(i) + std::string(40, '.'));
  // Runs one whole session. Each step waits for the one before to succeed, but the session is
  // ended in any case, so that the next call can begin one.
  auto syncOnce = [&](const std::vector<std::string>& records) {
    std::string error;
    ConduitHandle conduit = 0;
    int32_t rc = syncmgr::beginSession(dir, &error);
    if (rc == 0) rc = registerWithSyncManager(&conduit);
    if (rc == 0) rc = refill("Orvend-Th05", "Th05", records);
    syncmgr::endSession();
    return rc;
  };
  ASSERT_EQ(syncOnce({"old"}), 0);
  const std::string oldBytes = readFile(path);
  const auto start = std::chrono::steady_clock::now();
  // Timed on the same work the children do, the refill of the old file with the rows. Its result
  // is the only new state accepted below.
  ASSERT_EQ(syncOnce(rows), 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string newBytes = readFile(path);
  // Kills spread over the whole sync, whatever this build's speed.
  const uint32_t window = uint32_t(took.count()) * 3 / 2 + 1000;

  // The fixed seed gives the same random numbers on each run; the delays still scale with the
  // measured time.
  std::mt19937 random(7);
  int sawOld = 0;
  int sawNew = 0;
  for (int round = 0; round < 25; ++round) {
    // Each round starts from the same bytes, because a refill on top of the new file would advance
    // the modification number and IDs and match neither state.
    writeFile(path, oldBytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither goes on with the test nor runs the exit
    // handlers it shares with the parent.
    if (child == 0) _exit(syncOnce(rows) == 0 ? 0 : 1);
    // The window is one and a half times the measured sync plus 1 ms: for 40000 microseconds it is
    // 61000. Some delays can thus outlast the sync, and the kill then finds a child that has
    // finished. It keeps its process ID until waitChild collects it, so the signal cannot reach
    // another process.
    usleep(useconds_t(random() % window));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_TRUE(testsupport::waitChild(child, &status, "the killed sync"));
    std::string error;
    // This begin also settles what the kill left, finishing or clearing an interrupted commit, so
    // the file is read only after it.
    ASSERT_EQ(syncmgr::beginSession(dir, &error), 0) << error;  // the lock died with the child
    syncmgr::endSession();
    const std::string now = readFile(path);
    // Whole files are compared, so a mixture of old and new records fails as surely as a cut file.
    ASSERT_TRUE(now == oldBytes || now == newBytes) << "round " << round;
    (now == oldBytes ? sawOld : sawNew) += 1;
    // After the clean-up only the database and the lock file may remain: no staged file, temporary
    // file or journal.
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "Orvend-Th05.pdb" || name == ".orvend-sync.lock") << name;
    }
  }
  // How the rounds divide between old and new depends on timing, so no share is demanded of
  // either.
  EXPECT_GT(sawOld + sawNew, 0);
  unsetenv("SOURCE_DATE_EPOCH");
}
