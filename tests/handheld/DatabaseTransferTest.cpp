// copyTableToHandheld against the recording Sync Manager: the calls it makes,
// the log entries it adds, and what it leaves in its table.
#include <gtest/gtest.h>

#include <string>

#include "handheld/DatabaseTransfer.h"
#include "handheld/Packers.h"
#include "handheld/TransferBuffer.h"
#include "palm/HotSyncLog.h"
#include "palm/SyncManager.h"
#include "support/RecordingSyncManager.h"

namespace orvend {
namespace {

using support::RecordingSyncManager;
using support::SyncOp;

// The tests reach their databases by position in targetDatabases(): index 2 has to be Orvend-Th03
// and index 4 Orvend-Th06, the names the expected transcripts carry. Reordering that table means
// changing these indexes.
const TargetDatabase& th03() { return targetDatabases()[2]; }
const TargetDatabase& th06() { return targetDatabases()[4]; }

class DatabaseTransferTest : public ::testing::Test {
 protected:
  // The recorder is one shared instance, so without the reset the databases, scripted results and
  // transcript of one test would show up in the next.
  void SetUp() override { fake().reset(); }
  static RecordingSyncManager& fake() { return RecordingSyncManager::instance(); }

  // Three value items of list 101: codes a, b, c.
  void addValueItems() {
    // The counter gives both the index and the code letter. Entry 1 packs to 00 65 00 01 62 00 00:
    // list 101, index 1, "b" with its zero byte, and one zero byte for the absent label.
    for (uint16_t i = 0; i < 3; ++i) {
      appendPacked(tables.valueItems,
                   ValueItem{101, i, std::string(1, char('a' + i)), std::nullopt});
    }
  }
  // A long dummy text is how a test makes a record outgrow the transfer buffer; the fields not set
  // here keep their defaults.
  void addVariable(const char* name, Text dummy = std::nullopt) {
    VariableRecord v;
    v.modelNumber = 1;
    v.variableNumber = 1;
    v.inputStyle = kInputContinuous;
    v.name = name;
    v.dummy = std::move(dummy);
    appendPacked(tables.variables, v);
  }

  ModelTables tables;
};

TEST_F(DatabaseTransferTest, MissingDatabaseIsCreatedThenPurgedAndFilled) {
  addValueItems();
  EXPECT_EQ(copyTableToHandheld(th06(), tables), 0);
  // An open result of 16387 is not treated as a failure but leads to the create. The new database
  // is then used without a second open, and it is purged although it is new, so both ways into the
  // transfer share the same steps.
  EXPECT_EQ(fake().transcript(),
            "open Orvend-Th06 card 0 mode 0xC0 -> 16387\n"
            "create Orvend-Th06 creator Orvd type Th06 card 0 flags 0 -> 0\n"
            "purge Orvend-Th06 -> 0\n"
            "write Orvend-Th06 00 65 00 00 61 00 00 -> 0\n"
            "write Orvend-Th06 00 65 00 01 62 00 00 -> 0\n"
            "write Orvend-Th06 00 65 00 02 63 00 00 -> 0\n"
            "close Orvend-Th06 -> 0\n");
  ASSERT_NE(fake().database("Orvend-Th06"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th06")->records.size(), 3u);
  EXPECT_EQ(tables.valueItems.heldBytes(), 0u);  // released once written
  EXPECT_EQ(fake().openDatabases(), 0u);
}

TEST_F(DatabaseTransferTest, EmptyTableLeavesAnEmptyDatabase) {
  fake().addDatabase("Orvend-Th06", 0x4F727664, 0x54683036, {"old"});
  EXPECT_EQ(copyTableToHandheld(th06(), tables), 0);
  // The open succeeded, so there is no create line. The purge alone removes "old", and it runs
  // even when there is nothing to write afterwards.
  EXPECT_EQ(fake().transcript(),
            "open Orvend-Th06 card 0 mode 0xC0 -> 0\n"
            "purge Orvend-Th06 -> 0\n"
            "close Orvend-Th06 -> 0\n");
  ASSERT_NE(fake().database("Orvend-Th06"), nullptr);
  EXPECT_TRUE(fake().database("Orvend-Th06")->records.empty());
}

TEST_F(DatabaseTransferTest, ExistingDatabaseIsRefilledWhateverItsCreatorAndType) {
  // This creator and type differ from the Orvd and Th03 that a create would give, which shows that
  // the database is found by its name alone.
  fake().addDatabase("Orvend-Th03", 0x41424344, 0x44415441, {"one", "two"});
  addVariable("x");
  EXPECT_EQ(copyTableToHandheld(th03(), tables), 0);
  const support::FakeDatabase* db = fake().database("Orvend-Th03");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->records.size(), 1u);
  // 17 bytes: six two-byte numbers, then "x" with its zero byte (78 00), then three empty texts of
  // one zero byte each.
  EXPECT_EQ(support::hexBytes(db->records[0]),
            "00 01 00 01 00 00 00 00 00 01 00 00 78 00 00 00 00");
  // The old values survive because the database is purged and refilled, not deleted and created
  // again.
  EXPECT_EQ(db->creator, 0x41424344u);
  EXPECT_EQ(db->type, 0x44415441u);
}

TEST_F(DatabaseTransferTest, FailedWritesAreLoggedAndTheRestStillWritten) {
  addValueItems();
  // The arguments are the operation, the database, which call of it is to fail, and the code it
  // returns: here the second write returns 1.
  fake().scriptResult(SyncOp::Write, "Orvend-Th06", 2, 1);
  EXPECT_EQ(copyTableToHandheld(th06(), tables), 0);
  // transcript(false) gives record lengths in place of their bytes. Each item takes 7: two for the
  // list, two for the index, two for the code and one for the absent label.
  EXPECT_EQ(fake().transcript(false),
            "open Orvend-Th06 card 0 mode 0xC0 -> 16387\n"
            "create Orvend-Th06 creator Orvd type Th06 card 0 flags 0 -> 0\n"
            "purge Orvend-Th06 -> 0\n"
            "write Orvend-Th06 7 bytes -> 0\n"
            "write Orvend-Th06 7 bytes -> 1\n"
            "log error \"<CopyTh06ToHH> SyncWriteRec failed\"\n"
            "write Orvend-Th06 7 bytes -> 0\n"
            "close Orvend-Th06 -> 0\n");
  // The entry whose write failed is released with the others, so there is nothing left to retry.
  EXPECT_TRUE(tables.valueItems.empty());
}

TEST_F(DatabaseTransferTest, EveryWriteFailingStillYieldsTheClosesResult) {
  addValueItems();
  fake().addDatabase("Orvend-Th06", 0x4F727664, 0x54683036);
  // A call number of 0 makes the result apply to each write, not to one of them.
  fake().scriptResult(SyncOp::Write, "Orvend-Th06", 0, 5);
  EXPECT_EQ(copyTableToHandheld(th06(), tables), 0);
  size_t failures = 0;
  for (const auto& e : fake().logEntries()) {
    EXPECT_EQ(e.text, "<CopyTh06ToHH> SyncWriteRec failed");
    EXPECT_EQ(e.logType, logError);
    ++failures;
  }
  // The count keeps the loop above from passing on an empty log.
  EXPECT_EQ(failures, 3u);
  EXPECT_TRUE(tables.valueItems.empty());
}

TEST_F(DatabaseTransferTest, FailedPurgeWritesNothingAndKeepsTheEntries) {
  addVariable("x");
  fake().addDatabase("Orvend-Th03", 0x4F727664, 0x54683033, {"old"});
  fake().scriptResult(SyncOp::Purge, "Orvend-Th03", 1, 7);
  // The result is the close's, which succeeded, so the failed purge shows only in the log. The
  // database was open by then and is still closed.
  EXPECT_EQ(copyTableToHandheld(th03(), tables), 0);
  EXPECT_EQ(fake().transcript(),
            "open Orvend-Th03 card 0 mode 0xC0 -> 0\n"
            "purge Orvend-Th03 -> 7\n"
            "log error \"<Delete> SyncPurgeAllRecs Orvend-Th03 failed\"\n"
            "close Orvend-Th03 -> 0\n");
  EXPECT_EQ(tables.variables.size(), 1u);  // left for the driver to release
}

TEST_F(DatabaseTransferTest, FailedCloseEndsWithItsResult) {
  addValueItems();
  fake().scriptResult(SyncOp::Close, "Orvend-Th06", 1, 0x4015);
  // The close comes last, so its code becomes the result although the three records have been
  // written.
  EXPECT_EQ(copyTableToHandheld(th06(), tables), 0x4015);
  const auto log = fake().logEntries();
  ASSERT_EQ(log.size(), 1u);
  // This message spells the name with blanks around the hyphen, unlike the messages for open,
  // create and purge.
  EXPECT_EQ(log[0].text, "<Delete> SyncDBClose Orvend - Th06 failed");
  ASSERT_NE(fake().database("Orvend-Th06"), nullptr);
  EXPECT_EQ(fake().database("Orvend-Th06")->records.size(), 3u);  // every record attempted
}

TEST_F(DatabaseTransferTest, FailedCreateClosesNothing) {
  addValueItems();
  fake().scriptResult(SyncOp::Create, "Orvend-Th06", 1, 0x4013);
  // 0x4013 is the 16403 of the transcript. Without an open database there is nothing to purge or
  // close, and the packed entries stay in the table.
  EXPECT_EQ(copyTableToHandheld(th06(), tables), 0x4013);
  EXPECT_EQ(fake().transcript(),
            "open Orvend-Th06 card 0 mode 0xC0 -> 16387\n"
            "create Orvend-Th06 creator Orvd type Th06 card 0 flags 0 -> 16403\n"
            "log error \"<Delete> SyncDBCreate Orvend-Th06 failed\"\n");
  EXPECT_EQ(tables.valueItems.size(), 3u);
}

TEST_F(DatabaseTransferTest, OpenFailuresNameTheDatabaseAndTheCode) {
  // Codes with a known name are logged by that name. The last two have none and are logged in
  // decimal and hexadecimal, a negative one as its 32-bit pattern: -2 becomes 0xFFFFFFFE.
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {16388, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_NOT_OPEN"},
      {16394, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_COMM_NOT_INIT"},
      {16396, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_FILE_ALREADY_OPEN"},
      {16399, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_REMOTE_BAD_ARG"},
      {16403, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_REMOTE_MEM"},
      {16405, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_REMOTE_SYS"},
      {268452867, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_TOO_MANY_OPEN_FILES"},
      {268461072, "<Delete> SyncDBOpen Orvend-Th03 failed : SYNCERR_LOST_CONNECTION"},
      {12345, "<Delete> SyncDBOpen Orvend-Th03 failed : error 12345 (0x3039)"},
      {-2, "<Delete> SyncDBOpen Orvend-Th03 failed : error -2 (0xFFFFFFFE)"},
  };
  for (const auto& c : cases) {
    // SetUp() runs once for the whole test, so the loop has to clear the recorder itself and use a
    // fresh table for each code.
    fake().reset();
    ModelTables local;
    appendPacked(local.variables, VariableRecord{});
    fake().scriptResult(SyncOp::Open, "Orvend-Th03", 1, c.code);
    EXPECT_EQ(copyTableToHandheld(th03(), local), c.code);
    EXPECT_EQ(fake().transcript(), "open Orvend-Th03 card 0 mode 0xC0 -> " +
                                       std::to_string(c.code) + "\nlog error \"" + c.text + "\"\n");
    EXPECT_EQ(local.variables.size(), 1u);
  }
}

TEST_F(DatabaseTransferTest, RecordPastTheBufferIsRefusedNotCut) {
  // The dummy text alone fills the buffer. With 12 bytes of numbers, "first" and the zero bytes,
  // the record comes to 66021 bytes against 66000.
  addVariable("first", std::string(kTransferBufferSize, 'x'));
  addVariable("second");
  EXPECT_EQ(copyTableToHandheld(th03(), tables), 0);
  // The message counts records from 1. The second record is still written: 12 bytes of numbers, 7
  // for "second" and 3 for the empty texts make 22.
  EXPECT_EQ(fake().transcript(false),
            "open Orvend-Th03 card 0 mode 0xC0 -> 16387\n"
            "create Orvend-Th03 creator Orvd type Th03 card 0 flags 0 -> 0\n"
            "purge Orvend-Th03 -> 0\n"
            "log error \"<Copy> Orvend-Th03 record 1 not written: it would take more than the "
            "66000 bytes of the transfer buffer\"\n"
            "write Orvend-Th03 22 bytes -> 0\n"
            "close Orvend-Th03 -> 0\n");
  EXPECT_TRUE(tables.variables.empty());
}

}  // namespace
}  // namespace orvend
