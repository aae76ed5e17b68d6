// The .pdb byte layout: parsing with bounds checks, and serializing.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pdbstore/PdbFile.h"
#include "posixio/FailureText.h"

namespace pdbstore {
namespace {

void appendU8(std::string* out, uint8_t v) { out->push_back(char(v)); }
// High byte first, whatever the host's byte order: 0x1234 goes out as 0x12, 0x34.
void appendU16Be(std::string* out, uint16_t v) {
  appendU8(out, uint8_t(v >> 8));
  appendU8(out, uint8_t(v));
}
// Writes the low 24 bits; the casts drop the top byte silently, so a larger value has to be
// refused beforehand, as checkWritable does for unique IDs. 0x012345 goes out as 0x01, 0x23, 0x45.
void appendU24Be(std::string* out, uint32_t v) {
  appendU8(out, uint8_t(v >> 16));
  appendU16Be(out, uint16_t(v));
}
void appendU32Be(std::string* out, uint32_t v) {
  appendU16Be(out, uint16_t(v >> 16));
  appendU16Be(out, uint16_t(v));
}
// The name in a zero-filled field of 32 bytes.
void appendNameField(std::string* out, const std::string& name) {
  out->append(name);
  // REQUIRES: name.size() <= kMaxNameBytes, so that at least one zero ends the name. A size above
  // 32 would wrap the unsigned count to a huge one. A 4-byte name gets 28 zeros.
  out->append(kMaxNameBytes + 1 - name.size(), '\0');
}

// REQUIRES: at + n <= image.size() (callers check the header size first).
uint32_t readBe(std::string_view image, size_t at, size_t n) {
  uint32_t v = 0;
  // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would be
  // sign-extended and set all the higher bits. With n above 4 the first bytes would be shifted
  // out.
  for (size_t i = 0; i < n; ++i) v = (v << 8) | uint8_t(image[at + i]);
  return v;
}

// The numbers are passed as uint64_t, so fmt must name them with PRIu64; those it does not name
// are ignored. Text beyond 199 characters is cut off.
std::string format(const char* fmt, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  char text[200];
  snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// A block of the file (appInfo, sortInfo, a record) and where it starts; it
// ends where the next block starts, the last one at the end of the file.
// A database holds up to 65,535 of them, so a block is named only when an
// error tells of it.
struct Block {
  enum Kind : uint8_t { AppInfo, SortInfo, Record };
  uint32_t offset;
  Kind kind;
  uint32_t record;  // Record: its index
  std::string what() const {
    if (kind == AppInfo) return "the appInfo block";
    if (kind == SortInfo) return "the sortInfo block";
    return format("record %" PRIu64, record);
  }
};

bool checkBlockOrder(const std::vector<Block>& blocks, size_t listEnd, size_t fileSize,
                     std::string* error) {
  uint32_t previous = 0;
  for (const Block& b : blocks) {
    if (b.offset < listEnd) {
      *error = b.what() + format(" starts at offset %" PRIu64
                               ", inside the header and record list (which end at %" PRIu64 ")",
                               b.offset, listEnd);
      return false;
    }
    if (b.offset > fileSize) {
      *error = b.what() + format(" starts at offset %" PRIu64 ", past the end of the %" PRIu64
                               "-byte file",
                               b.offset, fileSize);
      return false;
    }
    if (b.offset < previous) {
      *error = b.what() + format(" starts at offset %" PRIu64
                               ", before the block in front of it (offset %" PRIu64
                               "): offsets out of order",
                               b.offset, previous);
      return false;
    }
    previous = b.offset;
  }
  return true;
}

}  // namespace

// OFFSET  SIZE  CONTENT
//   0      32   name, NUL-terminated, zero-filled
//  32       2   attributes
//  34       2   version
//  36       4   creation date (seconds since 1904-01-01)
//  40       4   modification date
//  44       4   last backup date
//  48       4   modification number
//  52       4   appInfo offset (0: none)
//  56       4   sortInfo offset (0: none)
//  60       4   type
//  64       4   creator
//  68       4   uniqueIDSeed
//  72       4   nextRecordListID: 0
//  76       2   record count n
//  78     8*n   record entries: offset (4), attributes (1), unique ID (3)
//  78+8n    2   gap: zero
//  ...          appInfo, sortInfo, then the records, contiguous in entry order
std::vector<PdbRecordView> recordViews(const PdbDatabase& db) {
  std::vector<PdbRecordView> views;
  views.reserve(db.records.size());
  for (const PdbRecord& r : db.records) views.push_back({r.attributes, r.uniqueId, r.bytes});
  return views;
}

std::vector<PdbRecord> recordCopies(std::span<const PdbRecordView> views) {
  std::vector<PdbRecord> records(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    records[i].attributes = views[i].attributes;
    records[i].uniqueId = views[i].uniqueId;
    records[i].bytes.assign(views[i].bytes);
  }
  return records;
}

namespace {

// What parsePdb checks, of a file of fileSize bytes whose first bytes are
// image; false with *error saying what is wrong. With sizes, image need hold
// only the front (pdbFrontSize), and each record's size goes to *sizes, its
// view's bytes left empty; without, image is the whole file and the views
// hold the records' bytes.
// A check before each header field and record entry is trusted, in the
// order the format lays them out.
bool readImage(std::string_view image, uint64_t fileSize, PdbDatabase* db,
               std::vector<PdbRecordView>* records, std::vector<uint32_t>* sizes,
               std::string* error) {
  if (fileSize < kHeaderSize || image.size() < kHeaderSize) {
    *error =
        format("file is %" PRIu64 " bytes, shorter than the 78-byte database header", fileSize);
    return false;
  }
  const void* nul = memchr(image.data(), '\0', kMaxNameBytes + 1);
  if (nul == nullptr) {
    *error = "database name is not NUL-terminated within its 32 bytes";
    return false;
  }
  PdbDatabase out;
  out.name.assign(image.data(), static_cast<const char*>(nul) - image.data());
  if (out.name.empty()) {
    *error = "database name is empty";
    return false;
  }
  out.attributes = uint16_t(readBe(image, 32, 2));
  out.version = uint16_t(readBe(image, 34, 2));
  out.creationDate = readBe(image, 36, 4);
  out.modificationDate = readBe(image, 40, 4);
  out.backupDate = readBe(image, 44, 4);
  out.modificationNumber = readBe(image, 48, 4);
  const uint32_t appInfoOffset = readBe(image, 52, 4);
  const uint32_t sortInfoOffset = readBe(image, 56, 4);
  out.type = readBe(image, 60, 4);
  out.creator = readBe(image, 64, 4);
  out.uniqueIdSeed = readBe(image, 68, 4);
  const uint32_t nextRecordList = readBe(image, 72, 4);
  const uint32_t count = readBe(image, 76, 2);

  if (out.attributes & kAttrResourceDb) {
    *error = "is a resource database, not a record database";
    return false;
  }
  if (nextRecordList != 0) {
    *error = format("has a chained record list (next list ID %" PRIu64 "), which is not supported",
                    nextRecordList);
    return false;
  }
  const size_t listEnd = kHeaderSize + size_t(count) * kRecordEntrySize;
  if (listEnd > fileSize || listEnd > image.size()) {
    *error = format("record count %" PRIu64 " is too large for a file of %" PRIu64
                    " bytes (its record list alone needs %" PRIu64 ")",
                    count, fileSize, listEnd);
    return false;
  }

  std::vector<Block> blocks;
  blocks.reserve(size_t(count) + 2);
  if (appInfoOffset != 0) blocks.push_back({appInfoOffset, Block::AppInfo, 0});
  if (sortInfoOffset != 0) blocks.push_back({sortInfoOffset, Block::SortInfo, 0});
  const size_t firstRecordBlock = blocks.size();
  std::vector<PdbRecordView> views(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + size_t(i) * kRecordEntrySize;
    blocks.push_back({readBe(image, entry, 4), Block::Record, i});
    views[i].attributes = uint8_t(readBe(image, entry + 4, 1));
    views[i].uniqueId = readBe(image, entry + 5, 3);
  }
  if (!checkBlockOrder(blocks, listEnd, fileSize, error)) return false;

  if (sizes != nullptr) sizes->assign(count, 0);
  for (size_t b = 0; b < blocks.size(); ++b) {
    const size_t begin = blocks[b].offset;
    const size_t end = b + 1 < blocks.size() ? blocks[b + 1].offset : fileSize;
    if (b >= firstRecordBlock) {
      if (sizes != nullptr)
        (*sizes)[b - firstRecordBlock] = uint32_t(end - begin);
      else
        views[b - firstRecordBlock].bytes = image.substr(begin, end - begin);
      continue;
    }
    if (end > image.size()) {  // the front was cut short: not what pdbFrontSize asked for
      *error = "the appInfo and sortInfo blocks were not read";
      return false;
    }
    const std::string_view bytes = image.substr(begin, end - begin);
    if (b == 0 && appInfoOffset != 0) {
      out.appInfo = bytes;
    } else {
      out.sortInfo = bytes;
    }
  }
  *db = std::move(out);
  *records = std::move(views);
  return true;
}

}  // namespace

uint64_t pdbFrontSize(std::string_view start, uint64_t fileSize) {
  if (start.size() < kHeaderSize) return kHeaderSize;
  const uint32_t count = readBe(start, 76, 2);
  const uint64_t listEnd = kHeaderSize + uint64_t(count) * kRecordEntrySize;
  if (count == 0) return fileSize;  // appInfo or sortInfo, if any, ends the file
  if (start.size() < listEnd) return listEnd;
  // The first record starts where appInfo and sortInfo end; a damaged
  // offset is told by the checks, on no more than the list.
  const uint64_t firstRecord = readBe(start, kHeaderSize, 4);
  return std::min(std::max(firstRecord, listEnd), fileSize);
}

Result parsePdbFront(std::string_view front, uint64_t fileSize, const std::string& path,
                     PdbDatabase* db, std::vector<PdbRecordView>* records,
                     std::vector<uint32_t>* sizes) {
  std::string cause;
  if (!readImage(front, fileSize, db, records, sizes, &cause)) {
    return Result::damaged(posixio::failureText(path, "damaged database file", cause));
  }
  return Result();
}

Result parsePdb(std::string_view image, const std::string& path, PdbDatabase* db,
                std::vector<PdbRecordView>* records) {
  std::string cause;
  if (!readImage(image, image.size(), db, records, nullptr, &cause)) {
    return Result::damaged(posixio::failureText(path, "damaged database file", cause));
  }
  return Result();
}

Result parsePdb(std::string_view image, const std::string& path, PdbDatabase* db) {
  PdbDatabase out;
  std::vector<PdbRecordView> views;
  if (Result parsed = parsePdb(image, path, &out, &views); !parsed.ok()) return parsed;
  out.records = recordCopies(views);
  *db = std::move(out);
  return Result();
}

Result checkWritable(const PdbDatabase& db) { return checkWritable(db, recordViews(db)); }

Result checkWritable(const PdbDatabase& db, std::span<const PdbRecordView> records) {
  if (db.name.empty() || db.name.size() > kMaxNameBytes ||
      db.name.find('\0') != std::string::npos) {
    return Result::damaged("database name must be 1 to 31 bytes without NUL");
  }
  if (db.attributes & kAttrResourceDb) {
    return Result::damaged("resource databases cannot be written");
  }
  if (records.size() > kMaxRecords) {
    return Result::damaged(
        format("%" PRIu64 " records are more than a database can hold (65535)", records.size()));
  }
  uint64_t size = fileSizeWithoutRecords(db) + records.size() * kRecordEntrySize;
  for (const PdbRecordView& r : records) {
    if (r.uniqueId > kMaxUniqueId) {
      return Result::damaged(format("unique ID %" PRIu64 " does not fit in 24 bits", r.uniqueId));
    }
    size += r.bytes.size();
  }
  if (size > UINT32_MAX) {
    return Result::damaged(
        format("database of %" PRIu64 " bytes is too large for 32-bit offsets", size));
  }
  return Result();
}

// Produces all that stands before the records' bytes. The caller must append those bytes in the
// order of records, with nothing between them, or the offsets written here are wrong. REQUIRES:
// checkWritable accepted the same db and records.
std::string serializePdbFront(const PdbDatabase& db, std::span<const PdbRecordView> records) {
  const size_t n = records.size();
  // The running position of the next block. With two records of 5 and 7 bytes and a 10-byte
  // appInfo it starts at 78 + 16 + 2 = 96: appInfo is at 96, the records at 106 and 111.
  uint32_t offset = uint32_t(kHeaderSize + n * kRecordEntrySize + kGapSize);
  // An empty block is written as offset 0, the same as none, and does not move offset.
  const uint32_t appInfoOffset = db.appInfo.empty() ? 0 : offset;
  offset += uint32_t(db.appInfo.size());
  const uint32_t sortInfoOffset = db.sortInfo.empty() ? 0 : offset;
  offset += uint32_t(db.sortInfo.size());

  std::string out;
  // At this point offset is both the length of the front and the place of the first record.
  out.reserve(offset);
  appendNameField(&out, db.name);
  appendU16Be(&out, db.attributes);
  appendU16Be(&out, db.version);
  appendU32Be(&out, db.creationDate);
  appendU32Be(&out, db.modificationDate);
  appendU32Be(&out, db.backupDate);
  appendU32Be(&out, db.modificationNumber);
  appendU32Be(&out, appInfoOffset);
  appendU32Be(&out, sortInfoOffset);
  appendU32Be(&out, db.type);
  appendU32Be(&out, db.creator);
  appendU32Be(&out, db.uniqueIdSeed);
  appendU32Be(&out, 0);  // nextRecordListID
  appendU16Be(&out, uint16_t(n));
  for (const PdbRecordView& r : records) {
    appendU32Be(&out, offset);
    appendU8(&out, r.attributes);
    appendU24Be(&out, r.uniqueId);
    offset += uint32_t(r.bytes.size());
  }
  appendU16Be(&out, 0);  // gap
  out.append(db.appInfo);
  out.append(db.sortInfo);
  return out;
}

std::string serializePdb(const PdbDatabase& db) { return serializePdb(db, recordViews(db)); }

std::string serializePdb(const PdbDatabase& db, std::span<const PdbRecordView> records) {
  std::string out = serializePdbFront(db, records);
  size_t total = out.size();
  for (const PdbRecordView& r : records) total += r.bytes.size();
  out.reserve(total);
  for (const PdbRecordView& r : records) out.append(r.bytes);
  return out;
}

namespace {

void appendShown(uint8_t c, std::string* out) {
  if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
    out->push_back(char(c));
  } else {
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02X", c);
    out->append(hex);
  }
}

}  // namespace

std::string fourCharText(uint32_t code) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) appendShown(uint8_t(code >> shift), &out);
  return out;
}

std::string shownDatabaseName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) appendShown(uint8_t(c), &out);
  return out + "\"";
}

}  // namespace pdbstore
