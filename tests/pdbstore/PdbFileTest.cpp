/*
 * Checks the .pdb image format, the mapping between database names and file names, and the
 * reading, replacing and cleaning of files in a folder. Most data starts in sampleDatabase, goes
 * through serializePdb to bytes and comes back through parsePdb. Hand-written bytes and two
 * outside programs are set against that pair, so an error made alike in writer and reader still
 * shows. The file tests compare what is on disk with serializePdb's output byte for byte. For
 * interrupted writes a forked child does the writing and is killed, and the parent then judges
 * what the folder holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "PerlDump.h"
#include "pdbstore/PdbFile.h"
#include "posixio/FaultPoint.h"
#include "support/PdbFiles.h"
#include "support/StoreAssertions.h"
#include "support/TempFolder.h"
#include "support/TestBounds.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace pdbstore;

namespace {

// A fresh, empty folder per test.
using TempDir = testsupport::TempFolder;

using testsupport::readFile;
using testsupport::writeFile;

// Builds the same database for the same count, so a test can call it again to get the expected
// bytes. IDs run from 1 and the seed is one past the last. With up to ten records each holds 5
// bytes, such as "rec0" and its NUL; tests work out sizes and offsets from that.
PdbDatabase sampleDatabase(size_t records = 3) {
  PdbDatabase db;
  db.name = "Orvend-Th02";
  db.attributes = 0x0008;
  db.version = 1;
  // Palm times count from 1904: less kPalmEpochOffset (2082844800) this is Unix time 917155200,
  // the ctime the Perl dumps below expect.
  db.creationDate = 3000000000u;
  db.modificationDate = 3000000100u;
  db.modificationNumber = 7;
  db.type = fourCharCode("Th02");
  db.creator = fourCharCode("Orvd");
  db.uniqueIdSeed = uint32_t(records + 1);
  for (size_t i = 0; i < records; ++i) {
    db.records.push_back({0, uint32_t(i + 1), "rec" + std::to_string(i) + std::string(1, '\0')});
  }
  return db;
}

// Turns bytes into lower-case hex, so a failed comparison of binary images prints something
// readable. The loop takes unsigned char because a signed byte of 0x80 or more would shift to a
// negative index into digits.
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

// The exact layout of a one-record database, field by field.
TEST(PdbFormat, SerializesHeaderEntriesGapAndRecords) {
  // Nearly every byte of the numeric fields differs from the others, so a swapped field or a wrong
  // byte order changes the image.
  PdbDatabase db;
  db.name = "AB";
  db.attributes = 0x0102;
  db.version = 0x0304;
  db.creationDate = 0x05060708;
  db.modificationDate = 0x090A0B0C;
  db.backupDate = 0x0D0E0F10;
  db.modificationNumber = 0x11121314;
  db.type = fourCharCode("Th01");
  db.creator = fourCharCode("Orvd");
  db.uniqueIdSeed = 0x00000002;
  // The length is given because the record ends in a NUL, which a plain C string constructor would
  // drop.
  db.records.push_back({0x40, 0x010203, std::string("\x7F\x00", 2)});

  std::string expected("AB", 2);
  expected.append(30, '\0');                               //  0: name in 32 bytes
  expected.append("\x01\x02\x03\x04", 4);                  // 32: attributes, version
  expected.append("\x05\x06\x07\x08\x09\x0A\x0B\x0C", 8);  // 36: created, modified
  expected.append("\x0D\x0E\x0F\x10\x11\x12\x13\x14", 8);  // 44: backed up, mod. number
  expected.append(8, '\0');                                // 52: appInfo, sortInfo: none
  expected.append("Th01Orvd", 8);                          // 60: type, creator
  expected.append("\x00\x00\x00\x02", 4);                  // 68: uniqueIDSeed
  expected.append("\x00\x00\x00\x00\x00\x01", 6);          // 72: next list 0, 1 record
  expected.append("\x00\x00\x00\x58\x40\x01\x02\x03", 8);  // 78: offset 88, attrs, ID
  expected.append(2, '\0');                                // 86: gap
  expected.append("\x7F\x00", 2);                          // 88: the record
  EXPECT_EQ(hex(serializePdb(db)), hex(expected));

  // Parses the hand-written bytes rather than serializePdb's output, so the reader is held to the
  // layout and not just to agreement with the writer.
  PdbDatabase back;
  ASSERT_TRUE(testsupport::succeeded(parsePdb(expected, "image", &back)));
  EXPECT_EQ(back.name, "AB");
  EXPECT_EQ(back.modificationNumber, 0x11121314u);
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0].uniqueId, 0x010203u);
  EXPECT_EQ(back.records[0].attributes, 0x40);
  EXPECT_EQ(back.records[0].bytes, std::string("\x7F\x00", 2));
}

TEST(PdbFormat, RoundTripsAppInfoSortInfoAndEmptyRecords) {
  PdbDatabase db = sampleDatabase(2);
  db.appInfo = "APPINFO";
  db.sortInfo = "SORT";
  // An empty record has no bytes of its own; as the last one, its offset equals the file's size.
  // It must come back as a record and not be dropped.
  db.records.push_back({0x05, 9, ""});
  PdbDatabase back;
  ASSERT_TRUE(testsupport::succeeded(parsePdb(serializePdb(db), "image", &back)));
  EXPECT_EQ(back.appInfo, "APPINFO");
  EXPECT_EQ(back.sortInfo, "SORT");
  ASSERT_EQ(back.records.size(), 3u);
  EXPECT_EQ(back.records[1].bytes, db.records[1].bytes);
  EXPECT_EQ(back.records[2].bytes, "");
  EXPECT_EQ(back.records[2].attributes, 0x05);
  // Serializing the parsed copy again also covers the fields not compared above, such as dates,
  // type and seed.
  EXPECT_EQ(serializePdb(back), serializePdb(db));
}

// Every file the store writes must read back the same through Palm::PDB.
TEST(PdbFormat, IndependentReaderSeesWhatWasWritten) {
  TempDir dir;
  struct Case {
    const char* what;
    PdbDatabase db;
    size_t size;
    std::string dump;
  };
  // Has no records, so the file is the 78-byte header and the 2-byte gap. The backup date stays
  // zero, which the dump shows as -2082844800 because the epoch offset is subtracted.
  PdbDatabase empty;
  empty.name = "Orvend-Th06";
  empty.type = fourCharCode("Th06");
  empty.creator = fourCharCode("Orvd");
  empty.creationDate = empty.modificationDate = uint32_t(kPalmEpochOffset + 1000000000);
  empty.uniqueIdSeed = 1;
  // Takes the edge values: 0xFFFFFF is the largest ID that fits the entry's three bytes, and
  // attributes 0x13 split into flags 0x10 and category 3. The IDs are in falling order, so a
  // writer that sorted records would be noticed.
  PdbDatabase odd = sampleDatabase(0);
  odd.name = "a/b=c .x";
  odd.records.push_back({0x13, 0xFFFFFF, std::string("\x00\xFF\x80", 3)});
  odd.records.push_back({0, 0x000001, "z"});
  // Sizes are 80 bytes for header and gap, 8 for each entry, then the data: three sample records
  // give 80 + 24 + 15 = 119, the odd database 80 + 16 + 4 = 100.
  const Case cases[] = {
      {"empty", empty, 80,
       "name Orvend-Th06\ntype Th06 creator Orvd\nattributes 0x0000 version 0 modnum 0 seed 1\n"
       "ctime 1000000000 mtime 1000000000 baktime -2082844800\nrecords 0\n"},
      {"three records", sampleDatabase(3), 80 + 3 * 8 + 3 * 5,
       "name Orvend-Th02\ntype Th02 creator Orvd\nattributes 0x0008 version 1 modnum 7 seed 4\n"
       "ctime 917155200 mtime 917155300 baktime -2082844800\nrecords 3\n"
       "record id 1 flags 0x00 category 0 data 7265633000\n"
       "record id 2 flags 0x00 category 0 data 7265633100\n"
       "record id 3 flags 0x00 category 0 data 7265633200\n"},
      {"escaped name, flags, category, largest ID", odd, 80 + 2 * 8 + 4,
       "name a/b=c\\x20.x\ntype Th02 creator Orvd\nattributes 0x0008 version 1 modnum 7 seed 1\n"
       "ctime 917155200 mtime 917155300 baktime -2082844800\nrecords 2\n"
       "record id 16777215 flags 0x10 category 3 data 00ff80\n"
       "record id 1 flags 0x00 category 0 data 7a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name has to be escaped before it becomes a path: the "/" in "a/b=c .x" would otherwise
    // point into a subfolder. It becomes "a=2Fb=3Dc=20.x.pdb".
    const std::string path = dir.file(databaseFileName(c.db.name));
    ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, c.db)));
    EXPECT_EQ(fs::file_size(path), c.size);
    EXPECT_EQ(dumpWithPerl(path), c.dump);
  }
}

// A second reader and writer that shares no code with Palm::PDB: txt2pdbdoc,
// a C converter for Palm DOC e-texts. It finds the records only through the
// header's record count and the entries' offsets, so it checks those fields
// from both directions.
TEST(PdbFormat, DocConverterReadsOurFilesAndWeReadItsFiles) {
  // The converter is optional on a machine. Without it the test is reported as skipped and returns
  // here, before a folder is made.
  if (system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "txt2pdbdoc is not installed (tools/install-deps installs it)";
  TempDir dir;
  const std::string first = "Dies ist ein Text\n";
  const std::string second = "in zwei Records.\n";
  PdbDatabase doc;
  doc.name = "Interop Doc";
  doc.type = fourCharCode("TEXt");
  doc.creator = fourCharCode("REAd");
  doc.uniqueIdSeed = 4;
  std::string header;
  header.append("\x00\x01\x00\x00", 4);  // version 1 (uncompressed), reserved
  header.append("\x00\x00\x00", 3);      // text length, 32 bits
  // The length is big-endian, and 18 + 17 = 35 fits its last byte. Texts of more than 255 bytes
  // together would need the three bytes written above as well.
  header.push_back(char(first.size() + second.size()));
  header.append("\x00\x02\x10\x00", 4);  // two text records of at most 4096 bytes
  header.append("\x00\x00\x00\x00", 4);  // reading position
  // Record 0 is the 16-byte DOC header, so the database has three records while the header counts
  // only the two text records.
  doc.records = {{0, 1, header}, {0, 2, first}, {0, 3, second}};
  const std::string ours = dir.file("ours.pdb");
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(ours, doc)));
  const std::string decoded = dir.file("decoded.txt");
  // The exit status alone tells success, since the output is thrown away. The quotes keep each
  // path one word for the shell.
  ASSERT_EQ(system(("txt2pdbdoc -d '" + ours + "' '" + decoded + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(readFile(decoded), first + second);

  const std::string text = dir.file("in.txt");
  const std::string theirs = dir.file("theirs.pdb");
  writeFile(text, first + second);
  ASSERT_EQ(
      system(("txt2pdbdoc -c 'Their Doc' '" + text + "' '" + theirs + "' >/dev/null 2>&1").c_str()),
      0);
  PdbDatabase back;
  ASSERT_TRUE(testsupport::succeeded(readPdbFile(theirs, &back)));
  EXPECT_EQ(back.name, "Their Doc");
  EXPECT_EQ(fourCharText(back.type), "TEXt");
  EXPECT_EQ(fourCharText(back.creator), "REAd");
  ASSERT_EQ(back.records.size(), 2u);  // the DOC header, then the one text record
  EXPECT_EQ(back.records[1].bytes, first + second);
}

// hotsync show and orvend-inspect both show codes this way: a code that is
// not four printable characters must still read back unambiguously.
TEST(FourCharText, ShowsAnyOtherByteAsHex) {
  EXPECT_EQ(fourCharText(fourCharCode("Th01")), "Th01");
  EXPECT_EQ(fourCharText(0x01546830), "\\x01Th0");
  // The backslash is printable but is escaped too, or a real one could be taken for the start of
  // an escape. "~" (0x7E) is the last character shown as it is; 0x7F is the first one past it.
  EXPECT_EQ(fourCharText(fourCharCode("A\\~\x7f")), "A\\x5C~\\x7F");
}

TEST(PdbFormat, RefusesDamagedImages) {
  // The image is 106 bytes: header 0 to 77, entries at 78 and 86, gap at 94, then two records of 5
  // bytes.
  const std::string good = serializePdb(sampleDatabase(2));  // records at 96 and 101
  // Overwrites as many bytes as it is given, so the image keeps its length and each case differs
  // from the good one in a single field.
  auto patched = [&](size_t at, std::string_view bytes) {
    std::string image = good;
    image.replace(at, bytes.size(), bytes);
    return image;
  };
  // error is a fragment the message must contain, so a case passes only when it is refused for its
  // own reason and not by some other check.
  struct Case {
    const char* what;
    std::string image;
    const char* error;
  };
  // The patched numbers against the 106-byte image: 0x1000 records would need 32768 bytes of
  // entries; offset 0x50 (80) lies in the entry list; 0x1000 (4096) is past the end; 0x5F (95)
  // comes before the first record at 96; appInfo at 0x10000 is past the end; sortInfo at 0x66
  // (102) comes after the records begin.
  const Case cases[] = {
      {"empty file", "", "shorter than the 78-byte"},
      {"short header", good.substr(0, 77), "shorter than the 78-byte"},
      {"name without NUL", patched(0, std::string(32, 'x')), "not NUL-terminated"},
      {"empty name", patched(0, std::string(1, '\0')), "name is empty"},
      {"resource database", patched(32, std::string("\x00\x01", 2)), "resource database"},
      {"chained record list", patched(72, std::string("\x00\x00\x00\x01", 4)), "chained"},
      {"record count too large", patched(76, std::string("\x10\x00", 2)), "too large"},
      {"record inside the record list", patched(78, std::string("\x00\x00\x00\x50", 4)),
       "inside the header"},
      {"record past the end", patched(86, std::string("\x00\x00\x10\x00", 4)), "past the end"},
      {"offsets out of order", patched(86, std::string("\x00\x00\x00\x5F", 4)), "out of order"},
      {"appInfo past the end", patched(52, std::string("\x00\x01\x00\x00", 4)), "appInfo"},
      {"sortInfo after the records", patched(56, std::string("\x00\x00\x00\x66", 4)),
       "out of order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdbDatabase db;
    const Result parsed = parsePdb(c.image, "image", &db);
    EXPECT_TRUE(parsed.isDamaged());
    EXPECT_NE(parsed.message().find(c.error), std::string::npos) << parsed.message();
  }
}

// Reading a file's front alone gives the verdict of reading it whole, and
// the same header, blocks, record IDs and sizes: over the damaged images
// above, every cut of a good one and scrambled ones.
TEST(PdbFile, TheFrontAloneTellsWhatTheWholeFileDoes) {
  TempDir dir;
  PdbDatabase sample = sampleDatabase(5);
  sample.appInfo = "app";
  sample.sortInfo = "sort";
  const std::string good = serializePdb(sample);
  // The two extremes: no records at all, and 9000 whose entries alone take 72000 bytes, more than
  // 64 KiB.
  std::vector<std::string> images = {serializePdb(sampleDatabase(0)),
                                     serializePdb(sampleDatabase(9000))};
  // Runs up to and including the full size, so the undamaged image is among them.
  for (size_t n = 0; n <= good.size(); ++n) images.push_back(good.substr(0, n));
  // A constant seed gives the same images on every run, so a failure can be repeated.
  std::mt19937 random(99);
  for (int round = 0; round < 1000; ++round) {
    std::string image = good;
    // Bytes 0 to 109 are the header and the first four of the five entries, the part that decides
    // the verdict. Scrambling record data would change nothing the front reports.
    for (int k = 0; k < 3; ++k) image[random() % 110] = char(random());
    images.push_back(image);
  }
  const std::string path = dir.path() + "/db.pdb";
  for (const std::string& image : images) {
    // 120 bytes cover the header, the five entries and the gap, enough to rebuild a failing
    // image's front from the log.
    SCOPED_TRACE(hex(image.substr(0, 120)));
    writeFile(path, image);
    std::string whole, front;
    PdbDatabase wholeDb, frontDb;
    std::vector<PdbRecordView> wholeRecords, frontRecords;
    std::vector<uint32_t> sizes;
    uint64_t fileSize = 0;
    const Result a = readPdbFile(path, &whole, &wholeDb, &wholeRecords);
    const Result b = readPdbFileFront(path, &front, &fileSize, &frontDb, &frontRecords, &sizes);
    // Stops the test on a differing verdict, because the comparisons below make sense only when
    // both reads succeeded.
    ASSERT_EQ(a.ok(), b.ok()) << a.message() << " / " << b.message();
    EXPECT_EQ(a.message(), b.message());
    if (!a.ok()) continue;
    EXPECT_EQ(fileSize, image.size());
    // The front may take 64 KiB, or header, entries, gap and blocks when these are longer; the 9
    // is the 2-byte gap plus the 7 bytes of "app" and "sort". For 9000 records the bound is 72087
    // bytes, far less than the file.
    EXPECT_LE(front.size(), std::max<size_t>(64 * 1024, 78 + 8 * wholeRecords.size() + 9));
    // Both calls get the same records, so a difference can only come from the header fields or
    // blocks of the two databases.
    EXPECT_EQ(serializePdbFront(frontDb, wholeRecords), serializePdbFront(wholeDb, wholeRecords));
    ASSERT_EQ(frontRecords.size(), wholeRecords.size());
    for (size_t i = 0; i < wholeRecords.size(); ++i) {
      EXPECT_EQ(frontRecords[i].uniqueId, wholeRecords[i].uniqueId);
      EXPECT_EQ(frontRecords[i].attributes, wholeRecords[i].attributes);
      // The front does not hold the record data, so the views stay empty and the lengths come in
      // sizes instead.
      EXPECT_TRUE(frontRecords[i].bytes.empty());
      EXPECT_EQ(sizes[i], wholeRecords[i].bytes.size());
    }
  }
}

// Cut or scrambled images are refused or read, never read out of bounds (the
// sanitizer build checks the "never").
TEST(PdbFormat, SurvivesTruncatedAndScrambledImages) {
  PdbDatabase sample = sampleDatabase(5);
  sample.appInfo = "app";
  const std::string good = serializePdb(sample);
  for (size_t n = 0; n < good.size(); ++n) {
    PdbDatabase db;
    const Result parsed = parsePdb(std::string_view(good).substr(0, n), "image", &db);
    // Success is allowed here: an entry stores an offset but no length, so the last record runs to
    // the end of the file, and a cut inside it just makes it shorter. A refusal must give a
    // reason.
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.message().empty());
    }
  }
  std::mt19937 random(1234);
  for (int round = 0; round < 3000; ++round) {
    std::string image = good;
    // The first 96 bytes are the header, two whole entries and the start of the third, so the
    // scrambling falls on counts and offsets.
    for (int k = 0; k < 4; ++k) image[random() % 96] = char(random());
    PdbDatabase db;
    if (parsePdb(image, "image", &db).ok()) {
      // Blocks and records that are accepted must not overlap or run past the image, so together
      // they cannot be larger than it.
      size_t total = db.appInfo.size() + db.sortInfo.size();
      for (const PdbRecord& r : db.records) total += r.bytes.size();
      EXPECT_LE(total, image.size());
    }
  }
}

TEST(PdbFileNames, EscapesEverythingOutsideTheSafeSet) {
  struct Case {
    std::string name;
    const char* file;
  };
  // Only a leading dot is escaped, so ".." gives "=2E." and then ".pdb". "=" is escaped because it
  // starts an escape: left alone, a name such as "x=3D" would read back as something else.
  const Case cases[] = {
      {"Orvend-Th01", "Orvend-Th01.pdb"},
      {"a_b.c-9", "a_b.c-9.pdb"},
      {".hidden", "=2Ehidden.pdb"},
      {"..", "=2E..pdb"},
      {"../../etc/passwd", "=2E.=2F..=2Fetc=2Fpasswd.pdb"},
      {"x=y", "x=3Dy.pdb"},
      {"My List", "My=20List.pdb"},
      {"caf\xE9", "caf=E9.pdb"},
      {"a\\b:c", "a=5Cb=3Ac.pdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(databaseFileName(c.name), c.file);
    std::string back;
    ASSERT_TRUE(databaseNameFromFileName(c.file, &back));
    EXPECT_EQ(back, c.name);
  }
}

TEST(PdbFileNames, OnlyCanonicalDatabaseFileNamesNameADatabase) {
  // Each database has exactly one file name. Were "=41.pdb" accepted, it and "A.pdb" would both
  // stand for "A". The limit of 31 bytes comes from the 32-byte name field, which needs room for
  // its NUL.
  const char* notDatabases[] = {
      ".Orvend-Th01.pdb.abc123.tmp",  // a temporary
      ".orvend-sync.lock",            // the lock file
      "Orvend-Th01.pdb.tmp",
      "Orvend-Th01.PDB",
      ".pdb",
      "readme.txt",
      "=41.pdb",                                 // 'A' is never escaped
      "=2f.pdb",                                 // lower-case hex is never written
      "=00.pdb",                                 // no NUL in a name
      "abc=4.pdb",                               // cut escape
      ".x.pdb",                                  // a leading dot is always escaped
      "0123456789012345678901234567890123.pdb",  // longer than 31 bytes
  };
  for (const char* file : notDatabases) {
    std::string name;
    EXPECT_FALSE(databaseNameFromFileName(file, &name)) << file;
  }
  EXPECT_TRUE(isTemporaryFileName(".Orvend-Th01.pdb.abc123.tmp"));
  EXPECT_FALSE(isTemporaryFileName("Orvend-Th01.pdb"));
}

TEST(PdbFile, ReadReportsMissingUnreadableAndDamagedFiles) {
  TempDir dir;
  PdbDatabase db;
  Result read = readPdbFile(dir.file("none.pdb"), &db);
  EXPECT_FALSE(read.ok());
  EXPECT_TRUE(read.isNotFound());
  EXPECT_NE(read.message().find("none.pdb"), std::string::npos) << read.message();

  fs::create_directory(dir.file("folder.pdb"));
  // Something that exists but is no regular file counts as damaged, not as missing, so a caller
  // can tell the two apart.
  read = readPdbFile(dir.file("folder.pdb"), &db);
  EXPECT_FALSE(read.ok());
  EXPECT_TRUE(read.isDamaged());
  EXPECT_NE(read.message().find("not a regular file"), std::string::npos) << read.message();

  writeFile(dir.file("short.pdb"), "too short");
  read = readPdbFile(dir.file("short.pdb"), &db);
  EXPECT_FALSE(read.ok());
  EXPECT_TRUE(read.isDamaged());
  EXPECT_NE(read.message().find("short.pdb: damaged database file: file is 9 bytes"),
            std::string::npos)
      << read.message();

  // A file where a folder should be: the system refuses, whoever runs the test.
  read = readPdbFile(dir.file("short.pdb/inside.pdb"), &db);
  // ENOTDIR is reported as an I/O error, apart from both "not found" and "damaged": it says
  // nothing about the file's contents.
  EXPECT_TRUE(read.isIoError());
  EXPECT_NE(read.message().find(std::strerror(ENOTDIR)), std::string::npos) << read.message();
}

TEST(PdbFile, AtomicWriteReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.file("Orvend-Th02.pdb");
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, sampleDatabase(1))));
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, sampleDatabase(4))));
  EXPECT_EQ(readFile(path), serializePdb(sampleDatabase(4)));
  std::vector<std::string> names;
  ASSERT_TRUE(testsupport::succeeded(listDatabases(dir.path(), &names)));
  EXPECT_EQ(names, std::vector<std::string>{"Orvend-Th02"});
  // Counts the raw folder entries, since listDatabases passes over temporaries and would not show
  // one left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  chmod(path.c_str(), 0640);
  ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, sampleDatabase(2))));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640)) << "the file's mode is kept";

  PdbDatabase tooLong = sampleDatabase(0);
  // 32 bytes fill the name field and leave no room for the NUL. The refused write must leave the
  // two-record file from before as it was.
  tooLong.name = std::string(32, 'n');
  EXPECT_FALSE(testsupport::writePdbFileAtomic(path, tooLong).ok());
  EXPECT_EQ(readFile(path), serializePdb(sampleDatabase(2)));
}

namespace {
// SIGKILL cannot be caught, so the child ends without running any destructor or cleanup, as in a
// crash.
void killHere() { raise(SIGKILL); }

// Runs a replacement of path by next in a child killed at point (or at a
// random moment after delayMicros when there is none).
void writeInKilledChild(const std::string& path, const PdbDatabase& next,
                        std::optional<posixio::FaultPoint> point, int delayMicros) {
  const pid_t child = fork();
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (point) {
      // Armed after the fork, so the point exists in the child alone and the parent's own writes
      // are not stopped.
      point->stop = killHere;
      posixio::armFaultPoint(*point);
    }
    testsupport::writePdbFileAtomic(path, next);
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, and
    // keeps the child from going on with the parent's tests.
    _exit(0);
  }
  // The child may have finished before the signal comes. That is harmless: its process ID stays
  // taken until it is waited for.
  if (!point) {
    usleep(useconds_t(delayMicros));
    kill(child, SIGKILL);
  }
  int status = 0;
  EXPECT_TRUE(testsupport::waitChild(child, &status, "the writer"));
}
}  // namespace

// A writer killed at any moment leaves the old file or the new one, byte for
// byte; its temporary is never a database and is cleaned away.
TEST(PdbFile, KilledWriterLeavesOldOrNewFile) {
  TempDir dir;
  const std::string path = dir.file("Orvend-Th03.pdb");
  const PdbDatabase before = sampleDatabase(2);
  // The new file is 46970 bytes against 106 for the old one, so a half-written mixture could not
  // be taken for either.
  const PdbDatabase after = sampleDatabase(3000);
  const std::string oldBytes = serializePdb(before);
  const std::string newBytes = serializePdb(after);

  using posixio::Call;
  using posixio::FaultAction;
  // becomesNew says which file must be found after the kill. Only the rename swaps them, so it is
  // true for the one stage that stops after it.
  struct Case {
    const char* when;
    posixio::FaultPoint point;
    bool becomesNew;
  };
  const Case stages[] = {
      {"temporary made", {Call::Write, ".tmp", 1, FaultAction::StopBefore}, false},
      {"temporary half written", {Call::Write, ".tmp", 1, FaultAction::StopHalfway}, false},
      {"temporary flushed", {Call::Flush, ".tmp", 1, FaultAction::StopAfter}, false},
      {"renamed", {Call::Rename, "Orvend-Th03.pdb", 1, FaultAction::StopAfter}, true}};
  for (const Case& c : stages) {
    SCOPED_TRACE(c.when);
    // Puts the old contents back, because the last stage leaves the new ones in place.
    ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, before)));
    writeInKilledChild(path, after, c.point, 0);
    EXPECT_EQ(readFile(path) == newBytes, c.becomesNew);
    EXPECT_TRUE(readFile(path) == oldBytes || readFile(path) == newBytes);
    // A killed writer can leave its temporary behind. It must not be listed as a database even
    // before the cleaning below removes it.
    std::vector<std::string> names;
    ASSERT_TRUE(testsupport::succeeded(listDatabases(dir.path(), &names)));
    EXPECT_EQ(names, std::vector<std::string>{"Orvend-Th03"});
    ASSERT_TRUE(testsupport::succeeded(removeStaleTemporaries(dir.path())));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }

  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(testsupport::succeeded(testsupport::writePdbFileAtomic(path, before)));
    // Waits 0 to 2999 microseconds. Where the kill lands depends on the machine, so either file is
    // accepted, but never a mixture.
    writeInKilledChild(path, after, std::nullopt, int(random() % 3000));
    const std::string now = readFile(path);
    EXPECT_TRUE(now == oldBytes || now == newBytes) << "round " << round;
    ASSERT_TRUE(testsupport::succeeded(removeStaleTemporaries(dir.path())));
  }
}

TEST(PdbFile, StaleTemporaryCleaningSparesEverythingElse) {
  TempDir dir;
  writeFile(dir.file(".Orvend-Th01.pdb.k3j4h5g6.tmp"), "half");
  writeFile(dir.file("Orvend-Th01.pdb"), serializePdb(sampleDatabase(1)));
  writeFile(dir.file(".orvend-sync.lock"), "");
  writeFile(dir.file("notes.tmp"), "mine");
  // Has the name of a temporary but is a folder, so the name alone must not be enough for removal.
  // "notes.tmp" is the opposite case: a plain file whose name lacks the leading dot and ".pdb"
  // part.
  fs::create_directory(dir.file(".folder.pdb.x.tmp"));
  int removed = 0;
  EXPECT_TRUE(testsupport::succeeded(removeStaleTemporaries(dir.path(), &removed)));
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(fs::exists(dir.file(".Orvend-Th01.pdb.k3j4h5g6.tmp")));
  EXPECT_TRUE(fs::exists(dir.file("Orvend-Th01.pdb")));
  EXPECT_TRUE(fs::exists(dir.file(".orvend-sync.lock")));
  EXPECT_TRUE(fs::exists(dir.file("notes.tmp")));
  EXPECT_TRUE(fs::exists(dir.file(".folder.pdb.x.tmp")));
}

TEST(PalmTime, SourceDateEpochPinsTheClock) {
  setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
  EXPECT_EQ(palmNow(), 1000000000u + kPalmEpochOffset);
  // A value that is not a number is ignored, and the real clock is used. The 5 seconds allow for
  // time passing between the two readings.
  setenv("SOURCE_DATE_EPOCH", "soon", 1);
  const uint64_t now = uint64_t(time(nullptr)) + kPalmEpochOffset;
  EXPECT_NEAR(double(palmNow()), double(now), 5.0);
  // Clears the variable for the whole process, so that tests running later are not affected, and
  // checks that the clock also works without it.
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_NEAR(double(palmNow()), double(now), 5.0);
}
