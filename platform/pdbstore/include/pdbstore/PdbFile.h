// Standard Palm database (.pdb) files: reading, validating and writing them
// atomically, and the handheld folder's file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdbstore {

struct PdbRecord {
  uint8_t attributes = 0;
  uint32_t uniqueId = 0;  // 24 bits, non-zero
  std::string bytes;
};

struct PdbDatabase {
  std::string name;  // at most 31 bytes
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t creationDate = 0;      // seconds since 1904-01-01
  uint32_t modificationDate = 0;
  uint32_t backupDate = 0;
  uint32_t modificationNumber = 0;
  uint32_t type = 0;
  uint32_t creator = 0;
  uint32_t uniqueIdSeed = 0;
  std::vector<PdbRecord> records;
};

// Parses and checks a whole file image. Returns true, or false with *error
// naming what is wrong (short header, record offsets out of order or past the
// end, record count too large, ...).
bool parsePdb(std::string_view image, PdbDatabase* db, std::string* error);
// Reads path; false with *error naming the path and the cause.
bool readPdbFile(const std::string& path, PdbDatabase* db, std::string* error);
std::string serializePdb(const PdbDatabase& db);
// Temporary file in the same folder, flushed, renamed over path.
bool writePdbFileAtomic(const std::string& path, const PdbDatabase& db, std::string* error);

// A database name as a file name: bytes outside A-Z a-z 0-9 . _ - and a
// leading dot become =HH; ".pdb" is appended.
std::string databaseFileName(std::string_view databaseName);

// Seconds since 1904-01-01: now, or SOURCE_DATE_EPOCH when set.
uint32_t palmNow();

// "Th01" as the 32-bit value 0x54683031.
constexpr uint32_t fourCharCode(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

}  // namespace pdbstore
