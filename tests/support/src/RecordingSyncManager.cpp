/*
 * Stands in for the Sync Manager and the HotSync log, keeping the handheld in maps. The C
 * functions at the end forward to the one instance, except for the byte-order helper. A Sync
 * Manager call builds an event, gets its result from scripted, changes the maps if that result
 * allows, and appends the event last, so events_ keeps call order. Log entries skip scripted, and
 * cancel queries touch only the atomics in cancelScript. Tests call reset first, then set up
 * databases and scripts, then run the conduit and read the events or the transcript.
 */
#include "support/RecordingSyncManager.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "palm/HotSyncLog.h"
#include "palm/SyncManager.h"

namespace support {

namespace {

// Must not be zero, since a zero conduitHandle_ means that no register has succeeded.
constexpr uint32_t kRegisteredHandle = 0x0C0DE001;

// The cancel query's script, apart from the rest, which is copied on reset:
// it is read from any thread.
struct CancelScript {
  std::atomic<uint64_t> queries{0};
  std::atomic<uint64_t> at{0};  // 0: never
  std::atomic<int32_t> result{0};
};
CancelScript cancelScript;

// Takes the highest byte first, so 0x4F727664 gives "Orvd" on any host.
std::string fourLetters(uint32_t code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((code >> shift) & 0xFF);
  return s;
}

const char* logTypeName(int32_t type) {
  switch (type) {
    case logPlain:
      return "plain";
    case logSyncStart:
      return "start";
    case logSyncEnd:
      return "end";
    case logSyncFailed:
      return "failed";
    case logError:
      return "error";
    default:
      return nullptr;
  }
}

SyncEvent makeEvent(SyncOp op, std::string database = {}) {
  SyncEvent e;
  e.op = op;
  e.database = std::move(database);
  return e;
}

std::string describe(const SyncEvent& e, bool withBytes) {
  // snprintf cuts a longer line at 159 characters. Lines with record bytes or log text are built
  // as strings instead, as those can be of any length.
  char buf[160];
  std::string line;
  switch (e.op) {
    case SyncOp::Register:
      line = "register";
      break;
    case SyncOp::Unregister:
      line = "unregister";
      if (e.wrongConduitHandle) line += " [wrong handle]";
      break;
    case SyncOp::Open:
      std::snprintf(buf, sizeof buf, "open %s card %u mode 0x%02X", e.database.c_str(),
                    unsigned(e.card), unsigned(e.openMode));
      line = buf;
      break;
    case SyncOp::Create:
      std::snprintf(buf, sizeof buf, "create %s creator %s type %s card %u flags %u",
                    e.database.c_str(), fourLetters(e.creator).c_str(), fourLetters(e.type).c_str(),
                    unsigned(e.card), unsigned(e.flags));
      line = buf;
      break;
    case SyncOp::Purge:
      line = "purge " + e.database;
      break;
    case SyncOp::Write:
      line = "write " + e.database;
      if (withBytes) {
        line += e.bytes.empty() ? " (no bytes)" : " " + hexBytes(e.bytes);
      } else {
        line += " " + std::to_string(e.bytes.size()) + " bytes";
      }
      if (e.recordId != 0) line += " id " + std::to_string(e.recordId);
      if (e.attributes != 0) line += " attributes " + std::to_string(e.attributes);
      if (e.category != 0) line += " category " + std::to_string(e.category);
      break;
    case SyncOp::Close:
      line = "close " + e.database;
      break;
    case SyncOp::Log: {
      const char* name = logTypeName(e.logType);
      line = "log ";
      line += name ? name : std::to_string(e.logType);
      if (e.logFlag != 0) line += " flag " + std::to_string(e.logFlag);
      // Returns here because a log entry has no result to show.
      return line + " \"" + e.text + "\"";
    }
  }
  return line + " -> " + std::to_string(e.result);
}

}  // namespace

std::string hexBytes(std::string_view bytes) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char byte[4];
  // Unsigned, because a plain char of 0xFF may be negative and would print as FFFFFFFF.
  for (unsigned char c : bytes) {
    std::snprintf(byte, sizeof byte, out.empty() ? "%02X" : " %02X", c);
    out += byte;
  }
  return out;
}

RecordingSyncManager& RecordingSyncManager::instance() {
  static RecordingSyncManager fake;
  return fake;
}

// Assigning a fresh object keeps references from instance() good, but pointers from database() are
// dead afterwards. cancelScript is no member, so it is cleared by hand.
void RecordingSyncManager::reset() {
  *this = RecordingSyncManager();
  cancelScript.at = 0;
  cancelScript.result = 0;
  cancelScript.queries = 0;
}

void RecordingSyncManager::cancelAtQuery(uint64_t nth, int32_t result) {
  // The result goes in before the number, so a query on another thread that sees the new number
  // also sees its result. With nth 3, queries 1 and 2 answer 0 and the third and later ones answer
  // result. Queries are counted from the last reset, not from this call.
  cancelScript.result = result;
  cancelScript.at = nth;
}

void RecordingSyncManager::cancelNow(int32_t result) {
  cancelScript.result = result;
  // The count is at least 1 by the time a query compares it, so every query from here on
  // qualifies, however many came before.
  cancelScript.at = 1;
}

uint64_t RecordingSyncManager::cancelQueries() const { return cancelScript.queries; }

int32_t RecordingSyncManager::onCancelQuery() {
  // The atomic increment gives queries from different threads different numbers.
  const uint64_t nth = ++cancelScript.queries;
  const uint64_t at = cancelScript.at;
  return at != 0 && nth >= at ? cancelScript.result.load() : 0;
}

void RecordingSyncManager::addDatabase(const std::string& name, uint32_t creator, uint32_t type,
                                       std::vector<std::string> records) {
  // Replaces a database of the same name, records included. Open handles map to names, so they
  // then refer to the new one.
  databases_[name] = FakeDatabase{creator, type, std::move(records)};
}

bool RecordingSyncManager::databaseExists(const std::string& name) const {
  return databases_.count(name) != 0;
}

const FakeDatabase* RecordingSyncManager::database(const std::string& name) const {
  auto it = databases_.find(name);
  // Points into the map: adding other databases leaves it valid, while reset ends it.
  return it == databases_.end() ? nullptr : &it->second;
}

void RecordingSyncManager::scriptResult(SyncOp op, const std::string& database, int nth,
                                        int32_t result) {
  // The order of adding matters, as the first script that matches wins: one with nth 0 hides later
  // ones for the same op and database.
  scripts_.push_back({op, database, nth, result});
}

std::vector<SyncEvent> RecordingSyncManager::logEntries() const {
  std::vector<SyncEvent> out;
  for (const SyncEvent& e : events_) {
    if (e.op == SyncOp::Log) out.push_back(e);
  }
  return out;
}

std::string RecordingSyncManager::transcript(bool withBytes) const {
  std::string out;
  for (const SyncEvent& e : events_) out += describe(e, withBytes) + "\n";
  return out;
}

int32_t RecordingSyncManager::scripted(SyncOp op, const std::string& database, int32_t natural) {
  // Counts every call, scripted or not, for each op and database apart. With a script for the
  // second write to A, the first write to A gets the natural result, the second the scripted one
  // and the third the natural one; writes to B do not count.
  const int n = ++callCounts_[{static_cast<int>(op), database}];
  for (const Script& s : scripts_) {
    if (s.op == op && s.database == database && (s.nth == 0 || s.nth == n)) return s.result;
  }
  return natural;
}

std::string RecordingSyncManager::nameOf(uint8_t handle) const {
  auto it = open_.find(handle);
  return it == open_.end() ? "<handle " + std::to_string(handle) + ">" : it->second;
}

int32_t RecordingSyncManager::onRegister(uint32_t* handle) {
  SyncEvent e = makeEvent(SyncOp::Register);
  e.result = scripted(SyncOp::Register, "", 0);
  // After a scripted failure the caller's handle is left untouched.
  if (e.result == 0) {
    conduitHandle_ = kRegisteredHandle;
    *handle = conduitHandle_;
    e.conduitHandle = conduitHandle_;
  }
  events_.push_back(e);
  return e.result;
}

int32_t RecordingSyncManager::onUnregister(uint32_t handle) {
  SyncEvent e = makeEvent(SyncOp::Unregister);
  e.conduitHandle = handle;
  // Only marks the event; the result stays 0 unless scripted. The registered handle is not
  // forgotten here, so a second unregister with it is not marked.
  e.wrongConduitHandle = conduitHandle_ == 0 || handle != conduitHandle_;
  e.result = scripted(SyncOp::Unregister, "", 0);
  events_.push_back(e);
  return e.result;
}

int32_t RecordingSyncManager::onOpen(const char* name, uint8_t card, uint8_t* handle,
                                     uint8_t mode) {
  SyncEvent e = makeEvent(SyncOp::Open, name);
  e.card = card;
  e.openMode = mode;
  e.result =
      scripted(SyncOp::Open, e.database, databaseExists(e.database) ? 0 : SYNCERR_FILE_NOT_FOUND);
  // A script can answer 0 for a database that does not exist; then no handle is given.
  if (e.result == 0 && databaseExists(e.database)) {
    // Numbers are given in the order of opens and creates, starting at 1 after a reset, and a
    // close does not put one back. Opening a database twice gives two handles, each counted by
    // openDatabases.
    e.handle = nextHandle_++;
    open_[e.handle] = e.database;
    *handle = e.handle;
  }
  events_.push_back(e);
  return e.result;
}

int32_t RecordingSyncManager::onCreate(void* raw) {
  auto* info = static_cast<DatabaseCreationInfo*>(raw);
  // Bounded by the array's size, since a name that fills it has no terminating zero.
  SyncEvent e =
      makeEvent(SyncOp::Create, std::string(info->name, strnlen(info->name, sizeof info->name)));
  e.creator = info->creator;
  e.type = info->type;
  e.card = info->cardNumber;
  e.flags = info->flags;
  e.result =
      scripted(SyncOp::Create, e.database, databaseExists(e.database) ? kFakeAlreadyExists : 0);
  // Creating also opens: the handle goes back in info, and no open event is recorded. A script
  // that answers 0 for an existing name replaces that database with an empty one.
  if (e.result == 0) {
    databases_[e.database] = FakeDatabase{info->creator, info->type, {}};
    e.handle = nextHandle_++;
    open_[e.handle] = e.database;
    info->handle = e.handle;
  }
  events_.push_back(e);
  return e.result;
}

int32_t RecordingSyncManager::onPurge(uint8_t handle) {
  SyncEvent e = makeEvent(SyncOp::Purge, nameOf(handle));
  e.handle = handle;
  const bool isOpen = open_.count(handle) != 0;
  e.result = scripted(SyncOp::Purge, e.database, isOpen ? 0 : kFakeBadHandle);
  if (e.result == 0 && isOpen) databases_[e.database].records.clear();
  events_.push_back(e);
  return e.result;
}

int32_t RecordingSyncManager::onWrite(const void* raw) {
  const auto* info = static_cast<const RecordWriteInfo*>(raw);
  SyncEvent e = makeEvent(SyncOp::Write, nameOf(info->handle));
  e.handle = info->handle;
  e.recordId = info->recordId;
  e.attributes = info->attributes;
  e.category = info->category;
  // Copied by length, as record bytes may contain zeros. A null pointer leaves the event's bytes
  // empty.
  if (info->bytes != nullptr)
    e.bytes.assign(reinterpret_cast<const char*>(info->bytes), info->length);
  const bool isOpen = open_.count(info->handle) != 0;
  e.result = scripted(SyncOp::Write, e.database, isOpen ? 0 : kFakeBadHandle);
  if (e.result == 0 && isOpen) databases_[e.database].records.push_back(e.bytes);
  events_.push_back(e);
  return e.result;
}

int32_t RecordingSyncManager::onClose(uint8_t handle) {
  // The name and isOpen are both taken before the erase below, which would lose them.
  SyncEvent e = makeEvent(SyncOp::Close, nameOf(handle));
  e.handle = handle;
  const bool isOpen = open_.count(handle) != 0;
  e.result = scripted(SyncOp::Close, e.database, isOpen ? 0 : kFakeBadHandle);
  open_.erase(handle);  // a failed close leaves nothing the conduit could retry
  events_.push_back(e);
  return e.result;
}

// Does not go through scripted, so a script for SyncOp::Log has no effect.
void RecordingSyncManager::onLog(int32_t type, int32_t flag, std::string text) {
  SyncEvent e = makeEvent(SyncOp::Log);
  e.logType = type;
  e.logFlag = flag;
  e.text = std::move(text);
  events_.push_back(e);
}

}  // namespace support

using support::RecordingSyncManager;

extern "C" {

int32_t registerWithSyncManager(ConduitHandle* handle) {
  return RecordingSyncManager::instance().onRegister(handle);
}
int32_t unregisterFromSyncManager(ConduitHandle handle) {
  return RecordingSyncManager::instance().onUnregister(handle);
}
int32_t openHandheldDatabase(const char* name, uint8_t cardNumber, DatabaseHandle* handle,
                             uint8_t openMode) {
  return RecordingSyncManager::instance().onOpen(name, cardNumber, handle, openMode);
}
int32_t createHandheldDatabase(DatabaseCreationInfo* info) {
  return RecordingSyncManager::instance().onCreate(info);
}
int32_t purgeHandheldDatabase(DatabaseHandle handle) {
  return RecordingSyncManager::instance().onPurge(handle);
}
int32_t writeHandheldRecord(const RecordWriteInfo* info) {
  return RecordingSyncManager::instance().onWrite(info);
}
int32_t closeHandheldDatabase(DatabaseHandle handle) {
  return RecordingSyncManager::instance().onClose(handle);
}
int32_t syncCancelRequested(void) { return RecordingSyncManager::instance().onCancelQuery(); }
// Lays the value out high byte first in memory, whatever the host's order: 0x0102 becomes the
// bytes 01 02, which a little-endian host reads back as 0x0201.
uint16_t SyncHostToHHWord(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint16_t handheld;
  std::memcpy(&handheld, bytes, 2);
  return handheld;
}

int32_t addLogEntry(const char* text, LogEntryType type, int32_t flag) {
  RecordingSyncManager::instance().onLog(type, flag, text ? text : "");
  return 0;
}

int32_t LogAddFormattedEntry(LogEntryType type, int32_t flag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf, which only measures, uses up args; the second needs a copy of its own.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  // n leaves out the terminating zero, hence the + 1: for "ab", n is 2 and the size passed is 3,
  // the zero landing on the string's own terminator. A zero or negative n logs empty text.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  RecordingSyncManager::instance().onLog(type, flag, std::move(text));
  return 0;
}

}  // extern "C"
