// The Sync Manager calls a conduit makes, with their argument orders and
// results. Every operation but SyncHostToHHWord returns 0 on success and any
// other value on failure. All calls come from the thread that runs
// OpenConduit, during that call.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t ConduitHandle;
typedef uint8_t DatabaseHandle;

// Results the conduit tells apart.
enum : int32_t {
  SYNCERR_NONE = 0,
  SYNCERR_FILE_NOT_FOUND = 0x4003,   // 16387: no database of that name
  SYNCERR_FILE_NOT_OPEN = 0x4004,    // 16388
  SYNCERR_COMM_NOT_INIT = 0x400A,    // 16394
  SYNCERR_FILE_ALREADY_OPEN = 0x400C,  // 16396
  SYNCERR_REMOTE_BAD_ARG = 0x400F,   // 16399
  SYNCERR_REMOTE_MEM = 0x4013,       // 16403
  SYNCERR_REMOTE_SYS = 0x4015,       // 16405
  SYNCERR_TOO_MANY_OPEN_FILES = 0x10004403,  // 268452867
  SYNCERR_LOST_CONNECTION = 0x10006410,      // 268461072
};

enum : uint8_t { kOpenModeReadWrite = 0xC0 };  // 192

// Filled by the caller, all zero first; multi-byte fields in host order.
// OFFSET  SIZE  CONTENT
//   0      1    database handle, written by createHandheldDatabase
//   1      4    creator, first letter most significant
//   5      4    flags: 0
//   9      1    card number: 0
//  10     32    database name, NUL-terminated (at most 31 characters)
//  42      4    database type, first letter most significant
//  46      6    zero
#pragma pack(push, 1)
struct DatabaseCreationInfo {
  DatabaseHandle handle;
  uint32_t creator;
  uint32_t flags;
  uint8_t cardNumber;
  char name[32];
  uint32_t type;
  uint8_t reserved[6];
};
#pragma pack(pop)
static_assert(sizeof(DatabaseCreationInfo) == 52);
static_assert(offsetof(DatabaseCreationInfo, creator) == 1);
static_assert(offsetof(DatabaseCreationInfo, flags) == 5);
static_assert(offsetof(DatabaseCreationInfo, cardNumber) == 9);
static_assert(offsetof(DatabaseCreationInfo, name) == 10);
static_assert(offsetof(DatabaseCreationInfo, type) == 42);

// One record to add; host byte order. On 64-bit hosts the address of the
// record's bytes is pointer-sized, so the record grows past 28 bytes there.
// OFFSET  SIZE  CONTENT
//   0      1    database handle
//   1      4    record ID: 0 adds a new record
//   5      2    zero
//   7      1    attributes: 0
//   8      2    category: 0
//  10      4    zero
//  14      4    record length in bytes
//  18      2    zero
//  20      8    address of the record's bytes (valid until the call returns)
//  28      4    zero
#pragma pack(push, 1)
struct RecordWriteInfo {
  DatabaseHandle handle;
  uint32_t recordId;
  uint8_t reserved1[2];
  uint8_t attributes;
  uint16_t category;
  uint8_t reserved2[4];
  uint32_t length;
  uint8_t reserved3[2];
  const uint8_t* bytes;
  uint8_t reserved4[4];
};
#pragma pack(pop)
static_assert(offsetof(RecordWriteInfo, recordId) == 1);
static_assert(offsetof(RecordWriteInfo, attributes) == 7);
static_assert(offsetof(RecordWriteInfo, category) == 8);
static_assert(offsetof(RecordWriteInfo, length) == 14);
static_assert(offsetof(RecordWriteInfo, bytes) == 20);
static_assert(sizeof(RecordWriteInfo) == 20 + sizeof(void*) + 4);

// REQUIRES: handle != nullptr. On 0, *handle stays valid until
// unregisterFromSyncManager; otherwise make no further Sync Manager call.
int32_t registerWithSyncManager(ConduitHandle* handle);
// Result not examined.
int32_t unregisterFromSyncManager(ConduitHandle handle);
// 0: open, *handle set. SYNCERR_FILE_NOT_FOUND: no database of that name.
int32_t openHandheldDatabase(const char* name, uint8_t cardNumber,
                             DatabaseHandle* handle, uint8_t openMode);
// 0: the database exists and is open, its handle in info->handle.
int32_t createHandheldDatabase(DatabaseCreationInfo* info);
// 0: the database holds no records.
int32_t purgeHandheldDatabase(DatabaseHandle handle);
// 0: info->length bytes at info->bytes were added as one new record.
int32_t writeHandheldRecord(const RecordWriteInfo* info);
// 0: closed (and, on the stand-in, durable).
int32_t closeHandheldDatabase(DatabaseHandle handle);
// The value in the handheld's byte order: stored unchanged, its bytes read
// most significant first.
uint16_t SyncHostToHHWord(uint16_t value);

// Whether the user has cancelled the sync (Ctrl-C, SIGTERM, the Cancel
// button): 0 to go on, otherwise the non-zero result the conduit's run ends
// with (every Sync Manager call would fail from then on). Unlike the calls
// above it may be made from any thread of the conduit, also while a call
// runs on another, and costs no more than reading a flag, so that long work
// (loading model files) can ask often and stop within moments.
int32_t syncCancelRequested(void);

}  // extern "C"
