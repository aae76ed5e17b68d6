#include "transfer/TransferDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/DatabaseTransfer.h"
#include "hotsync/HotSyncLog.h"
#include "transfer/ModelLoader.h"
#include "transfer/ModelRefusal.h"
#include "transfer/ModelTables.h"

namespace orvend {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string readWhole(FILE* file) {
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  return text;
}

// The list's entries: the lines up to the first empty one or the end of the
// text, each without its line end. A CR right before a LF belongs to the line
// end, so a list written with CR LF reads as one written with LF. An empty
// first line therefore means an empty list.
std::vector<std::string_view> listEntries(std::string_view text) {
  std::vector<std::string_view> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    size_t lineEnd = end;
    if (!lastLine && lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    if (lineEnd == pos) break;
    entries.push_back(text.substr(pos, lineEnd - pos));
    pos = end + 1;
  }
  return entries;
}

// Opens path for reading, or returns -1. Only a regular file counts: the C
// library here opens a directory, which holds nothing to read, and a FIFO or
// a device would hold the whole sync waiting for a writer or an end (hence
// O_NONBLOCK, which a regular file ignores).
int openRegularFile(const std::string& path) {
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
  const int fd = openRegularFile(path);
  if (fd < 0) return nullptr;
  FilePtr f(fdopen(fd, "r"));
  if (!f) close(fd);
  return f;
}

// Run for every model file: no stream is made, the loader opens it again.
bool canOpenForReading(const std::string& path) {
  const int fd = openRegularFile(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void logUnreadable(const std::string& path) {
  LogAddFormattedEntry(logError, 0, "Error reading XML file: %s", path.c_str());
}

void releaseTransfer() {
  ModelTables& tables = modelTables();
  for (const TargetDatabase& target : targetDatabases()) target.releaseList(tables);
  resetPendingModel();
}

// The loader's look-ahead over the entries of one walk, ended however the
// walk ends.
class ExpectedModelFiles {
 public:
  explicit ExpectedModelFiles(const std::vector<std::string_view>& entries) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (std::string_view entry : entries) {
      if (entry.find('\0') == std::string_view::npos) paths.emplace_back(entry);
    }
    expectModelFiles(paths);
  }
  ~ExpectedModelFiles() { endModelFiles(); }
  ExpectedModelFiles(const ExpectedModelFiles&) = delete;
  ExpectedModelFiles& operator=(const ExpectedModelFiles&) = delete;
};

}  // namespace

void readModelList(FILE* file) {
  resetModelTables();
  const std::string text = readWhole(file);
  const std::vector<std::string_view> entries = listEntries(text);
  ExpectedModelFiles expected(entries);
  uint32_t modelNumber = 1;
  size_t lineNumber = 0;
  for (std::string_view entry : entries) {
    ++lineNumber;
    if (entry.find('\0') != std::string_view::npos) {
      // A path cut at its zero byte could name another file.
      LogAddFormattedEntry(logError, 0, "Model list line %zu holds a zero byte and is skipped",
                           lineNumber);
      continue;
    }
    const std::string path(entry);
    // A file a worker has parsed already was opened: the check's open
    // (a path lookup on the walk's thread for every file) is saved.
    if (!modelFileOpenedAhead(path.c_str()) && !canOpenForReading(path)) {
      logUnreadable(path);
      continue;
    }
    if (modelNumber > kMaxTableRecords) {
      // Every model number is taken: the file is not even loaded.
      LogAddFormattedEntry(logError, 0,
                           "Model file %s refused: Orvend-Th01 already holds %zu models, the "
                           "most it can hold",
                           path.c_str(), kMaxTableRecords);
      logUnreadable(path);
      continue;
    }
    if (loadModelFile(path.c_str(), static_cast<uint16_t>(modelNumber)) != 0) {
      resetPendingModel();
      logUnreadable(path);
      continue;
    }
    const std::string refusal = modelRefusal(pendingModel(), modelTables(), modelNumber);
    if (!refusal.empty()) {
      LogAddFormattedEntry(logError, 0, "Model file %s refused: %s", path.c_str(), refusal.c_str());
      resetPendingModel();
      logUnreadable(path);
      continue;
    }
    if (const std::string warning = modelWarning(pendingModel()); !warning.empty()) {
      LogAddFormattedEntry(logPlain, 0, "Warning: model file %s %s", path.c_str(),
                           warning.c_str());
    }
    ++modelNumber;
    mergePendingModel();
  }
}

int32_t runTransfer(const SyncRunProperties& props) {
  const size_t folderLength = strnlen(props.folderPath, sizeof props.folderPath);
  const std::string listPath = std::string(props.folderPath, folderLength) + kModelListName;
  FilePtr list = openForReading(listPath);
  if (!list) {
    LogAddFormattedEntry(logError, 0, "Cannot open file with XML descriptions: %s ",
                         listPath.c_str());
    return 1;
  }
  readModelList(list.get());

  int32_t rc = 0;
  ModelTables& tables = modelTables();
  if (tables.models.empty()) {
    addLogEntry("No models to transfer", logPlain, 0);
  } else {
    for (const TargetDatabase& target : targetDatabases()) {
      rc = copyTableToHandheld(target, tables);
      target.releaseList(tables);
      if (rc != 0) break;
    }
  }
  releaseTransfer();
  return rc;  // the list file closes here, after the database phase
}

}  // namespace orvend
