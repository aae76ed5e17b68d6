// The records of the last syncs (STATE/USER/history/, the latest also as
// last-sync.json) and their bounds, and the mark of a record still to keep.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "SyncLog.h"
#include "posixio/PosixIo.h"

namespace host {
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

  std::string appendError;
  if (!appendToTextLog(context, record, texts, &appendError) && ok) {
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
    return readSyncRecord(doc, record) || bad();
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
