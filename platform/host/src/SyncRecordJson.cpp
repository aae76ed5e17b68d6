// A sync's record as JSON: the document `hotsync sync --json` prints and the
// history keeps, written and read back.
#include <algorithm>
#include <string_view>

#include "SyncLog.h"

namespace host {
namespace {

constexpr auto kReplaceBadUtf8 = nlohmann::json::error_handler_t::replace;

// The text members of an entry's JSON object, in their order after its
// type (a number): each to text(key, value).
template <class Text>
void entryTexts(const ShownEntry& entry, Text text) {
  text("typeName", entryTypeName(entry.type));
  text("text", entry.text);
  if (!entry.reason.empty()) text("reason", entry.reason);
  if (!entry.hint.empty()) text("hint", entry.hint);
}

nlohmann::ordered_json entryObject(const ShownEntry& entry) {
  nlohmann::ordered_json object{{"type", entry.type}};
  entryTexts(entry, [&](const char* key, const std::string& value) { object[key] = value; });
  return object;
}

}  // namespace

bool readSyncRecord(const nlohmann::ordered_json& doc, SyncRecord* record) {
  // Records of earlier releases carry no format; a later version is not read.
  if (doc.contains("format") && doc["format"] != kSyncFormat) return false;
  auto entries = doc.find("entries");
  if (entries == doc.end() || !entries->is_array()) return false;
  record->user = doc.value("user", "");
  record->started = doc.value("started", "");
  record->finished = doc.value("finished", "");
  record->handheld = doc.value("handheld", "");
  record->succeeded = doc.value("succeeded", false);
  record->exitStatus = doc.value("exitStatus", record->succeeded ? 0 : 1);
  const auto discarded = doc.find("discarded");
  record->discarded =
      discarded != doc.end() && discarded->is_string() ? discarded->get<std::string>() : "";
  record->cancelled = record->exitStatus == 130 || record->exitStatus == 143;
  record->entries.clear();
  for (const auto& item : *entries) {
    if (!item.is_object() || !item.contains("type") || !item["type"].is_number_integer() ||
        !item.contains("text") || !item["text"].is_string()) {
      return false;
    }
    record->entries.push_back({item["type"].get<int32_t>(), item["text"].get<std::string>(),
                               item.value("reason", ""), item.value("hint", "")});
  }
  record->conduits.clear();
  for (const auto& item : doc.value("conduits", nlohmann::ordered_json::array())) {
    ConduitReport report;
    report.creator = item.value("creator", "");
    report.firstEntry = item.value("firstEntry", size_t(0));
    report.entryCount = item.value("entryCount", size_t(0));
    report.succeeded = item.value("succeeded", false);
    report.outcome = item.value("outcome", "");
    if (report.firstEntry > record->entries.size() ||
        report.entryCount > record->entries.size() - report.firstEntry) {
      return false;
    }
    report.details = item;
    record->conduits.push_back(std::move(report));
  }
  return true;
}

namespace {

// The record's document, its entries left out unless withEntries.
nlohmann::ordered_json recordJson(const SyncRecord& record, bool withEntries) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  if (withEntries) {
    for (const ShownEntry& entry : record.entries) entries.push_back(entryObject(entry));
  }
  nlohmann::ordered_json conduits = nlohmann::ordered_json::array();
  for (const ConduitReport& conduit : record.conduits) {
    nlohmann::ordered_json item = {{"creator", conduit.creator}};
    for (const auto& [key, value] : conduit.details.items()) {
      if (!item.contains(key)) item[key] = value;
    }
    item["succeeded"] = conduit.succeeded;
    item["outcome"] = conduit.outcome;
    item["firstEntry"] = conduit.firstEntry;
    item["entryCount"] = conduit.entryCount;
    conduits.push_back(item);
  }
  return {{"format", kSyncFormat},
          {"user", record.user},           {"started", record.started},
          {"finished", record.finished},   {"handheld", record.handheld},
          {"succeeded", record.succeeded}, {"exitStatus", record.exitStatus},
          {"discarded", record.discarded.empty() ? nlohmann::ordered_json(nullptr)
                                                 : nlohmann::ordered_json(record.discarded)},
          {"conduits", conduits},          {"entries", entries}};
}

// `"key": <text as a JSON string>` on a line of its own in an entry, as
// dumpJson writes it there: the string escaped by the JSON library itself.
void appendEntryMember(std::string* out, std::string_view key, const std::string& text) {
  out->append(",\n      \"").append(key).append("\": ");
  // Printable ASCII but for '"' and '\\' is written as it is, as the library
  // writes it; anything else goes through the library.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out->append(1, '"').append(text).append(1, '"');
  } else {
    out->append(nlohmann::ordered_json(text).dump(-1, ' ', false, kReplaceBadUtf8));
  }
}

}  // namespace

nlohmann::ordered_json syncRecordJson(const SyncRecord& record) { return recordJson(record, true); }

std::string syncRecordText(const SyncRecord& record) {
  // "entries" is the document's last member: its empty array ends the text.
  std::string text = dumpJson(recordJson(record, false));
  constexpr std::string_view kEmptyEnd = "[]\n}\n";
  if (record.entries.empty() || text.size() < kEmptyEnd.size() ||
      text.compare(text.size() - kEmptyEnd.size(), kEmptyEnd.size(), kEmptyEnd) != 0) {
    return dumpJson(syncRecordJson(record));
  }
  text.resize(text.size() - kEmptyEnd.size());
  text += "[";
  for (size_t i = 0; i < record.entries.size(); ++i) {
    const ShownEntry& entry = record.entries[i];
    text += i == 0 ? "\n    {\n      \"type\": " : ",\n    {\n      \"type\": ";
    text += std::to_string(entry.type);
    entryTexts(entry, [&](const char* key, const std::string& value) {
      appendEntryMember(&text, key, value);
    });
    text += "\n    }";
  }
  text += "\n  ]\n}\n";
  return text;
}

nlohmann::ordered_json logJson(const HostContext& context, const std::vector<SyncRecord>& records) {
  nlohmann::ordered_json syncs = nlohmann::ordered_json::array();
  for (const SyncRecord& record : records) syncs.push_back(syncRecordJson(record));
  return {{"format", kLogFormat}, {"user", context.user}, {"syncs", syncs}};
}

nlohmann::ordered_json errorJson(const std::string& program, const std::string& message,
                                 int exitStatus) {
  return {{"format", kErrorFormat},
          {"program", program},
          {"error", message},
          {"exitStatus", exitStatus}};
}

std::string dumpJson(const nlohmann::ordered_json& doc) {
  return doc.dump(2, ' ', false, kReplaceBadUtf8) + "\n";
}

}  // namespace host
