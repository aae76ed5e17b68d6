// hotsync show: the header and records of a .pdb file, or of every .pdb file
// in a handheld folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Commands.h"
#include "SyncLog.h"
#include "codepage/CodePage.h"
#include "pdbstore/HandheldCommit.h"
#include "pdbstore/PdbFile.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

// The bytes as hex pairs: perLine to a line (each further line starting
// with indent) and separated by blanks; perLine 0 gives one unbroken string.
std::string hexBytes(const std::string& bytes, size_t perLine, const std::string& indent) {
  std::string out;
  char digits[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && perLine != 0) out += (i % perLine == 0) ? "\n" + indent : " ";
    std::snprintf(digits, sizeof digits, "%02x", unsigned(uint8_t(bytes[i])));
    out += digits;
  }
  return out;
}

// A Palm date (seconds since 1904, UTC) in the given strftime format.
// REQUIRES: seconds != 0 (0 means never).
std::string formatPalmDate(uint32_t seconds, const char* format) {
  std::time_t unix = std::time_t(int64_t(seconds) - int64_t(pdbstore::kPalmEpochOffset));
  std::tm parts{};
  gmtime_r(&unix, &parts);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

std::string palmDate(uint32_t seconds) {
  return seconds == 0 ? "never" : formatPalmDate(seconds, "%Y-%m-%d %H:%M:%S UTC");
}

// The date as ISO 8601 in UTC ("2026-12-22T07:05:00Z"), or null for never.
nlohmann::ordered_json isoDate(uint32_t seconds) {
  if (seconds == 0) return nullptr;
  return formatPalmDate(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

std::string hex(uint32_t value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", width, value);
  return text;
}

std::string databaseText(const std::string& path, const pdbstore::PdbDatabase& db) {
  std::ostringstream out;
  out << path << "\n"
      << "  name:         " << codepage::ansiToUtf8(db.name) << "\n"
      << "  type:         " << pdbstore::fourCharText(db.type)
      << "  creator: " << pdbstore::fourCharText(db.creator) << "\n"
      << "  attributes:   " << hex(db.attributes, 4) << "  version: " << db.version << "\n"
      << "  created:      " << palmDate(db.creationDate) << "\n"
      << "  modified:     " << palmDate(db.modificationDate) << "\n"
      << "  backed up:    " << palmDate(db.backupDate) << "\n"
      << "  modification: " << db.modificationNumber << "  unique ID seed: " << db.uniqueIdSeed
      << "\n"
      << "  records:      " << db.records.size() << "\n";
  for (size_t i = 0; i < db.records.size(); ++i) {
    const pdbstore::PdbRecord& r = db.records[i];
    out << "  #" << i << "  id " << hex(r.uniqueId, 6) << "  attributes " << hex(r.attributes, 2)
        << "  length " << r.bytes.size() << "\n";
    if (!r.bytes.empty()) out << "      " << hexBytes(r.bytes, 16, "      ") << "\n";
  }
  return out.str();
}

nlohmann::ordered_json databaseJson(const std::string& path, const pdbstore::PdbDatabase& db) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (size_t i = 0; i < db.records.size(); ++i) {
    const pdbstore::PdbRecord& r = db.records[i];
    records.push_back({{"index", i},
                       {"uniqueId", r.uniqueId},
                       {"attributes", r.attributes},
                       {"length", r.bytes.size()},
                       {"hex", hexBytes(r.bytes, 0, "")}});
  }
  return {{"file", path},
          {"name", codepage::ansiToUtf8(db.name)},
          {"type", pdbstore::fourCharText(db.type)},
          {"creator", pdbstore::fourCharText(db.creator)},
          {"attributes", db.attributes},
          {"version", db.version},
          {"creationDate", db.creationDate},
          {"created", isoDate(db.creationDate)},
          {"modificationDate", db.modificationDate},
          {"modified", isoDate(db.modificationDate)},
          {"backupDate", db.backupDate},
          {"backedUp", isoDate(db.backupDate)},
          {"modificationNumber", db.modificationNumber},
          {"uniqueIdSeed", db.uniqueIdSeed},
          {"records", records}};
}

// The databases shown, as text or, for --json, gathered into one document.
class ShownDatabases {
 public:
  explicit ShownDatabases(bool json) : json_(json) {}
  void add(const std::string& path, const pdbstore::PdbDatabase& db) {
    if (json_) {
      databases_.push_back(databaseJson(path, db));
    } else {
      std::cout << databaseText(path, db);
    }
  }
  // The document, once every database is in it.
  void finish(bool interrupted) {
    if (!json_) return;
    const nlohmann::ordered_json doc = {{"format", kShowFormat},
                                        {"interruptedHotSync", interrupted},
                                        {"databases", databases_}};
    std::cout << dumpJson(doc);
  }

 private:
  bool json_;
  nlohmann::ordered_json databases_ = nlohmann::ordered_json::array();
};

// Nothing could be shown: says why, and with --json as a document too.
int showFailure(bool json, const std::string& message) {
  printError(message);
  if (json) std::cout << dumpJson(errorJson("hotsync", message, kExitFailed));
  return kExitFailed;
}

// Shows every database of a handheld folder as one set: the one current
// before or after a commit that runs meanwhile, and, when a HotSync was
// interrupted there, the set that stays current until the next one.
int showFolder(const std::string& path, bool json) {
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::vector<pdbstore::SetFile> files;
  bool interrupted = false;
  std::string error, notice;
  if (!pdbstore::readAsOneSet(dir, {}, &files, &interrupted, &error, &notice)) {
    return showFailure(json, error);
  }
  if (interrupted) printError(notice);
  if (files.empty()) return showFailure(json, "no .pdb files in " + path);
  int exitCode = kExitOk;
  ShownDatabases shown(json);
  for (const pdbstore::SetFile& file : files) {
    // Shown under its own name, also while its content waits in a staged file.
    const std::string name = dir + "/" + file.fileName;
    pdbstore::PdbDatabase db;
    std::string cause = file.error;
    if (cause.empty() && !pdbstore::parsePdb(file.bytes, &db, &cause))
      cause = file.path + ": damaged database file: " + cause;
    if (!file.error.empty() || !cause.empty()) {
      printError(cause);
      exitCode = kExitFailed;
      continue;
    }
    shown.add(name, db);
  }
  shown.finish(interrupted);
  return exitCode;
}

}  // namespace

int runShow(const std::string& path, bool json) {
  struct stat st;
  if (posixio::isFolder(path)) return showFolder(path, json);
  if (!posixio::statFile(path, &st).ok()) return showFailure(json, "no such file or folder: " + path);
  pdbstore::PdbDatabase db;
  if (const pdbstore::Result read = pdbstore::readPdbFile(path, &db); !read.ok()) {
    return showFailure(json, read.message());
  }
  ShownDatabases shown(json);
  shown.add(path, db);
  shown.finish(false);
  return kExitOk;
}

}  // namespace host
