// What a dry run would change on the handheld, found before its session
// drops what the conduits wrote: each database they wrote, its records now
// and after, and, for the model conduit's databases, the models it would
// add, remove and change, by number and title.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "SyncLog.h"

namespace host {

// One database a conduit wrote. Records are compared by content (their
// attributes and bytes), not by unique ID, which every rewrite renews.
struct DatabaseChange {
  std::string name;           // UTF-8
  bool existsNow = false;     // the handheld holds it now
  std::string unreadableNow;  // why the handheld's file of it cannot be read, if so
  uint32_t recordsNow = 0;
  uint32_t records = 0;  // as the sync would leave it
  uint32_t added = 0;    // records it would hold that it does not hold now
  uint32_t removed = 0;  // records it holds now that it would not hold
  uint32_t unchanged = 0;
};

// One part of a changed model that differs, as rsync's itemized changes
// name them: "title", "description", "author", "date", "outcome", "mse",
// "showCI", "coefficients", "pages", "matrix"; "variable" with its number
// and name, and whether it was "added", "removed" or "changed" (then the
// fields: "name", "page", "type", "input", "default", "dummy",
// "valueList"); "records" when only what no field shows differs (the
// records' order or attributes).
struct ModelPartChange {
  std::string part;
  uint16_t variable = 0;  // "variable": its number
  std::string name;       // "variable": its name (UTF-8), as after the sync
  std::string change;     // "variable": "added", "removed" or "changed"
  std::vector<std::string> fields;  // "variable", "changed": the fields that differ
};

struct ModelChange {
  uint16_t number = 0;
  std::string title;     // UTF-8: as the sync would leave it, or now for a removed model
  std::string titleNow;  // a changed model's title now, when it differs
  std::vector<ModelPartChange> parts;  // a changed model's, in the order above
};

// A model is the same model when it keeps its number; it is changed when
// any of its records (its Orvend-Th01 entry, pages, variables, value lists,
// matrix rows) would differ.
struct ModelChanges {
  std::vector<ModelChange> added, removed, changed;  // by number
  size_t unchanged = 0;
};

struct DryRunChanges {
  std::vector<DatabaseChange> databases;  // in name order
  // When a database of the model conduit's was written.
  std::optional<ModelChanges> models;
};

// Compares what the running session would leave on the handheld with what
// the handheld holds. REQUIRES: syncmgr::sessionActive(), before the
// session ends.
DryRunChanges reviewSessionChanges(const std::string& handheldDir);

// The lines a dry run prints after the log, each "[dry run] ...". discarded:
// why the sync would keep nothing (then changes are not told), or empty.
std::string renderDryRunText(const DryRunChanges& changes, const std::string& discarded);

// The dry run's JSON document: the sync record's members under
// kDryRunFormat, then "changes" (null when the sync would keep nothing).
nlohmann::ordered_json dryRunJson(const SyncRecord& record, const DryRunChanges& changes);

}  // namespace host
