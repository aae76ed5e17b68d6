#include "SyncLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "ModelFindings.h"
#include "codepage/CodePage.h"
#include "jsonerror/TerminalColour.h"
#include "palm/HotSyncLog.h"
#include "transfer/LogTexts.h"
#include "posixio/PosixIo.h"

namespace host {
namespace {

constexpr auto kReplaceBadUtf8 = nlohmann::json::error_handler_t::replace;
constexpr const char* kReasonIndent = "        ";

// The log texts that end in a path, as the model conduit writes them
// (transfer/LogTexts.h), with what follows the path.
struct PathText {
  std::string_view prefix;
  std::string_view suffix;
};
constexpr PathText kPathTexts[] = {
    {orvend::logtext::formatPiece(orvend::logtext::kUnreadableFile, 0),
     orvend::logtext::formatPiece(orvend::logtext::kUnreadableFile, 1)},
    {orvend::logtext::formatPiece(orvend::logtext::kListMissing, 0),
     orvend::logtext::formatPiece(orvend::logtext::kListMissing, 1)},
};

std::string showText(const std::string& text) {
  for (const PathText& known : kPathTexts) {
    const size_t prefix = known.prefix.size(), suffix = known.suffix.size();
    if (text.size() < prefix + suffix || text.compare(0, prefix, known.prefix) != 0 ||
        text.compare(text.size() - suffix, suffix, known.suffix) != 0) {
      continue;
    }
    return std::string(known.prefix) +
           codepage::quotedWhenInvisible(text.substr(prefix, text.size() - prefix - suffix)) +
           std::string(known.suffix);
  }
  // Any other text: no control character reaches the terminal as it is.
  std::string shown;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown;
}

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

bool appendToFile(const std::string& path, const std::string& text, std::string* error) {
  posixio::UniqueFd fd;
  posixio::Status status = posixio::openForAppend(path, false, &fd);
  // A log made now needs its folder flushed too, or its name may not last.
  const bool made = status.notFound();
  if (made) status = posixio::openForAppend(path, true, &fd);
  if (status.ok()) status = posixio::writeAll(fd.get(), text);
  // Flushed, so that the log of a sync lasts as long as what the sync wrote.
  if (status.ok()) status = posixio::flush(fd.get());
  if (status.ok() && made) status = posixio::flushFolder(posixio::folderOf(path));
  if (!status.ok()) *error = "cannot append to " + path + ": " + status.text();
  return status.ok();
}

// Fills *record from a parsed record; false when a field is missing or of the
// wrong kind (a wrongly typed optional field throws).
bool readRecord(const nlohmann::ordered_json& doc, SyncRecord* record) {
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

}  // namespace

std::string entryTypeName(int32_t type) {
  switch (type) {
    case logPlain:
      return "plain";
    case logSyncStart:
      return "start";
    case logSyncEnd:
      return "end";
    case logSyncFailed:
      return "failed";
    case logError:
      return "error";
    default:
      return "type " + std::to_string(type);
  }
}

std::string formatEntry(const ShownEntry& entry) {
  std::string line = "[" + entryTypeName(entry.type) + "]";
  if (!entry.text.empty()) line += " " + showText(entry.text);
  if (!entry.reason.empty()) line += "\n" + std::string(kReasonIndent) + showText(entry.reason);
  if (!entry.hint.empty()) line += "\n" + std::string(kReasonIndent) + showText(entry.hint);
  return line;
}

namespace {

// An entry's text with each path and number in it as a word, so that the
// entries one failure makes for many files come out alike.
std::string shapeOf(const std::string& text) {
  std::string shape;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '/') {
      while (i < text.size() && text[i] != ' ') ++i;
      shape += "PATH";
    } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      shape += "N";
    } else {
      shape += text[i++];
    }
  }
  return shape;
}

std::string kindOf(const ShownEntry& entry) {
  return std::to_string(entry.type) + "\n" + shapeOf(entry.text) + "\n" +
         shapeOf(entry.reason) + "\n" + shapeOf(entry.hint);
}

// 67228 as "67,228".
std::string grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool isErrorEntry(const ShownEntry& entry) {
  return entry.type == logError || entry.type == logSyncFailed;
}

// The entry with its tag coloured: an error's red, a warning's yellow.
std::string paintedEntry(const ShownEntry& entry, bool colour) {
  std::string line = formatEntry(entry);
  if (!colour) return line;
  const std::string tag = "[" + entryTypeName(entry.type) + "]";
  if (isErrorEntry(entry)) {
    return jsonerror::painted(tag, jsonerror::Paint::Error, true) + line.substr(tag.size());
  }
  constexpr std::string_view kWarning = "Warning:";
  if (line.size() > tag.size() && line.compare(tag.size() + 1, kWarning.size(), kWarning) == 0) {
    return line.substr(0, tag.size() + 1) +
           jsonerror::painted(kWarning, jsonerror::Paint::Warning, true) +
           line.substr(tag.size() + 1 + kWarning.size());
  }
  return line;
}

// "CREATOR (NAME): VERDICT; ..." with the verdict green when the conduit
// succeeded, yellow when it did nothing, red otherwise.
std::string paintedOutcome(const ConduitReport& conduit, bool colour) {
  const std::string& line = conduit.outcome;
  const size_t start = colour ? line.find("): ") : std::string::npos;
  if (start == std::string::npos) return line;
  const size_t from = start + 3;
  const size_t to = std::min(line.find("; ", from), line.size());
  const std::string verdict = line.substr(from, to - from);
  const jsonerror::Paint paint = conduit.succeeded ? jsonerror::Paint::Good
                                 : verdict.rfind("did nothing", 0) == 0 ||
                                         verdict.rfind("transferred nothing", 0) == 0
                                     ? jsonerror::Paint::Warning
                                     : jsonerror::Paint::Error;
  return line.substr(0, from) + jsonerror::painted(verdict, paint, true) + line.substr(to);
}

}  // namespace

std::string renderSyncText(const SyncRecord& record, const TextStyle& style) {
  std::string text;
  size_t next = 0;
  auto entriesUpTo = [&](size_t end) {
    end = std::min(end, record.entries.size());
    // How many entries of each kind the run holds, and how many are shown.
    std::unordered_map<std::string, std::pair<size_t, size_t>> kinds;
    if (style.collapse) {
      for (size_t i = next; i < end; ++i) ++kinds[kindOf(record.entries[i])].first;
    }
    for (; next < end; ++next) {
      const ShownEntry& entry = record.entries[next];
      if (style.quiet && !isErrorEntry(entry)) continue;
      if (style.collapse) {
        auto& [count, shown] = kinds[kindOf(entry)];
        if (shown++ == kShownOfAKind) {
          const std::string tag = "[" + entryTypeName(entry.type) + "]";
          text += (isErrorEntry(entry) ? jsonerror::painted(tag, jsonerror::Paint::Error, style.colour)
                                       : tag) +
                  " ... and " + grouped(count - kShownOfAKind) + " more like \"" +
                  showText(shapeOf(entry.text)) +
                  "\": HotSync.log has each (hotsync log --all shows them)\n";
        }
        if (shown > kShownOfAKind) continue;
      }
      text += paintedEntry(entry, style.colour) + "\n";
    }
  };
  for (const ConduitReport& conduit : record.conduits) {
    entriesUpTo(conduit.firstEntry + conduit.entryCount);
    if (const auto findings = conduit.details.find("findings");
        !style.quiet && findings != conduit.details.end()) {
      text += renderFindings(*findings, style.colour);
    }
    if (!conduit.outcome.empty()) text += "[outcome] " + paintedOutcome(conduit, style.colour) + "\n";
  }
  entriesUpTo(record.entries.size());
  return text;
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

std::string localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &parts);
  // %z gives +0100; the extended form of ISO 8601 writes +01:00.
  std::string iso = text;
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

namespace {

// How the sync ended, for the last line of its part of HotSync.log.
std::string finishedReason(const SyncRecord& record) {
  if (record.succeeded) return "every conduit succeeded";
  const std::string status = " (exit status " + std::to_string(record.exitStatus) + ")";
  if (record.cancelled) return "cancelled: the handheld is as it was" + status;
  if (!record.discarded.empty()) {
    return "failed, the handheld is as it was: " + record.discarded + status;
  }
  // Every conduit did its part, so what failed was making it the handheld's.
  const bool conduitsSucceeded =
      std::all_of(record.conduits.begin(), record.conduits.end(),
                  [](const ConduitReport& conduit) { return conduit.succeeded; });
  if (conduitsSucceeded) return "the HotSync could not be completed" + status;
  return "a conduit failed or logged errors" + status;
}

}  // namespace

std::string syncHeaderLine(const SyncRecord& record) {
  return "=== HotSync of " + record.user + " started " + record.started + ", handheld " +
         record.handheld;
}

std::string syncFooterLine(const SyncRecord& record) {
  return "=== finished " + record.finished + ", " + finishedReason(record);
}

namespace {

constexpr char kHistorySuffix[] = ".json";
constexpr size_t kHistoryDigits = 6;

// "000042.json" -> 42; none for any other name (a temporary, a stray file).
std::optional<uint64_t> historyNumber(const std::string& name) {
  const size_t suffix = sizeof kHistorySuffix - 1;
  if (name.size() < kHistoryDigits + suffix ||
      name.compare(name.size() - suffix, suffix, kHistorySuffix) != 0) {
    return std::nullopt;
  }
  uint64_t number = 0;
  for (size_t i = 0; i < name.size() - suffix; ++i) {
    if (name[i] < '0' || name[i] > '9' || i >= 18) return std::nullopt;
    number = number * 10 + uint64_t(name[i] - '0');
  }
  return number;
}

std::string historyName(uint64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < kHistoryDigits) digits.insert(0, kHistoryDigits - digits.size(), '0');
  return digits + kHistorySuffix;
}

// The history's records, oldest first. A missing folder is an empty history.
posixio::Status listHistory(const std::string& dir, std::vector<uint64_t>* numbers) {
  std::vector<std::string> names;
  posixio::Status status = posixio::listFolder(dir, &names);
  if (status.notFound()) return posixio::Status();
  for (const std::string& name : names) {
    if (std::optional<uint64_t> number = historyNumber(name)) numbers->push_back(*number);
  }
  std::sort(numbers->begin(), numbers->end());
  return status;
}

uint64_t fileSize(const std::string& path) {
  struct stat info;
  return posixio::statFile(path, &info).ok() ? uint64_t(info.st_size) : 0;
}

// Drops the oldest records past kHistoryLength or kHistoryBytes.
void pruneHistory(const std::string& dir, const std::vector<uint64_t>& numbers) {
  uint64_t bytes = 0;
  size_t keep = 0;
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it, ++keep) {
    bytes += fileSize(dir + historyName(*it));
    if (keep >= kHistoryLength || (keep > 0 && bytes > kHistoryBytes)) break;
  }
  for (size_t i = 0; i + keep < numbers.size(); ++i) posixio::removeFile(dir + historyName(numbers[i]));
}

// Makes the history's newest record the last sync's record too: a second
// name of the same file, so that a large record is written once.
bool linkLastSync(const std::string& record, const std::string& lastSync, const std::string& bytes,
                  std::string* error) {
  const std::string fresh = lastSync + ".new";
  posixio::removeFile(fresh);
  if (posixio::linkFile(record, fresh).ok() && posixio::renameFile(fresh, lastSync).ok()) {
    posixio::flushFolder(posixio::folderOf(lastSync));
    return true;
  }
  posixio::removeFile(fresh);
  // A file system without second names: a copy of its own.
  return writeFileAtomic(lastSync, bytes, error);
}

}  // namespace

SyncRecordTexts syncRecordTexts(const SyncRecord& record) {
  return {syncRecordText(record), renderSyncText(record)};
}

PendingRecord::PendingRecord(const HostContext& context) : path_(context.pendingRecordPath()) {
  // Best effort: a folder that cannot take even this empty file will fail
  // the record too, and say so then.
  if (posixio::openFile(path_, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644, &fd_).ok())
    posixio::lockFile(fd_.get(), LOCK_SH);
}

void PendingRecord::kept() {
  if (fd_.valid()) posixio::removeFile(path_);
  fd_.close();
}

bool recordMissing(const HostContext& context) {
  posixio::UniqueFd fd;
  if (!posixio::openRegularFile(context.pendingRecordPath(), &fd, nullptr, posixio::Links::Refuse)
           .ok())
    return false;
  // A sync that holds it is still running: its record is not missing yet.
  return posixio::lockFile(fd.get(), LOCK_EX | LOCK_NB).ok();
}

bool keepSyncRecord(const HostContext& context, const SyncRecord& record,
                    const SyncRecordTexts& texts, std::string* error, bool* recorded) {
  const std::string& bytes = texts.json;
  const std::string dir = context.historyDir();
  std::vector<uint64_t> numbers;
  *recorded = false;
  bool ok = makeDirectories(dir, error);
  if (ok) {
    if (const posixio::Status listed = listHistory(dir, &numbers); !listed.ok()) {
      *error = "cannot read the history " + dir + ": " + listed.text();
      ok = false;
    }
  }
  if (ok) {
    const uint64_t next = numbers.empty() ? 1 : numbers.back() + 1;
    const std::string path = dir + historyName(next);
    // The temporary a failed write names means nothing to a user: what could
    // not be kept, and where, does.
    if (const posixio::Status written = posixio::writeFileAtomic(path, bytes); !written.ok()) {
      *error = "the state folder " + context.stateDir() + " cannot keep this HotSync's record (" +
               path + "): " + written.text() +
               "; \"hotsync log\" will say that the last record is missing (make room there)";
      ok = false;
    }
    ok = ok && linkLastSync(path, context.lastSyncPath(), bytes, error);
    if (ok) numbers.push_back(next);
    *recorded = ok;
    pruneHistory(dir, numbers);
  } else {
    // Without a history the last sync's record is still kept.
    std::string ignored;
    writeFileAtomic(context.lastSyncPath(), bytes, &ignored);
  }

  const std::string log = context.logPath();
  if (fileSize(log) >= kLogRotateBytes) posixio::renameFile(log, log + ".1");
  const std::string text =
      syncHeaderLine(record) + "\n" + texts.text + syncFooterLine(record) + "\n";
  std::string appendError;
  if (!appendToFile(log, text, &appendError) && ok) {
    *error = appendError;
    ok = false;
  }
  return ok;
}

namespace {

bool loadRecordFile(const std::string& path, SyncRecord* record, bool* missing,
                    std::string* error) {
  std::string text;
  if (!readTextFile(path, posixio::kRecordLimit, &text, missing, error)) return false;
  // Ordered, so that a record shown again keeps its keys in the order written.
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
  auto bad = [&]() {
    *error = path + ": not a sync record";
    return false;
  };
  if (doc.is_discarded() || !doc.is_object()) return bad();
  try {
    return readRecord(doc, record) || bad();
  } catch (const nlohmann::ordered_json::exception&) {
    return bad();
  }
}

}  // namespace

bool loadLastSync(const HostContext& context, SyncRecord* record, bool* missing,
                  std::string* error) {
  return loadRecordFile(context.lastSyncPath(), record, missing, error);
}

bool loadHistory(const HostContext& context, size_t count, std::vector<SyncRecord>* records,
                 bool* missing, std::string* error) {
  records->clear();
  *missing = false;
  const std::string dir = context.historyDir();
  std::vector<uint64_t> numbers;
  if (const posixio::Status listed = listHistory(dir, &numbers); !listed.ok()) {
    *error = "cannot read the history " + dir + ": " + listed.text();
    return false;
  }
  if (numbers.empty()) {
    SyncRecord last;
    if (!loadLastSync(context, &last, missing, error)) return false;
    records->push_back(std::move(last));
    return true;
  }
  const size_t first = numbers.size() > count ? numbers.size() - count : 0;
  for (size_t i = first; i < numbers.size(); ++i) {
    SyncRecord record;
    bool gone = false;
    if (!loadRecordFile(dir + historyName(numbers[i]), &record, &gone, error)) {
      if (gone) continue;  // dropped by a sync that finished meanwhile
      return false;
    }
    records->push_back(std::move(record));
  }
  return true;
}

}  // namespace host
