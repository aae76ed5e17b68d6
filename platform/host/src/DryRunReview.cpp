/*
 * Works out what a sync would change on the handheld by comparing the saved databases as they are
 * now with their state after the session, and puts the result into text or JSON.
 * reviewSessionChanges reads the two states into two maps keyed by database name, counts the
 * records that differ, and compares whole models only when a model database was saved. The
 * counting has to come first, because the model comparison moves databases out of those maps. The
 * two renderers work from the finished DryRunChanges.
 */
#include "DryRunReview.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "codepage/CodePage.h"
#include "inspect/HandheldImage.h"
#include "inspect/Inspection.h"
#include "pdbstore/PdbFile.h"
#include "syncmgr/HostSession.h"
#include "syncmgr/SyncResults.h"

namespace host {
namespace {

constexpr char kLinePrefix[] = "[dry run] ";

// A record as compared: its attributes and its bytes (a view: the records
// outlive the comparison).
struct RecordKey {
  uint8_t attributes;
  std::string_view bytes;
  bool operator==(const RecordKey&) const = default;
};
struct RecordKeyHash {
  size_t operator()(const RecordKey& key) const {
    // Mixing in the attributes spreads records that have the same bytes but different attributes.
    // A collision does no harm, since operator== compares both fields.
    return std::hash<std::string_view>()(key.bytes) * 31 + key.attributes;
  }
};
RecordKey recordKey(const pdbstore::PdbRecord& record) { return {record.attributes, record.bytes}; }

// A database as readSessionDatabase gave it.
struct ReadDatabase {
  // 0 means db is filled, SYNCERR_FILE_NOT_FOUND means there is no such database, and any other
  // code means it is there but could not be read, with the reason in error.
  int32_t rc = 0;
  std::string error;
  pdbstore::PdbDatabase db;
};
using Reads = std::map<std::string, ReadDatabase>;  // by database name

// The database in state, read once for every use.
ReadDatabase& readOnce(const std::string& name, syncmgr::DatabaseState state, Reads* reads) {
  // try_emplace leaves an entry that is already there alone, so a failed read is remembered too
  // and not tried again. References into a std::map stay valid as more names are added, so callers
  // may hold on to the result.
  auto [it, added] = reads->try_emplace(name);
  if (added)
    it->second.rc = syncmgr::readSessionDatabase(name, state, &it->second.db, &it->second.error);
  return it->second;
}

// Matches records by content, whatever their position, so a changed record counts as one removed
// and one added. For example, with A, A, B now and A, B, C after, A and B match (unchanged 2), C
// is new (added 1), and removed is 3 - 2 = 1.
DatabaseChange compareDatabase(const std::string& name, const ReadDatabase& now,
                               const ReadDatabase& after) {
  DatabaseChange change;
  change.name = codepage::ansiToUtf8(name);
  // A database that is there but unreadable still counts as existing.
  change.existsNow = now.rc != SYNCERR_FILE_NOT_FOUND;
  if (now.rc != 0 && change.existsNow) change.unreadableNow = now.error;
  // A saved image always reads back; nothing to count otherwise.
  const std::vector<pdbstore::PdbRecord> none;
  // Both branches are const vectors, so this binds a reference and copies nothing. The keys in
  // held view the bytes of these records, which must stay in place until the counting ends.
  const auto& nowRecords = now.rc == 0 ? now.db.records : none;
  const auto& afterRecords = after.rc == 0 ? after.db.records : none;
  change.recordsNow = uint32_t(nowRecords.size());
  change.records = uint32_t(afterRecords.size());
  std::unordered_map<RecordKey, uint32_t, RecordKeyHash> held;
  for (const pdbstore::PdbRecord& record : nowRecords) ++held[recordKey(record)];
  for (const pdbstore::PdbRecord& record : afterRecords) {
    auto it = held.find(recordKey(record));
    if (it != held.end() && it->second > 0) {
      // Using up one held copy per match pairs duplicates one for one: two equal records now and
      // three after give two unchanged and one added.
      --it->second;
      ++change.unchanged;
    } else {
      ++change.added;
    }
  }
  // This cannot go below zero, since a record counts as unchanged only by using up one of the held
  // ones.
  change.removed = change.recordsNow - change.unchanged;
  return change;
}

// The five model databases in one state, as the inspector reads a folder;
// takes them out of *reads.
inspect::HandheldImage modelImage(const std::string& handheldDir, syncmgr::DatabaseState state,
                                  Reads* reads) {
  inspect::HandheldImage image;
  image.fromFolder = true;
  image.source = handheldDir;
  for (const inspect::ExpectedDatabase& expected : inspect::expectedDatabases()) {
    const size_t table = static_cast<size_t>(expected.table);
    // Databases the session saved are already in *reads. The others are read here for the first
    // time, because a model needs all its tables even when the sync wrote only one of them.
    ReadDatabase& read = readOnce(expected.name, state, reads);
    if (read.rc == 0) {
      // The move empties the entry in *reads but leaves its rc at 0, so a later use of that entry
      // would take it for a readable database with no content.
      image.databases[table] = inspect::LoadedDatabase{
          handheldDir + "/" + pdbstore::databaseFileName(expected.name), std::move(read.db)};
    } else if (read.rc != SYNCERR_FILE_NOT_FOUND) {
      // A database that does not exist gets neither a loaded entry nor an error text.
      image.unreadable[table] = read.error;
    }
  }
  return image;
}

struct ModelContent {
  // Points into an Inspection, which has to outlive this.
  const inspect::InspectedModel* model = nullptr;
  std::string records;  // the bytes of all its records
};

// Each model's records, by number; the models stay in inspection.
std::map<uint16_t, ModelContent> modelContents(const inspect::HandheldImage& image,
                                               const inspect::Inspection& inspection) {
  auto recordOf = [&image](inspect::Table table, size_t index) -> std::string {
    // A database that was not loaded, or an index past its end, adds nothing to the bytes.
    const inspect::LoadedDatabase* db = image.database(table);
    if (db == nullptr || index >= db->db.records.size()) return "";
    // For example, the records "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc";
    // without the lengths both would be "abc".
    const std::string& bytes = db->db.records[index].bytes;
    // Each record with its length, so that no two sets of records run together alike.
    return std::to_string(bytes.size()) + ":" + bytes;
  };
  std::map<uint16_t, ModelContent> contents;
  for (const inspect::InspectedModel& model : inspection.models) {
    ModelContent& content = contents[model.model.modelNumber];
    // If a model number occurs twice, the first model is the one described, but the records of
    // both go into the bytes, so a change in either is noticed.
    if (content.model == nullptr) content.model = &model;
    std::string& bytes = content.records;
    if (model.record) bytes += recordOf(inspect::Table::Models, *model.record);
    // The bars keep the groups apart: a record that leaves one group and turns up in the next
    // still changes the string.
    bytes += "|";
    for (size_t index : model.pageRecords) bytes += recordOf(inspect::Table::Pages, index);
    bytes += "|";
    for (const inspect::InspectedVariable& variable : model.variables) {
      bytes += recordOf(inspect::Table::Variables, variable.record);
      for (size_t index : variable.itemRecords)
        bytes += recordOf(inspect::Table::ValueItems, index);
    }
    bytes += "|";
    for (size_t index : model.rowRecords) bytes += recordOf(inspect::Table::MatrixRows, index);
  }
  return contents;
}

std::string titleOf(const ModelContent& content) {
  // A model without a title reads the same as one with an empty title. content.model is set for
  // every entry that modelContents makes.
  return codepage::ansiToUtf8(content.model->model.title.value_or(""));
}

// The texts of numbered records (pages, matrix rows), in record order.
std::vector<std::pair<uint16_t, orvend::Text>> numbered(const std::vector<orvend::NumberedText>& list) {
  // Reducing the items to pairs of number and text lets two lists be compared with a plain !=.
  std::vector<std::pair<uint16_t, orvend::Text>> texts;
  for (const orvend::NumberedText& item : list) texts.emplace_back(item.number, item.text);
  return texts;
}

std::vector<std::pair<std::string, std::string>> valueList(const inspect::InspectedVariable& v) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const orvend::ValueItem& item : v.items) {
    // A missing code or label compares equal to an empty one.
    items.emplace_back(item.code.value_or(""), item.label.value_or(""));
  }
  return items;
}

// The fields of a variable that differ.
std::vector<std::string> variableFields(const inspect::InspectedVariable& now,
                                        const inspect::InspectedVariable& after) {
  // a is the handheld's side and b the side after the sync, here and in modelParts.
  const orvend::VariableRecord& a = now.variable;
  const orvend::VariableRecord& b = after.variable;
  std::vector<std::string> fields;
  if (a.name != b.name) fields.push_back("name");
  if (a.page != b.page) fields.push_back("page");
  if (a.kind != b.kind) fields.push_back("type");
  if (a.inputStyle != b.inputStyle) fields.push_back("input");
  if (a.defaultValue != b.defaultValue) fields.push_back("default");
  // Both members are reported under the one name, so a change in either or both gives a single
  // entry.
  if (a.dummy != b.dummy || a.extraText != b.extraText) fields.push_back("dummy");
  // Pointing to another list counts as a change even when the items are the same, and so do
  // changed items under the same list ID.
  if (a.valueListId != b.valueListId || valueList(now) != valueList(after)) {
    fields.push_back("valueList");
  }
  return fields;
}

// What differs between a model as the handheld holds it and as the sync
// would leave it.
std::vector<ModelPartChange> modelParts(const inspect::InspectedModel& now,
                                        const inspect::InspectedModel& after) {
  std::vector<ModelPartChange> parts;
  auto part = [&parts](bool differs, const char* name) {
    // These parts carry just their name; the variable number stays 0 and the other fields empty.
    if (differs) parts.push_back({name, 0, "", "", {}});
  };
  const orvend::ModelRecord& a = now.model;
  const orvend::ModelRecord& b = after.model;
  part(a.title != b.title, "title");
  part(a.description != b.description, "description");
  part(a.author != b.author, "author");
  part(a.date != b.date, "date");
  part(a.outcome != b.outcome, "outcome");
  part(a.mse != b.mse, "mse");
  part(a.showCI != b.showCI, "showCI");
  part(a.betas != b.betas, "coefficients");
  // The count stored in the model record can differ while the page texts are equal, so both are
  // compared.
  part(a.pageCount != b.pageCount || numbered(now.pages) != numbered(after.pages), "pages");
  part(numbered(now.matrixRows) != numbered(after.matrixRows), "matrix");
  // Variables are paired by number, not by position, so a mere change of order is not reported as
  // variables added and removed. If a number occurs twice, emplace keeps the first.
  std::map<uint16_t, const inspect::InspectedVariable*> nowVars, afterVars;
  for (const auto& v : now.variables) nowVars.emplace(v.variable.variableNumber, &v);
  for (const auto& v : after.variables) afterVars.emplace(v.variable.variableNumber, &v);
  // Collecting the added, changed and removed variables in one map lists them together in order of
  // number, instead of all removed ones at the end.
  std::map<uint16_t, ModelPartChange> variables;
  for (const auto& [number, v] : afterVars) {
    const auto held = nowVars.find(number);
    // Starts out as "added" and becomes "changed" when the handheld already has the number. A
    // variable with no differing field is left out.
    ModelPartChange change{"variable", number, codepage::ansiToUtf8(v->variable.name.value_or("")),
                           "added", {}};
    if (held != nowVars.end()) {
      change.fields = variableFields(*held->second, *v);
      if (change.fields.empty()) continue;
      change.change = "changed";
    }
    variables.emplace(number, std::move(change));
  }
  for (const auto& [number, v] : nowVars) {
    if (afterVars.count(number) == 0) {
      variables.emplace(number, ModelPartChange{"variable", number,
                                                codepage::ansiToUtf8(v->variable.name.value_or("")),
                                                "removed", {}});
    }
  }
  for (auto& [number, change] : variables) parts.push_back(std::move(change));
  // The caller comes here only when the record bytes differ. If none of the comparisons above
  // found a difference, this entry says so in general terms, so that a changed model is never
  // listed without a part.
  part(parts.empty(), "records");
  return parts;
}

ModelChanges compareModels(const std::string& handheldDir, Reads* nowReads, Reads* afterReads) {
  const inspect::HandheldImage nowImage =
      modelImage(handheldDir, syncmgr::DatabaseState::OnHandheld, nowReads);
  const inspect::HandheldImage afterImage =
      modelImage(handheldDir, syncmgr::DatabaseState::AfterSession, afterReads);
  // Both inspections must live until the end of the function, since the maps made from them point
  // to their models.
  const inspect::Inspection nowInspection = inspect::inspectHandheld(nowImage);
  const inspect::Inspection afterInspection = inspect::inspectHandheld(afterImage);
  const auto now = modelContents(nowImage, nowInspection);
  const auto after = modelContents(afterImage, afterInspection);
  ModelChanges changes;
  for (const auto& [number, content] : after) {
    const auto held = now.find(number);
    ModelChange change{number, titleOf(content), "", {}};
    if (held == now.end()) {
      // Models are paired by number alone, so one that gets a new number shows up as removed under
      // the old and added under the new.
      changes.added.push_back(change);
    } else if (held->second.records != content.records) {
      // titleNow is filled only when the title changes; modelText and modelsJson leave it out when
      // it is empty.
      if (titleOf(held->second) != change.title) change.titleNow = titleOf(held->second);
      change.parts = modelParts(*held->second.model, *content.model);
      changes.changed.push_back(change);
    } else {
      ++changes.unchanged;
    }
  }
  for (const auto& [number, content] : now) {
    // The loop above goes through the models after the sync, so those that exist only on the
    // handheld now have to be found separately.
    if (after.count(number) == 0) changes.removed.push_back({number, titleOf(content), "", {}});
  }
  return changes;
}

bool isModelDatabase(const std::string& name) {
  const auto& expected = inspect::expectedDatabases();
  return std::any_of(expected.begin(), expected.end(),
                     [&name](const inspect::ExpectedDatabase& db) { return name == db.name; });
}

std::string records(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string databaseLine(const DatabaseChange& db) {
  std::string line = db.name + ": ";
  // This case comes first because the counts mean little here: nothing could be read, so
  // recordsNow is 0 and every record counts as added.
  if (!db.unreadableNow.empty()) {
    return line + "would hold " + records(db.records) +
           "; what the handheld holds now cannot be read (" + db.unreadableNow + ")";
  }
  if (!db.existsNow) return line + "would be made, with " + records(db.records);
  // Records that only changed places also end up here, since the counts ignore order.
  if (db.added == 0 && db.removed == 0) return line + "unchanged, " + records(db.records);
  // With A, A, B now and A, B, C after, this reads "would hold 3 records, holds 3 now (1 added, 1
  // removed, 2 unchanged)".
  return line + "would hold " + records(db.records) + ", holds " + std::to_string(db.recordsNow) +
         " now (" + std::to_string(db.added) + " added, " + std::to_string(db.removed) +
         " removed, " + std::to_string(db.unchanged) + " unchanged)";
}

std::string modelText(const ModelChange& model) {
  std::string text = "model " + std::to_string(model.number) + " \"" + model.title + "\"";
  if (!model.titleNow.empty()) text += " (on the handheld now: \"" + model.titleNow + "\")";
  return text;
}

// "variable 3 "Age" (default, valueList)", "variable 7 "Sex" added", "title".
std::string partText(const ModelPartChange& part) {
  if (part.part != "variable") return part.part;
  std::string text = "variable " + std::to_string(part.variable) + " \"" + part.name + "\"";
  // Added and removed variables have no field list, so the word itself ends the text.
  if (part.change != "changed") return text + " " + part.change;
  std::string fields;
  for (const std::string& field : part.fields) fields += (fields.empty() ? "" : ", ") + field;
  return text + " (" + fields + ")";
}

nlohmann::ordered_json partsJson(const std::vector<ModelPartChange>& parts) {
  // Starting from an array makes an empty list come out as [] and not as null; modelsJson does the
  // same.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ModelPartChange& part : parts) {
    nlohmann::ordered_json item{{"part", part.part}};
    if (part.part == "variable") {
      item["variable"] = part.variable;
      item["name"] = part.name;
      item["change"] = part.change;
      item["fields"] = part.fields;
    }
    list.push_back(item);
  }
  return list;
}

nlohmann::ordered_json modelsJson(const std::vector<ModelChange>& models, bool withParts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ModelChange& model : models) {
    nlohmann::ordered_json item{{"number", model.number}, {"title", model.title}};
    if (!model.titleNow.empty()) item["titleNow"] = model.titleNow;
    // Parts are asked for only with changed models. For added and removed ones the key is absent,
    // not empty.
    if (withParts) item["parts"] = partsJson(model.parts);
    list.push_back(item);
  }
  return list;
}

}  // namespace

DryRunChanges reviewSessionChanges(const std::string& handheldDir) {
  DryRunChanges changes;
  bool modelsWritten = false;
  // Two maps, because the same database name is read once in each state.
  Reads now, after;
  // Only databases the session saved are listed, so one the sync left alone does not appear in the
  // result at all.
  for (const std::string& name : syncmgr::savedDatabaseNames()) {
    changes.databases.push_back(
        compareDatabase(name, readOnce(name, syncmgr::DatabaseState::OnHandheld, &now),
                        readOnce(name, syncmgr::DatabaseState::AfterSession, &after)));
    modelsWritten = modelsWritten || isModelDatabase(name);
  }
  // This must follow the loop: compareModels moves the model databases out of both maps, and
  // compareDatabase would then count no records in them. When no model database was saved, models
  // stays unset, which gives no "models:" line in the text and null in the JSON.
  if (modelsWritten) changes.models = compareModels(handheldDir, &now, &after);
  return changes;
}

std::string renderDryRunText(const DryRunChanges& changes, const std::string& discarded) {
  std::string text = std::string(kLinePrefix) +
                     "nothing was written: the handheld, HotSync.log, the sync history and the "
                     "preferences are as they were\n";
  // A discarded sync keeps nothing, so its reason is printed in place of any database or model
  // lines.
  if (!discarded.empty()) {
    return text + kLinePrefix +
           "a HotSync would change nothing on the handheld either: " + discarded + "\n";
  }
  if (changes.databases.empty()) {
    return text + kLinePrefix + "a HotSync would change no database on the handheld\n";
  }
  for (const DatabaseChange& db : changes.databases) text += kLinePrefix + databaseLine(db) + "\n";
  if (const auto& models = changes.models) {
    text += std::string(kLinePrefix) + "models: " + std::to_string(models->added.size()) +
            " added, " + std::to_string(models->removed.size()) + " removed, " +
            std::to_string(models->changed.size()) + " changed, " +
            std::to_string(models->unchanged) + " unchanged\n";
    // Pointers to the lists avoid copying them, and the array fixes the order in which the groups
    // are printed.
    const std::pair<const char*, const std::vector<ModelChange>*> groups[] = {
        {"added", &models->added}, {"removed", &models->removed}, {"changed", &models->changed}};
    for (const auto& [word, list] : groups) {
      for (const ModelChange& model : *list) {
        text += std::string(kLinePrefix) + "  " + word + ": " + modelText(model) + "\n";
        // What differs, one part a line, as rsync itemizes a change.
        for (const ModelPartChange& part : model.parts) {
          text += std::string(kLinePrefix) + "    " + partText(part) + "\n";
        }
      }
    }
  }
  return text;
}

nlohmann::ordered_json dryRunJson(const SyncRecord& record, const DryRunChanges& changes) {
  nlohmann::ordered_json doc = syncRecordJson(record);
  // Set after the sync record's own fields are in, so the dry run's format name is the one that
  // stands.
  doc["format"] = kDryRunFormat;
  if (!record.discarded.empty() || record.cancelled) {
    // null tells a reader that no comparison applies. A sync that ran through but would change
    // nothing gives an object with an empty databases list instead.
    doc["changes"] = nullptr;
    return doc;
  }
  nlohmann::ordered_json databases = nlohmann::ordered_json::array();
  for (const DatabaseChange& db : changes.databases) {
    // unreadableNow is null, not an empty string, when the database could be read or does not
    // exist; existsNow tells those two apart.
    databases.push_back(
        {{"name", db.name},
         {"existsNow", db.existsNow},
         {"unreadableNow", db.unreadableNow.empty() ? nlohmann::ordered_json(nullptr)
                                                    : nlohmann::ordered_json(db.unreadableNow)},
         {"recordsNow", db.recordsNow},
         {"records", db.records},
         {"added", db.added},
         {"removed", db.removed},
         {"unchanged", db.unchanged}});
  }
  // Stays null when no model database was saved, which differs from an object whose lists are
  // empty: there the models were compared and none differed.
  nlohmann::ordered_json models = nullptr;
  if (changes.models) {
    models = {{"added", modelsJson(changes.models->added, false)},
              {"removed", modelsJson(changes.models->removed, false)},
              {"changed", modelsJson(changes.models->changed, true)},
              {"unchanged", changes.models->unchanged}};
  }
  doc["changes"] = {{"databases", databases}, {"models", models}};
  return doc;
}

}  // namespace host
