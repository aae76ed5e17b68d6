#include "SyncLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "posixio/PosixIo.h"

namespace host {
namespace {

constexpr auto kReplaceBadUtf8 = nlohmann::json::error_handler_t::replace;

nlohmann::json entryObject(const ShownEntry& entry) {
  return nlohmann::json{{"type", entry.type}, {"text", entry.text}};
}

bool appendToFile(const std::string& path, const std::string& text, std::string* error) {
  posixio::UniqueFd fd;
  posixio::Status status =
      posixio::openFile(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644, &fd);
  if (status.ok()) status = posixio::writeAll(fd.get(), text);
  if (!status.ok()) *error = "cannot append to " + path + ": " + status.text();
  return status.ok();
}

}  // namespace

// Fills *record from a parsed record; false when a field is missing or of the
// wrong kind (a wrongly typed optional field throws).
static bool readRecord(const nlohmann::json& doc, SyncRecord* record);

std::string entryTypeName(int32_t type) {
  switch (type) {
    case -1:
      return "plain";
    case 19:
      return "start";
    case 20:
      return "end";
    case 21:
      return "failed";
    case 22:
      return "error";
    default:
      return "type " + std::to_string(type);
  }
}

std::string formatEntry(const ShownEntry& entry) {
  std::string line = "[" + entryTypeName(entry.type) + "]";
  if (!entry.text.empty()) line += " " + entry.text;
  return line;
}

std::string entryJson(const ShownEntry& entry) {
  // The type first, as people read the line.
  nlohmann::ordered_json line{{"type", entry.type}, {"text", entry.text}};
  return line.dump(-1, ' ', false, kReplaceBadUtf8);
}

std::string localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

bool keepSyncRecord(const HostContext& context, const SyncRecord& record, std::string* error) {
  nlohmann::json entries = nlohmann::json::array();
  for (const ShownEntry& entry : record.entries) entries.push_back(entryObject(entry));
  nlohmann::json doc = {{"started", record.started},
                        {"finished", record.finished},
                        {"handheld", record.handheld},
                        {"succeeded", record.succeeded},
                        {"entries", entries}};
  bool ok = writeFileAtomic(context.lastSyncPath(), doc.dump(2, ' ', false, kReplaceBadUtf8) + "\n",
                            error);

  std::string text = "=== HotSync of " + context.user + " started " + record.started +
                     ", handheld " + record.handheld + "\n";
  for (const ShownEntry& entry : record.entries) text += formatEntry(entry) + "\n";
  text += "=== finished " + record.finished +
          (record.succeeded ? ", all conduits succeeded\n" : ", a conduit failed\n");
  std::string appendError;
  if (!appendToFile(context.logPath(), text, &appendError) && ok) {
    *error = appendError;
    ok = false;
  }
  return ok;
}

bool loadLastSync(const HostContext& context, SyncRecord* record, bool* missing,
                  std::string* error) {
  std::string text;
  if (!readTextFile(context.lastSyncPath(), &text, missing, error)) return false;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  auto bad = [&]() {
    *error = context.lastSyncPath() + ": not a sync record";
    return false;
  };
  if (doc.is_discarded() || !doc.is_object()) return bad();
  try {
    return readRecord(doc, record) || bad();
  } catch (const nlohmann::json::exception&) {
    return bad();
  }
}

static bool readRecord(const nlohmann::json& doc, SyncRecord* record) {
  auto entries = doc.find("entries");
  if (entries == doc.end() || !entries->is_array()) return false;
  record->started = doc.value("started", "");
  record->finished = doc.value("finished", "");
  record->handheld = doc.value("handheld", "");
  record->succeeded = doc.value("succeeded", false);
  record->entries.clear();
  for (const auto& item : *entries) {
    if (!item.is_object() || !item.contains("type") || !item["type"].is_number_integer() ||
        !item.contains("text") || !item["text"].is_string()) {
      return false;
    }
    record->entries.push_back({item["type"].get<int32_t>(), item["text"].get<std::string>()});
  }
  return true;
}

}  // namespace host
