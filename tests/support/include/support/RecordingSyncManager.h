// A recording fake of the Sync Manager and the HotSync log. It defines the
// same C functions as libsyncmgr (SyncManager.h, HotSyncLog.h), so a test
// binary links orvend_test_support INSTEAD of syncmgr. It records every
// call in order with its arguments, returns scripted results, keeps a small
// in-memory handheld (databases and their records), and renders a readable
// transcript for tests to compare. One process-wide instance; not
// thread-safe, like the conduit it serves, but for the cancel query.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace support {

enum class SyncOp { Register, Unregister, Open, Create, Purge, Write, Close, Log };

// One recorded call. Fields the call does not have stay zero or empty.
struct SyncEvent {
  SyncOp op = SyncOp::Log;
  std::string database;  // the database concerned; empty for register, unregister, log
  int32_t result = 0;
  uint8_t handle = 0;               // the database handle passed or given
  uint32_t conduitHandle = 0;       // register: the handle given; unregister: the one passed
  bool wrongConduitHandle = false;  // unregister with a handle register did not give
  uint8_t card = 0;                 // open, create
  uint8_t openMode = 0;             // open
  uint32_t creator = 0, type = 0, flags = 0;  // create
  uint32_t recordId = 0;                      // write
  uint8_t attributes = 0;                     // write
  uint16_t category = 0;                      // write
  std::string bytes;                          // write: the record's bytes as passed
  int32_t logType = 0, logFlag = 0;           // log
  std::string text;                           // log
};

struct FakeDatabase {
  uint32_t creator = 0;
  uint32_t type = 0;
  std::vector<std::string> records;
};

// What the fake returns for a failure it makes up itself.
constexpr int32_t kFakeAlreadyExists = 0x4007;  // create of an existing name
constexpr int32_t kFakeBadHandle = 0x4004;      // a handle that is not open

class RecordingSyncManager {
 public:
  static RecordingSyncManager& instance();

  // Forgets every call, script, database and handle.
  void reset();

  // Makes a database exist before the run, holding records.
  void addDatabase(const std::string& name, uint32_t creator, uint32_t type,
                   std::vector<std::string> records = {});
  bool databaseExists(const std::string& name) const;
  // The database, or nullptr when it does not exist.
  const FakeDatabase* database(const std::string& name) const;

  // The nth call (1-based) of op concerning database returns result instead
  // of what the fake would return; nth 0 scripts every such call. database
  // is empty for register and unregister. A scripted non-zero result has no
  // effect on the handheld.
  void scriptResult(SyncOp op, const std::string& database, int nth, int32_t result);

  // The cancel query (syncCancelRequested), which may come from any thread:
  // the nth query (1-based) and every later one answer result; nth 0 never
  // cancels. cancelNow answers result from now on, and may be called from
  // any thread. Queries are counted, not recorded as events.
  void cancelAtQuery(uint64_t nth, int32_t result);
  void cancelNow(int32_t result);
  uint64_t cancelQueries() const;

  const std::vector<SyncEvent>& events() const { return events_; }
  // The log entries alone, in order.
  std::vector<SyncEvent> logEntries() const;
  // How many databases are open.
  size_t openDatabases() const { return open_.size(); }

  // One line per call, e.g.
  //   open Orvend-Th01 card 0 mode 0xC0 -> 16387
  //   create Orvend-Th01 creator Orvd type Th01 card 0 flags 0 -> 0
  //   write Orvend-Th01 00 01 00 00 -> 0
  //   log error "<CopyTh01ToHH> SyncWriteRec failed"
  // Write lines show the bytes when withBytes, else their count ("13 bytes").
  // An unregister with a handle that register did not give shows
  // "[wrong handle]"; a write with a non-zero record ID, attributes or
  // category shows them.
  std::string transcript(bool withBytes = true) const;

  // Entry points of the C functions.
  int32_t onRegister(uint32_t* handle);
  int32_t onUnregister(uint32_t handle);
  int32_t onOpen(const char* name, uint8_t card, uint8_t* handle, uint8_t mode);
  int32_t onCreate(void* info);
  int32_t onPurge(uint8_t handle);
  int32_t onWrite(const void* info);
  int32_t onClose(uint8_t handle);
  void onLog(int32_t type, int32_t flag, std::string text);
  int32_t onCancelQuery();

 private:
  int32_t scripted(SyncOp op, const std::string& database, int32_t natural);
  std::string nameOf(uint8_t handle) const;

  std::vector<SyncEvent> events_;
  std::map<std::string, FakeDatabase> databases_;
  std::map<uint8_t, std::string> open_;
  struct Script {
    SyncOp op;
    std::string database;
    int nth;
    int32_t result;
  };
  std::vector<Script> scripts_;
  std::map<std::pair<int, std::string>, int> callCounts_;
  uint8_t nextHandle_ = 1;
  uint32_t conduitHandle_ = 0;
};

// "00 01 52" for the bytes 0x00 0x01 0x52.
std::string hexBytes(std::string_view bytes);

}  // namespace support
