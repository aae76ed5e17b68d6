#include "transfer/TransferDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/DatabaseTransfer.h"
#include "handheld/Packers.h"
#include "palm/HotSyncLog.h"
#include "palm/SyncManager.h"
#include "transfer/LogTexts.h"
#include "transfer/ModelList.h"
#include "transfer/ModelLoader.h"
#include "transfer/ModelRefusal.h"
#include "transfer/ModelTables.h"

namespace orvend {

namespace {

// Lines after the list's end named one by one; the rest are counted.
constexpr size_t kMostUnreadLinesNamed = 10;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads the rest of file into *text. False when a read failed, with the
// error in *error: what was read before it is no list to go by. A list
// longer than kMostListBytes fails with EFBIG.
bool readToEnd(FILE* file, std::string* text, int* error) {
  // A file that says it is larger is refused before any of it is read.
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && uint64_t(st.st_size) > kMostListBytes) {
    *error = EFBIG;
    return false;
  }
  char chunk[4096];
  errno = 0;
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (text->size() + n > kMostListBytes) {
      *error = EFBIG;
      return false;
    }
    text->append(chunk, n);
  }
  if (!std::ferror(file)) return true;
  *error = errno != 0 ? errno : EIO;
  return false;
}

// Tells each line after the list's end that names something, the first few
// by number and path, the rest by their count.
void logUnreadLines(const ModelListText& list) {
  const size_t named = std::min(list.unread.size(), kMostUnreadLinesNamed);
  for (size_t i = 0; i < named; ++i) {
    const ListLine& line = list.unread[i];
    const std::string path(line.text);
    LogAddFormattedEntry(logError, 0,
                         logtext::kLineNotRead,
                         line.number, list.endLine, path.c_str());
  }
  if (named < list.unread.size()) {
    LogAddFormattedEntry(logError, 0, logtext::kMoreLinesNotRead,
                         list.unread.size() - named, list.unread[named - 1].number);
  }
}

// Opens path for reading, or returns -1. Only a regular file counts: the C
// library here opens a directory, which holds nothing to read, and a FIFO or
// a device would hold the whole sync waiting for a writer or an end (hence
// O_NONBLOCK, which a regular file ignores).
int openInputFd(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The same as a stream, in text mode.
FilePtr openForReading(const std::string& path) {
  const int fd = openInputFd(path);
  if (fd < 0) return nullptr;
  FilePtr f(fdopen(fd, "r"));
  if (!f) close(fd);
  return f;
}

// Run for every model file: no stream is made, the loader opens it again.
bool canOpenForReading(const std::string& path) {
  const int fd = openInputFd(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The C library's English text for error, whatever the process's locale.
const char* errorText(int error) {
  const char* text = strerrordesc_np(error);
  return text != nullptr ? text : "unknown error";
}

void logUnreadable(const std::string& path) {
  LogAddFormattedEntry(logError, 0, logtext::kUnreadableFile, path.c_str());
}

void releaseTransfer(TransferContext& context) {
  resetModelTables(context.tables);
  resetPendingModel(context.pending);
}

// The loader's look-ahead over the entries of one walk, ended however the
// walk ends.
class ExpectedModelFiles {
 public:
  ExpectedModelFiles(const TransferContext& context, const std::vector<ListLine>& entries) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const ListLine& entry : entries) {
      if (entry.text.find('\0') == std::string_view::npos) paths.emplace_back(entry.text);
    }
    expectModelFiles(context, paths);
  }
  ~ExpectedModelFiles() { endModelFiles(); }
  ExpectedModelFiles(const ExpectedModelFiles&) = delete;
  ExpectedModelFiles& operator=(const ExpectedModelFiles&) = delete;
};

}  // namespace

void readModelList(TransferContext& context, FILE* file, ListReading* outcome) {
  *outcome = ListReading{};
  resetModelTables(context.tables);
  std::string text;
  if (!readToEnd(file, &text, &outcome->readError)) return;
  const ModelListText list = splitModelList(text);
  ExpectedModelFiles expected(context, list.entries);
  uint32_t modelNumber = 1;
  for (const ListLine& entry : list.entries) {
    if ((outcome->cancelled = syncCancelRequested()) != 0) return;
    if (entry.text.find('\0') != std::string_view::npos) {
      // A path cut at its zero byte could name another file.
      LogAddFormattedEntry(logError, 0, logtext::kZeroByteLine,
                           entry.number);
      continue;
    }
    const std::string path(entry.text);
    // A file a worker has parsed already was opened: the check's open
    // (a path lookup on the walk's thread for every file) is saved.
    if (!modelFileOpenedAhead(path.c_str()) && !canOpenForReading(path)) {
      logUnreadable(path);
      continue;
    }
    if (modelNumber > kMaxTableRecords) {
      // Every model number is taken: the file is not even loaded.
      LogAddFormattedEntry(logError, 0, logtext::kTablesFull, path.c_str(), kMaxTableRecords);
      logUnreadable(path);
      continue;
    }
    if (loadModelFile(context, path.c_str(), static_cast<uint16_t>(modelNumber)) != 0) {
      resetPendingModel(context.pending);
      // A load stopped by the cancel says nothing of the file.
      if ((outcome->cancelled = syncCancelRequested()) != 0) return;
      logUnreadable(path);
      continue;
    }
    const std::string refusal = modelRefusal(context.pending, context.tables, modelNumber);
    if (!refusal.empty()) {
      LogAddFormattedEntry(logError, 0, logtext::kRefusedFile, path.c_str(), refusal.c_str());
      resetPendingModel(context.pending);
      logUnreadable(path);
      continue;
    }
    if (const std::string warning = modelWarning(context.pending); !warning.empty()) {
      LogAddFormattedEntry(logPlain, 0, logtext::kModelWarning, path.c_str(),
                           warning.c_str());
    }
    ++modelNumber;
    mergePendingModel(context);
  }
  logUnreadLines(list);
}

int32_t runTransfer(const SyncRunProperties& props) {
  const size_t folderLength = strnlen(props.folderPath, sizeof props.folderPath);
  const std::string listPath = std::string(props.folderPath, folderLength) + kModelListName;
  FilePtr list = openForReading(listPath);
  if (!list) {
    LogAddFormattedEntry(logError, 0, logtext::kListMissing,
                         listPath.c_str());
    return 1;
  }
  // The transfer's state, for this run alone.
  auto context = std::make_unique<TransferContext>();
  ListReading reading;
  readModelList(*context, list.get(), &reading);
  if (reading.readError != 0) {
    // Part of a list is no list: the models after the failing read would go
    // missing from the handheld without a word.
    LogAddFormattedEntry(logError, 0, logtext::kListUnreadable,
                         listPath.c_str(), errorText(reading.readError));
    releaseTransfer(*context);
    return 1;
  }
  // Cancelled during the walk, or right after it: no database is opened, so
  // no writer reports a failure that is only the cancel.
  if (reading.cancelled == 0) reading.cancelled = syncCancelRequested();
  if (reading.cancelled != 0) {
    addLogEntry("Transfer cancelled while loading the model files: no database was written",
                logError, 0);
    releaseTransfer(*context);
    return reading.cancelled;
  }

  int32_t rc = 0;
  ModelTables& tables = context->tables;
  if (tables.models.empty()) {
    addLogEntry(logtext::kNoModels, logPlain, 0);
  } else {
    for (const TargetDatabase& target : targetDatabases()) {
      rc = copyTableToHandheld(target, tables);
      (tables.*target.table).clear();
      if (rc != 0) break;
    }
  }
  releaseTransfer(*context);
  return rc;  // the list file closes here, after the database phase
}

}  // namespace orvend
