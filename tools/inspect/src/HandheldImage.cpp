/*
 * Fills a HandheldImage with up to five databases, from a folder or from single files, and holds
 * the fixed table that names them. The folder route reads the files as one set, finds each by its
 * file name and then checks the name in its header; the other route goes by the header's name
 * alone. In both, a good database moves into the slot that its Table value indexes, while a bad
 * one adds a line to errors and makes the result false, and the loop goes on to the next.
 */
#include "inspect/HandheldImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "codepage/CodePage.h"
#include "handheld/HandheldDatabases.h"
#include "pdbstore/HandheldCommit.h"
#include "posixio/FailureText.h"
#include "posixio/PosixIo.h"

namespace inspect {
namespace {

// The conduit's own table of its databases, in the same order as Table.
constexpr ExpectedDatabase expectedAt(Table table) {
  const auto& db = orvend::kHandheldDatabases[static_cast<size_t>(table)];
  return {table, db.name, db.type};
}

// Each entry's position must equal its Table value, because expectedDatabase indexes this array by
// that value; with two entries swapped it would return the other table's name and type.
const std::array<ExpectedDatabase, kTableCount> kDatabases = {{
    expectedAt(Table::Models),
    expectedAt(Table::Pages),
    expectedAt(Table::Variables),
    expectedAt(Table::MatrixRows),
    expectedAt(Table::ValueItems),
}};

// The match is exact, case included. The result points into kDatabases, so it stays valid for the
// caller; nullptr means that the name is none of the five.
const ExpectedDatabase* findByName(const std::string& name) {
  for (const auto& d : kDatabases)
    if (name == d.name) return &d;
  return nullptr;
}

}  // namespace

const std::array<ExpectedDatabase, kTableCount>& expectedDatabases() { return kDatabases; }

uint32_t expectedCreator() { return orvend::kOrvendCreator; }

const ExpectedDatabase& expectedDatabase(Table table) {
  return kDatabases[static_cast<size_t>(table)];
}

std::string databaseStateText(const HandheldImage& image, Table table) {
  // A loaded database comes first, then a recorded read failure; only when there is neither does
  // fromFolder tell a missing database from a file that was not given.
  if (const LoadedDatabase* loaded = image.database(table)) {
    const size_t count = loaded->db.records.size();
    return std::to_string(count) + (count == 1 ? " record" : " records");
  }
  if (!image.unreadableCause(table).empty()) return "unreadable";
  return image.fromFolder ? "missing" : "";
}

bool loadHandheldFolder(const std::string& folder, HandheldImage* image) {
  std::vector<std::string>* errors = &image->errors;
  image->fromFolder = true;
  image->source = folder;
  if (!posixio::isFolder(folder)) {
    errors->push_back(folder + ": not a handheld folder (no such directory)");
    return false;
  }
  // Trailing slashes go, so "hh//" gives paths that start with "hh/". The size check keeps the
  // root folder "/" from becoming an empty name.
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A sync may commit while we read: what is read is one set, the one that
  // was current before or after, never some of each.
  std::vector<std::string> names;
  for (const auto& expected : kDatabases)
    names.push_back(pdbstore::databaseFileName(expected.name));
  std::vector<pdbstore::SetFile> files;
  // When the set as a whole cannot be read, the function ends here with that one cause and fills
  // no slot.
  if (const pdbstore::Result read = pdbstore::readAsOneSet(
          dir, names, &files, &image->interruptedHotSync, &image->interruptedNotice);
      !read.ok()) {
    errors->push_back(read.message());
    return false;
  }
  bool ok = true;
  for (const auto& expected : kDatabases) {
    const std::string fileName = pdbstore::databaseFileName(expected.name);
    const auto file = std::find_if(files.begin(), files.end(), [&](const pdbstore::SetFile& f) {
      return f.fileName == fileName;
    });
    const std::string path = dir + "/" + fileName;
    if (file == files.end() || !file->present) {
      // A link that leads nowhere is no missing database: a sync takes it
      // as a damaged one.
      struct stat st;
      if (posixio::statLink(path, &st).ok()) {
        const std::string cause = path + ": is a symbolic link to nothing (its target is missing)";
        image->unreadable[static_cast<size_t>(expected.table)] = cause;
        errors->push_back(cause);
        ok = false;
      }
      continue;
    }
    LoadedDatabase loaded{path, {}};
    std::string cause = file->error;
    // Parsing is tried only when reading gave no error, and the name is compared only when parsing
    // gave none, so cause keeps the first failure. An empty message counts as success.
    if (cause.empty()) cause = pdbstore::parsePdb(file->bytes, file->path, &loaded.db).message();
    // The file of one database holding another is damaged for a sync too.
    if (cause.empty() && loaded.db.name != expected.name) {
      cause = path + ": holds the database " + pdbstore::shownDatabaseName(loaded.db.name) +
              ", not \"" + expected.name + "\"";
    }
    if (!file->error.empty() || !cause.empty()) {
      image->unreadable[static_cast<size_t>(expected.table)] = cause;
      errors->push_back(cause);
      ok = false;
      continue;
    }
    image->databases[static_cast<size_t>(expected.table)] = std::move(loaded);
  }
  return ok;
}

bool loadDatabaseFiles(const std::vector<std::string>& paths, HandheldImage* image) {
  std::vector<std::string>* errors = &image->errors;
  image->fromFolder = false;
  image->source.clear();
  bool ok = true;
  for (const auto& path : paths) {
    if (!image->source.empty()) image->source += ", ";
    image->source += path;
    LoadedDatabase loaded{path, {}};
    if (const pdbstore::Result read = pdbstore::readPdbFile(path, &loaded.db); !read.ok()) {
      errors->push_back(read.message());
      ok = false;
      continue;
    }
    const ExpectedDatabase* expected = findByName(loaded.db.name);
    if (!expected) {
      errors->push_back(path + ": holds the database \"" + codepage::ansiToUtf8(loaded.db.name) +
                        "\", which is not one of Orvend-Th01, -Th02, -Th03, -Th05, -Th06");
      ok = false;
      continue;
    }
    auto& slot = image->databases[static_cast<size_t>(expected->table)];
    // The first file given for a database keeps the slot. A later one is refused, and its message
    // names the path that came first.
    if (slot) {
      errors->push_back(path + ": " + expected->name + " is already given as " + slot->path);
      ok = false;
      continue;
    }
    slot = std::move(loaded);
  }
  return ok;
}

}  // namespace inspect
