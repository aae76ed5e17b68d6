// Standard Palm database (.pdb) files: reading, validating and writing them
// atomically, and the handheld folder's file names.
//
// Only record databases are handled (no resource databases, no chained
// record lists). Every number in a file is big-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palm/FourCharCode.h"
#include "pdbstore/Export.h"

namespace pdbstore {

constexpr size_t kHeaderSize = 78;           // the fixed database header
constexpr size_t kRecordEntrySize = 8;       // one entry of the record list
constexpr size_t kGapSize = 2;               // zero bytes after the record list
constexpr size_t kMaxNameBytes = 31;         // a name and its NUL fill 32 bytes
constexpr size_t kMaxRecordBytes = 65535;    // the largest record a handheld holds
constexpr size_t kMaxRecords = 65535;        // the header's 16-bit record count
constexpr uint32_t kMaxUniqueId = 0xFFFFFF;  // unique IDs are 24 bits
constexpr uint16_t kAttrResourceDb = 0x0001;
constexpr uint16_t kAttrOpen = 0x8000;
// The largest database file read: no Palm handheld had more memory than
// this, and reading a larger file (a sparse one of gigabytes) would hold a
// sync, or a viewer, for seconds on bytes that are no database.
constexpr uint64_t kMostDatabaseBytes = uint64_t(256) << 20;
// Seconds from 1904-01-01 (the handheld's epoch) to 1970-01-01.
constexpr uint64_t kPalmEpochOffset = 2082844800;

// The outcome of reading or writing the store: ok, or one of three failures,
// with a message that names the file and the cause.
class Result {
 public:
  Result() = default;  // ok
  static Result notFound(std::string message) { return {Kind::NotFound, std::move(message)}; }
  // The file is there but is not a database this store can read or write.
  static Result damaged(std::string message) { return {Kind::Damaged, std::move(message)}; }
  // The system refused: permissions, a full disk, a device error, ...
  static Result ioError(std::string message) { return {Kind::IoError, std::move(message)}; }

  bool ok() const { return kind_ == Kind::Ok; }
  bool isNotFound() const { return kind_ == Kind::NotFound; }
  bool isDamaged() const { return kind_ == Kind::Damaged; }
  bool isIoError() const { return kind_ == Kind::IoError; }
  // "" when ok.
  const std::string& message() const { return message_; }

 private:
  enum class Kind { Ok, NotFound, Damaged, IoError };
  Result(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_ = Kind::Ok;
  std::string message_;
};

struct PdbRecord {
  uint8_t attributes = 0;  // flags in the high nibble, category in the low one
  uint32_t uniqueId = 0;   // 24 bits, non-zero
  std::string bytes;
};

struct PdbDatabase {
  std::string name;  // at most 31 bytes
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t creationDate = 0;  // seconds since 1904-01-01
  uint32_t modificationDate = 0;
  uint32_t backupDate = 0;
  uint32_t modificationNumber = 0;
  uint32_t type = 0;
  uint32_t creator = 0;
  uint32_t uniqueIdSeed = 0;
  std::string appInfo;   // empty: no application info block (offset 0)
  std::string sortInfo;  // empty: no sort info block (offset 0)
  std::vector<PdbRecord> records;
};

// A record whose bytes are held elsewhere (in a file image read whole, or in
// a writer's buffers); valid for as long as those bytes are.
struct PdbRecordView {
  uint8_t attributes = 0;
  uint32_t uniqueId = 0;
  std::string_view bytes;
};
// Views of db's own records.
PDBSTORE_EXPORT std::vector<PdbRecordView> recordViews(const PdbDatabase& db);
// Records holding copies of the views' bytes.
PDBSTORE_EXPORT std::vector<PdbRecord> recordCopies(std::span<const PdbRecordView> views);

// Parses and checks a whole file image read from path (path only names it
// in the message). Ok, or damaged with "<path>: damaged database file: <what
// is wrong>" (short header, record offsets out of order or past the end,
// record count too large, ...). Never reads outside image.
// REQUIRES: db != nullptr.
PDBSTORE_EXPORT Result parsePdb(std::string_view image, const std::string& path, PdbDatabase* db);
// As parsePdb, without copying a record: *db gets the header, appInfo and
// sortInfo (no records), *records views into image.
// REQUIRES: db and records non-null.
PDBSTORE_EXPORT Result parsePdb(std::string_view image, const std::string& path, PdbDatabase* db,
                                std::vector<PdbRecordView>* records);
// How many of a file's first bytes parsePdbFront needs: given the first
// bytes read so far (start) of a file of fileSize bytes, the front's size
// (header, record list, appInfo, sortInfo), or more to read first when
// start ends before the record list does. Read again until start holds it.
PDBSTORE_EXPORT uint64_t pdbFrontSize(std::string_view start, uint64_t fileSize);
// Checks a database file of fileSize bytes as parsePdb does, from its first
// pdbFrontSize bytes (front): ok with *db as parsePdb gives it, *records
// with each record's attributes and ID but no bytes, and *sizes with each
// record's size; or damaged, with parsePdb's message. The records' bytes are
// never read: a database that is emptied next costs no more than its front.
// REQUIRES: db, records and sizes non-null.
PDBSTORE_EXPORT Result parsePdbFront(std::string_view front, uint64_t fileSize,
                                     const std::string& path, PdbDatabase* db,
                                     std::vector<PdbRecordView>* records,
                                     std::vector<uint32_t>* sizes);
// Reads path: not found when it does not exist, damaged when it is not a
// database (or not a regular file), an I/O error when it cannot be read.
// REQUIRES: db != nullptr.
PDBSTORE_EXPORT Result readPdbFile(const std::string& path, PdbDatabase* db);
// As readPdbFile, keeping the file's bytes in *image and the records as
// views into it (see the parsePdb above).
// REQUIRES: image, db and records non-null.
PDBSTORE_EXPORT Result readPdbFile(const std::string& path, std::string* image, PdbDatabase* db,
                   std::vector<PdbRecordView>* records);
// As readPdbFile, reading only the file's front (parsePdbFront): *front gets
// those bytes, *fileSize the file's size.
PDBSTORE_EXPORT Result readPdbFileFront(const std::string& path, std::string* front,
                                        uint64_t* fileSize, PdbDatabase* db,
                                        std::vector<PdbRecordView>* records,
                                        std::vector<uint32_t>* sizes);
// The file image: header, record list, gap, appInfo, sortInfo, records.
// REQUIRES: db.name non-empty and at most 31 bytes, at most 65535 records,
// every offset below 2^32 (checkWritable tells).
PDBSTORE_EXPORT std::string serializePdb(const PdbDatabase& db);
// As serializePdb, with records in place of db's own.
// REQUIRES: checkWritable(db, records).
PDBSTORE_EXPORT std::string serializePdb(const PdbDatabase& db,
                                         std::span<const PdbRecordView> records);
// The front of the image of db with records in place of its own: header,
// record list, gap, appInfo and sortInfo. The records' bytes, in order, make
// the rest. REQUIRES: checkWritable(db, records).
PDBSTORE_EXPORT std::string serializePdbFront(const PdbDatabase& db, std::span<const PdbRecordView> records);
// Whether serializePdb can lay db out: ok, or damaged saying why (the
// reason alone: the caller names the file it was to be written to).
PDBSTORE_EXPORT Result checkWritable(const PdbDatabase& db);
// The same for db with records in place of its own.
PDBSTORE_EXPORT Result checkWritable(const PdbDatabase& db, std::span<const PdbRecordView> records);
// The size of the file db makes without records; each record adds
// kRecordEntrySize and its bytes.
inline uint64_t fileSizeWithoutRecords(const PdbDatabase& db) {
  return kHeaderSize + kGapSize + db.appInfo.size() + db.sortInfo.size();
}
// A database name as a file name: bytes outside A-Z a-z 0-9 . _ - and a
// leading dot become =HH (so '=' is =3D); ".pdb" is appended. The result never
// contains '/', never starts with '.', and is at most 97 bytes for a 31-byte
// name.
PDBSTORE_EXPORT std::string databaseFileName(std::string_view databaseName);
// The inverse: true with *name for a file name databaseFileName can produce;
// false for anything else (temporaries, the lock file, other files).
PDBSTORE_EXPORT bool databaseNameFromFileName(std::string_view fileName, std::string* name);
// Every kind of name the store gives a file of its own in a handheld folder:
// the one place that tells them apart.
enum class StoreFileKind {
  Other,             // none of the store's
  Database,          // "Orvend-Th01.pdb" (databaseFileName)
  Temporary,         // ".Orvend-Th01.pdb.<letters>.tmp": an atomic replacement's, while it writes
  Staging,           // ".Orvend-Th01.pdb.<tag>.staged": a staged image while it is written
  Staged,            // ".Orvend-Th01.pdb.<tag>.<crc32>.staged": a staged image, flushed,
                     // that carries its own checksum (8 hex digits)
  Journal,           // ".orvend-commit.journal"
  JournalTemporary,  // ".orvend-commit.journal.<letters>.tmp"
  Lock,              // ".orvend-sync.lock"
  SetAside,          // ".orvend-set-aside-<time>": an interrupted commit set aside
};
struct StoreFileName {
  StoreFileKind kind = StoreFileKind::Other;
  std::string databaseFile;  // Database, Staging, Staged: the database file's name
  uint32_t checksum = 0;     // Staged: the CRC-32 of the image
};
PDBSTORE_EXPORT StoreFileName classifyStoreFileName(std::string_view fileName);
// The name a staged image of databaseFile takes once flushed. REQUIRES: tag
// is 8 of a-z and 0-9.
PDBSTORE_EXPORT std::string stagedFileName(const std::string& databaseFile, std::string_view tag,
                                           uint32_t checksum);
// Whether fileName is one of the temporaries an atomic replacement of a
// database file leaves when it is interrupted.
PDBSTORE_EXPORT bool isTemporaryFileName(std::string_view fileName);
// Removes every temporary left in dir by an interrupted write. Only for a
// caller that holds the folder's lock (no write can be running). *removed,
// when given, is the number removed.
PDBSTORE_EXPORT Result removeStaleTemporaries(const std::string& dir, int* removed = nullptr);
// The names of the databases stored in dir, sorted. REQUIRES: names != nullptr.
PDBSTORE_EXPORT Result listDatabases(const std::string& dir, std::vector<std::string>* names);

// Seconds since 1904-01-01: now, or SOURCE_DATE_EPOCH (seconds since 1970,
// decimal) when it is set to a valid number.
PDBSTORE_EXPORT uint32_t palmNow();

// "Th01" as the 32-bit value 0x54683031.
using palm::fourCharCode;
// 0x54683031 as "Th01"; a byte outside printable ASCII, and the backslash, as
// \xHH. The one way every tool shows a type or creator.
PDBSTORE_EXPORT std::string fourCharText(uint32_t code);
// A database name for a message, in double quotes, shown the same way (a
// quote as \x22): the name's bytes are the handheld's, not the terminal's.
PDBSTORE_EXPORT std::string shownDatabaseName(std::string_view name);

}  // namespace pdbstore
