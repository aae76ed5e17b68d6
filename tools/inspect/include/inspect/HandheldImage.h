// The five Orvend databases of a handheld, as read from a handheld folder or
// from .pdb files named one by one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdbstore/PdbFile.h"

namespace inspect {

// The five tables, in the order in which the conduit writes them.
enum class Table : uint8_t { Models, Pages, Variables, MatrixRows, ValueItems };
constexpr size_t kTableCount = 5;

struct ExpectedDatabase {
  Table table;
  const char* name;  // "Orvend-Th01"
  uint32_t type;     // 'Th01'
};

// The five databases in table order; all have the creator 'Orvd'.
const std::array<ExpectedDatabase, kTableCount>& expectedDatabases();
uint32_t expectedCreator();
const ExpectedDatabase& expectedDatabase(Table table);

using pdbstore::fourCharText;

struct LoadedDatabase {
  std::string path;
  pdbstore::PdbDatabase db;
};

struct HandheldImage {
  // True when read from a folder: then a database that is not there is
  // missing. From single files, only the databases given are looked at.
  bool fromFolder = false;
  std::string source;  // the folder, or the files joined with ", "
  // From a folder: a HotSync was interrupted there; the databases are the
  // set that is current meanwhile, and the notice says whether the next one
  // finishes it or what to do (pdbstore::FolderView).
  bool interruptedHotSync = false;
  std::string interruptedNotice;
  std::array<std::optional<LoadedDatabase>, kTableCount> databases;
  // From a folder: why a database whose file is there could not be read
  // (empty when it was read or is not there).
  std::array<std::string, kTableCount> unreadable;
  // Inputs that could not be read or used, one line each, naming the file.
  std::vector<std::string> errors;

  const LoadedDatabase* database(Table t) const {
    const auto& d = databases[static_cast<size_t>(t)];
    return d ? &*d : nullptr;
  }
  const std::string& unreadableCause(Table t) const { return unreadable[static_cast<size_t>(t)]; }
};

// A database's line in a text report: "<n> records", "unreadable", or
// "missing" when read from a folder; "" for a file that was not given.
std::string databaseStateText(const HandheldImage& image, Table table);

// Reads the five databases of folder by their file names, as one set even
// while a sync commits, and tells an interrupted HotSync. A database whose
// file does not exist is left empty. Returns false, with one line per cause
// in image->errors, when the folder or a file in it cannot be read or parsed;
// whatever could be read is still in *image.
bool loadHandheldFolder(const std::string& folder, HandheldImage* image);

// Reads each file and places it by the database name in its header. Returns
// false, with image->errors, for a file that cannot be read or parsed, one
// that is not an Orvend database, or a database given twice.
bool loadDatabaseFiles(const std::vector<std::string>& paths, HandheldImage* image);

}  // namespace inspect
